// What a modem says, taken apart as its bytes arrive. ModemReplyReader
// collects reply lines: it neither reads, writes nor looks at a clock, so the
// modem driver, a program waiting for the outcome of a dial and the tests
// feed it bytes in any pieces and get the same lines. ClassifyModemReply
// tells which result code a line is, in verbose or numeric form.
//
// A reply line ends at a carriage return; line feeds are skipped wherever
// they come; a line also ends when it fills the reader's capacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class ModemReplyReader {
public:
    enum class State {
        kCollecting,  // within a line (or before its first byte)
        kLineEnded,   // a line ended; the next byte starts a new one
    };

    enum class Outcome {
        kNeedMore,  // the line goes on: feed more bytes
        kLine,      // a line ended: Line() holds it
    };

    // `capacity`: the most characters a line holds (at least 1).
    explicit ModemReplyReader(size_t capacity = 255);

    // Takes bytes from `data` (`length` of them) until a line ends or the
    // bytes run out; `used` tells how many were taken.
    Outcome Feed(const uint8_t* data, size_t length, size_t& used);
    Outcome Feed(uint8_t byte);

    // Forgets the line in hand.
    void Restart();

    State CurrentState() const { return state_; }
    // The line just ended, or the part of a line collected so far.
    const std::string& Line() const { return line_; }

private:
    Outcome Step(uint8_t byte);

    State state_ = State::kCollecting;
    size_t capacity_;
    std::string line_;
};

// The result codes of the AT command set.
enum class ModemResult {
    kNone,  // not a result code: an echoed command, an empty line, other text
    kOk,
    kConnect,
    kRing,
    kNoCarrier,
    kError,
    kNoDialtone,
    kBusy,
    kNoAnswer,
};

struct ModemReply {
    ModemResult result = ModemResult::kNone;
    long rate = 0;         // the rate of a CONNECT that names one, else 0
    bool numeric = false;  // the line was a numeric code
};

// Reads a reply line: the verbose words ("OK", "CONNECT", "CONNECT 33600",
// "CONNECT 9600/ARQ", "RING", "NO CARRIER", "ERROR", "NO DIALTONE", "BUSY",
// "NO ANSWER"; trailing blanks ignored) or their numeric codes (0 OK,
// 1 CONNECT, 2 RING, 3 NO CARRIER, 4 ERROR, 5 CONNECT 1200, 6 NO DIALTONE,
// 7 BUSY, 8 NO ANSWER, and CONNECT at a rate: 10 2400, 11 4800, 12 9600,
// 13 7200, 14 12000, 15 14400, 16 19200, 17 38400, 18 57600, 19 115200,
// 20 28800, 21 33600). Anything else is ModemResult::kNone.
ModemReply ClassifyModemReply(std::string_view line);

// The verbose words of a result, "CONNECT 33600" for a CONNECT with a rate;
// empty for kNone.
std::string VerboseModemReply(ModemResult result, long rate);
// The numeric code of a result: a CONNECT at a rate of the table above has
// that rate's code, at any other rate 1. -1 for kNone.
int NumericModemReply(ModemResult result, long rate);

// True for the results that end a dial: CONNECT, NO CARRIER, ERROR,
// NO DIALTONE, BUSY, NO ANSWER.
bool EndsDial(ModemResult result);
