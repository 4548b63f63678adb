// Kermit packets on the wire, and the resumable reader that takes them apart.
//
// A packet is SOH, LEN, SEQ, TYPE, the data field, CHECK, then the end-of-line
// character. LEN, SEQ and CHECK are small numbers made printable by adding 32
// (ToChar): LEN counts the characters after it (SEQ, TYPE, data and CHECK),
// SEQ is the packet number modulo 64, CHECK the one-character block check
// over LEN, SEQ, TYPE and the data. The end-of-line character is not counted.
#pragma once

#include <cstdint>

namespace kermit {

constexpr uint8_t SOH = 0x01;
constexpr uint8_t CR = 0x0D;

// Short packets: LEN is at most '~', so at most 94 characters follow it and
// the data field holds at most 91.
constexpr int kMaxLengthField = 94;
constexpr int kMaxData = kMaxLengthField - 3;
// Every packet, read or built, fits in a buffer of this many bytes (SOH,
// LEN, SEQ, TYPE, the longest data field, CHECK, EOL and a NUL).
constexpr int kPacketBufferSize = 128;

constexpr uint8_t ToChar(int value) { return static_cast<uint8_t>(value + 32); }
constexpr int UnChar(int c) { return c - 32; }

// The one-character block check of the packet characters from LEN to the
// end of the data: s = their sum; (s + ((s AND 0xC0) >> 6)) AND 0x3F.
int BlockCheck(const uint8_t* fromLen, int count);

// Writes a whole packet into `out` (at least kPacketBufferSize bytes): SOH,
// LEN, SEQ (the low six bits of `number`), `type`, the `count` bytes of
// `data` (0 to kMaxData), CHECK and `eol`. Returns the number of bytes
// written; `check` receives the block check.
int BuildPacket(uint8_t* out, int number, char type, const uint8_t* data, int count, uint8_t eol, int& check);

// Takes packets apart one byte at a time. The blocking reader feeds it every
// byte it reads and every read that timed out; the reader itself never waits.
//
// Waiting for SOH, other characters are dropped and each time-out lowers a
// countdown that starts at the TIME given to Start (0: the wait never runs
// out). Inside a packet a time-out, or a CR before LEN says the packet ends,
// gives kTimedOut or kBad. An SOH anywhere starts the packet again, so a
// packet that broke off does not swallow the one after it. A LEN outside
// '#' (no data) to '~' (the longest short packet) is refused at once: no
// length can make the reader write past its buffer.
class KermitPacketReader {
public:
    // What a Feed call found.
    enum class Result {
        kMore,      // the packet is not complete yet
        kPacket,    // a whole packet whose block check agrees
        kBad,       // a packet with a wrong check, an impossible LEN or cut short by CR
        kTimedOut,  // the countdown for SOH ran out, or a character inside a packet did not come
    };

    // The byte value Feed takes for a read that timed out.
    static constexpr int kTimeout = -1;

    // Starts waiting for a packet, with `timeUnits` time-outs allowed before
    // SOH (0: wait for ever). `sevenBit`: the line carries seven data bits
    // (the eighth may be parity) and bit 7 of every character is cleared.
    void Start(int timeUnits, bool sevenBit);

    // Takes one byte (0 to 255) or kTimeout.
    Result Feed(int c);

    // The packet last completed (kPacket, and kBad with a wrong check only).
    char Type() const { return static_cast<char>(body_[2]); }
    int Seq() const { return UnChar(body_[1]); }
    int DataCount() const { return length_ - 3; }
    // The data field, with a NUL where CHECK stood.
    const uint8_t* Data() const { return body_ + 3; }
    int ReceivedCheck() const { return receivedCheck_; }

private:
    enum class State { kAwaitSoh, kAwaitLen, kBody, kDone };

    Result Step(uint8_t c);
    Result Complete();

    State state_ = State::kDone;
    int countdown_ = 0;
    bool sevenBit_ = false;
    int length_ = 0;  // characters after LEN
    int got_ = 0;     // characters of the packet taken, LEN included
    int receivedCheck_ = 0;
    // LEN, SEQ, TYPE, data, CHECK and the NUL put in its place.
    uint8_t body_[kMaxLengthField + 2] = {};
};

}  // namespace kermit
