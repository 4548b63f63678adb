// A modem that understands the AT command set, as a state machine fed what
// the terminal sends and the passing time; it answers through an
// AtModemOutput. It neither blocks nor reads a clock: the caller passes the
// tick with every event. ModemSimulator runs it on a line.
//
// Command mode: a command line is "AT" (or "at") and commands up to the
// carriage return (S3); blanks are ignored, backspace (S5) takes back a
// character, each byte is echoed while E1. Commands: E0/E1 echo, V0/V1
// numeric or verbose replies, Q0/Q1 replies on or off, X0-X7 result set,
// M0-M3 and L0-L3 (speaker, taken), H0/H1, Z reset, &F factory settings,
// &C, &D0/&D2 (whether dropping DTR hangs up), Sn=v and Sn? registers,
// O back on line, A answer, I identity, D dial (T tone, P pulse, digits,
// ",", "W", "@", "!", "*", "#", "-" and brackets ignored, a final ";" stays
// in command mode). Anything
// else is ERROR.
//
// A dial ends after the dial time (longer for each comma, S8 seconds, and
// for each digit dialled by pulses) in the outcome set for the number:
// CONNECT with the rate (plain CONNECT under X0) and the carrier up, or
// BUSY, NO ANSWER, NO DIALTONE (each NO CARRIER under the result sets that
// do not tell them apart), NO CARRIER. A byte from the terminal during the
// dial abandons it (NO CARRIER).
//
// On line, bytes go to the other party both ways. The escape: silence for
// the guard time (S12, fiftieths of a second), three escape characters (S2)
// each within the guard time of the one before, then silence for the guard
// time again: the modem goes to command mode with the carrier still up (OK).
// The escape characters are passed on as data, as a modem must before it
// knows. H0 (or Z) then drops the carrier; O goes back on line.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "comm/ModemReply.h"

// What happens to a call to a number.
struct AtModemOptions {
    long connectRate = 33600;
    uint32_t dialMs = 2000;  // from the end of the dial command to the outcome
    // Outcome per number (its digits only); numbers not listed connect.
    std::map<std::string, ModemResult> outcomes;
};

class AtModemOutput {
public:
    virtual ~AtModemOutput() = default;
    // Bytes to the terminal.
    virtual void ToTerminal(const std::string& bytes) = 0;
    // Bytes to the party at the other end of the call.
    virtual void ToRemote(const std::string& bytes) = 0;
    // The carrier (DCD towards the terminal) goes up or down.
    virtual void Carrier(bool on) = 0;
};

class AtModem {
public:
    enum class State {
        kCommand,        // no call; command lines
        kDialling,       // a dial in progress
        kOnline,         // connected; data passes
        kOnlineCommand,  // connected, after the escape; command lines
    };

    AtModem(AtModemOptions options, AtModemOutput& output);

    void OnTerminalBytes(const uint8_t* data, size_t length, uint32_t now);
    // Bytes from the other party; they reach the terminal only on line.
    void OnRemoteBytes(const uint8_t* data, size_t length);
    // The terminal dropped DTR.
    void OnDtrDropped(uint32_t now);
    void OnTick(uint32_t now);

    State CurrentState() const { return state_; }
    bool CarrierUp() const { return state_ == State::kOnline || state_ == State::kOnlineCommand; }
    int Register(int n) const { return registers_[static_cast<size_t>(n) & 0xFF]; }
    bool Echo() const { return echo_; }
    bool Verbose() const { return verbose_; }
    int ResultSet() const { return resultSet_; }
    // The dial string of the last dial command, as given ("T5551234").
    const std::string& LastDial() const { return lastDial_; }
    // How many calls connected so far.
    int Connections() const { return connections_; }

private:
    // What the rest of a command line does after one command.
    enum class LineEnd { kGoOn, kStop };

    void FactorySettings();
    void CommandByte(uint8_t byte, uint32_t now);
    void RunLine(const std::string& line, uint32_t now);
    LineEnd RunCommand(const std::string& line, size_t& at, bool& failed, uint32_t now);
    void StartDial(const std::string& dial, uint32_t now);
    void EndDial();
    void HangUp();
    void Reply(ModemResult result, long rate = 0);
    void ReplyText(const std::string& text);
    void OnlineByte(uint8_t byte, uint32_t now);

    const AtModemOptions options_;
    AtModemOutput& output_;
    State state_ = State::kCommand;
    std::array<int, 256> registers_{};
    bool echo_ = true;
    bool verbose_ = true;
    bool quiet_ = false;
    int resultSet_ = 4;
    bool dtrHangsUp_ = true;
    std::string line_;
    std::string lastDial_;
    std::string dialNumber_;
    uint32_t dialEnd_ = 0;
    int connections_ = 0;
    // The escape in progress: escape characters seen, and when the last byte
    // from the terminal came.
    int escapeCount_ = 0;
    uint32_t lastByteTick_ = 0;
    bool silentBefore_ = true;
};
