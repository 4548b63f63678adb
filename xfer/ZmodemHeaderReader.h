// Reads Zmodem frame headers as a resumable decoder: fed one byte, or one
// time-out, at a time, it hunts for the pad, reads the format letter and the
// header in hex or binary form, and checks its CRC. Plain XON and XOFF
// inside a header are flow control and passed over. Split anywhere, the
// same bytes give the same header.
//
// One header read (Start) may take several attempts: garbage between the pad
// and the format letter starts a new hunt by itself, and a rejected header
// ends an attempt with a negative result after which the caller may Hunt
// again. The garbage count spans every attempt of one read. The reader never
// touches a line: the caller waits for bytes, up to TimeoutMs() for each, and
// reports a wait that found none through Timeout().
//
// The messages of a transfer's log go to the Log function given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "xfer/ZmodemFraming.h"

class ZmodemHeaderReader {
public:
    using Log = std::function<void(const char* text)>;

    // Where five CANs in a row were seen.
    enum class Cancel { kNone, kPadHunt, kHeaderData };

    // Garbage characters that end a header read.
    static constexpr int kGarbageLimit = 2048;

    explicit ZmodemHeaderReader(Log log = {});

    // Begins a header read: the garbage count is cleared and the hunt for the
    // pad begins.
    void Start();
    // Begins another attempt of the same read after a rejected header; the
    // garbage count goes on.
    void Hunt();

    // True once the attempt has ended (Result and the rest are then valid).
    bool Done() const { return state_ == State::kDone; }

    // Feeds bytes until the attempt ends or they run out; returns how many
    // were taken.
    size_t Feed(const uint8_t* data, size_t length);
    void Take(uint8_t byte);
    // No byte arrived within TimeoutMs().
    void Timeout();
    // How long to wait for the next byte: 1000 ms while hunting for the pad,
    // 120 ms for the byte after a CAN there, 55 ms for a hex header's line
    // end, 2500 ms inside a header.
    uint32_t TimeoutMs() const;

    // The frame type (0 or more), or why the attempt failed: LINK_TIMEOUT
    // (the pad hunt or a header byte timed out), XFER_GENERAL_ERROR (bad
    // digit, bad CRC, unknown format, too much garbage) or XFER_REMOTE_CANCEL.
    int Result() const { return result_; }
    // 'A', 'B' or 'C' for a header of that form; another letter that
    // followed ZPAD ZDLE; 0 for garbage after the pad; LINK_TIMEOUT when no
    // pad was found (time-out, garbage limit or cancel).
    int Format() const { return format_; }
    Cancel CancelSeen() const { return cancel_; }
    const zmodem::HeaderData& Data() const { return data_; }
    // Characters rejected while hunting, over every attempt since Start.
    int Garbage() const { return garbage_; }
    // The line end of the last hex header has been taken.
    bool HexLineEndSeen() const { return hexLineEndSeen_; }

private:
    enum class State {
        kPad,           // looking for ZPAD
        kPadAfterCan,   // the byte after a CAN while looking for ZPAD
        kHeaderType,    // after ZPAD: more pads, then ZDLE
        kFormat,        // the format letter after ZDLE
        kHexDigits,     // type, data and CRC as 14 hex digits
        kHexLineEnd,    // CR, LF, XON after a hex header
        kBinary,        // type, data and CRC of a binary header
        kBinaryEscape,  // after ZDLE inside a binary header
        kDone,
    };

    void Say(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Finish(int result);
    void CancelledInPadHunt();
    // The pad hunt failed: no header this attempt.
    void PadHuntFailed();
    // One more garbage character while hunting; false when that reached
    // the limit (the attempt has then ended).
    bool CountGarbage();
    void BeginHeader(uint8_t format);
    void TakeHexDigit(uint8_t c);
    void TakeHexLineEnd(uint8_t c);
    void TakeBinaryValue(int value);
    void CheckBinaryHeader();
    // The CRC-16 over type, data and the two CRC bytes in hand comes out 0.
    bool Crc16Matches() const;

    Log log_;
    State state_ = State::kDone;
    int result_ = 0;
    int format_ = 0;
    Cancel cancel_ = Cancel::kNone;
    int garbage_ = 0;
    int canCount_ = 0;
    int padTimeouts_ = 0;
    bool hexLineEndSeen_ = false;
    int lineEndPasses_ = 0;
    // The header's bytes as read: type, four data bytes, two or four CRC
    // bytes; for a hex header the digits in hand.
    uint8_t raw_[9] = {};
    int rawCount_ = 0;
    int rawWanted_ = 0;
    bool frameEndInHeader_ = false;
    int pendingDigit_ = -1;
    zmodem::HeaderData data_{};
};
