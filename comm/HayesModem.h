// A modem that understands the AT command set, driven over a SerialClient.
// Every command text comes from a ModemProfile; a command goes out as the
// profile's prefix, the text and the profile's suffix, one character at a
// time, where the pause character stands for half a second of silence
// instead. After a command the driver waits for the reply in one of three
// ways (the reply-wait setting):
//   0         no wait;
//   positive  a fixed wait of that many ms after every command;
//   negative  up to its magnitude in ms for a reply line equal to the
//             expected reply (SetResponseWait); echoed commands and other
//             lines are read past.
//
//   HayesModem modem;
//   modem.SetResponseWait(2000, "OK");
//   modem.Initialize(&client);              // the built-in profile
//   modem.Dial("5551234");                  // then read the outcome:
//   char line[256];
//   modem.ReadResponse(line, sizeof line, 60000);  // ClassifyModemReply(line)
//   ...
//   modem.HangUp();
//
// Operations return status codes (0 SUCCESS), or as documented. Operations
// that need the client return LINK_NO_PORT_ATTACHED before Initialize. Every
// wait idles through the client's link on the clock in use.
#pragma once

#include <cstdint>
#include <string>

#include "comm/ModemProfile.h"

class SerialClient;

class HayesModem {
public:
    // Dial modes.
    static constexpr int kPulseDial = 9;
    static constexpr int kToneDial = 10;

    static constexpr int kCommandSize = 256;
    static constexpr int kNumberSize = 40;
    // The silence the pause character stands for.
    static constexpr uint32_t kPauseMs = 500;

    // No client, no profile, pause character '~', reply-wait setting 0, no
    // expected reply, tone dialling.
    HayesModem() = default;
    virtual ~HayesModem() = default;
    HayesModem(const HayesModem&) = delete;
    HayesModem& operator=(const HayesModem&) = delete;

    void SetPauseChar(char pause) { pauseChar_ = pause; }
    // A fixed wait of `ms` after every command (0: none).
    void SetCommandDelay(long ms) { replyWait_ = static_cast<int32_t>(ms); }
    // Waits up to `ms` for a reply line equal to `expected` after every
    // command; a null `expected` keeps the reply expected before.
    void SetResponseWait(long ms, const char* expected);

    // Binds the client and the profile (null: the built-in one), resets the
    // modem, sends the initialisation string and finds out whether the modem
    // echoes commands (Echoes()). LINK_BAD_ARGUMENT without a client; the
    // initialisation command's failure is returned.
    virtual int Initialize(SerialClient* client, const ModemProfile* profile = nullptr);
    // Binds the client and the profile (null: the built-in one) without a
    // word to the modem, for a modem that is in a call already (a program
    // that comes back to hang up what it dialled before); the echo flag is
    // left as it was. LINK_BAD_ARGUMENT without a client.
    int Attach(SerialClient* client, const ModemProfile* profile = nullptr);
    // kPulseDial or kToneDial: stored and returned; LINK_BAD_ARGUMENT else.
    virtual int SetDialMode(int mode);
    // Sends prefix, the dial prefix of the mode, `number` and the suffix,
    // without waiting for a reply (the outcome comes much later: read it with
    // ReadResponse). LINK_BAD_ARGUMENT for no number or one whose dial
    // command would not fit 39 characters; LINK_NOT_SUPPORTED when the
    // profile has no dial prefix for the mode.
    virtual int Dial(const char* number);
    // Dial with the last number dialled.
    virtual int Redial();
    // The profile's hang-up text (escape to command mode and on-hook),
    // without the command prefix; then the carrier: LINK_GENERAL_ERROR when
    // DCD is still on, LINK_NOT_SUPPORTED when the command failed.
    virtual int HangUp();
    virtual int Reset();
    virtual int AutoAnswerOn();
    virtual int AutoAnswerOff();
    // Composes and sends `text` (with the profile's prefix when
    // `withPrefix`), then waits as the reply-wait setting says:
    // LINK_MODEM_NO_OK when the expected reply did not come in time.
    // LINK_NOT_SUPPORTED for no or an empty text or one that does not fit
    // the command buffer; a failing write or idle gives its code. The
    // client's pace delay is off while the command goes out and is put back
    // on every way out.
    virtual int SendCommand(const char* text, bool withPrefix);
    // SendCommand without the reply wait.
    virtual int SendRaw(const char* text, bool withPrefix);
    // LINK_GENERAL_ERROR when the command failed.
    virtual int SetRegister(int reg, int value);
    // The reply text (echo and leading line ends removed, at most 40
    // characters), valid until the next command; null on failure.
    virtual const char* QueryRegister(int reg);
    virtual int SendInitString();
    virtual int EchoOn();
    virtual int EchoOff();
    // Answer and GoOnline do not wait for a reply: the modem answers with a
    // CONNECT much later, or not at all.
    virtual int Answer();
    virtual int GoOnline();
    virtual int OnHook();
    virtual int OffHook();
    virtual int NumericResults();
    virtual int VerboseResults();
    // The profile's speaker command `index` (0 to 4) / result-code command
    // (0 to 9); LINK_BAD_ARGUMENT for an index outside the table or an
    // absent or empty entry.
    virtual int SpeakerMode(int index);
    virtual int ResultCodeSet(int index);

    // Reads one reply line into `buffer` (`size` bytes, one of them kept for
    // the NUL) within `budgetMs`: a carriage return ends it, line feeds are
    // skipped, a full buffer ends it too. Returns the budget left, at least
    // 1 when a line ended and 0 when the time ran out (what came meanwhile
    // is in the buffer); LINK_BAD_ARGUMENT for a size below 2; a negative
    // CheckAbort or idle result.
    virtual int ReadResponse(char* buffer, int size, long budgetMs);
    // Sees every byte read from the modem; returns it.
    virtual int OnModemChar(int byte) { return byte; }
    // Polled while a reply is awaited: a negative result ends the wait with
    // that code. 0 here.
    virtual int CheckAbort() { return 0; }
    // Puts prefix (when `withPrefix`), `text` and suffix into the command
    // buffer. LINK_NOT_SUPPORTED for an empty text, LINK_BAD_ARGUMENT when
    // it does not fit.
    virtual int BuildCommand(const char* text, bool withPrefix);

    bool Echoes() const { return echo_; }
    int DialMode() const { return dialMode_; }
    int32_t ReplyWait() const { return replyWait_; }
    const char* CommandBuffer() const { return command_; }
    const char* LastNumber() const { return lastNumber_; }
    const ModemProfile* Profile() const { return profile_; }

private:
    // Steps 2 to 4 of every command: the composed command onto the line.
    int Transmit(const char* text, bool withPrefix);
    // The wait the reply-wait setting asks for after a command.
    int AwaitReply();
    int Idle(uint32_t ms);
    int IndexedCommand(const char* const* table, size_t entries, int index);

    int32_t replyWait_ = 0;
    std::string expected_;
    bool hasExpected_ = false;
    bool echo_ = false;
    char pauseChar_ = '~';
    int dialMode_ = kToneDial;
    char command_[kCommandSize] = {};
    char lastNumber_[kNumberSize] = {};
    SerialClient* client_ = nullptr;  // borrowed
    const ModemProfile* profile_ = nullptr;  // borrowed
};
