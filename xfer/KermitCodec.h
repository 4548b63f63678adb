// The data field of Kermit D packets: file bytes made safe for a line that
// carries printable characters (control prefixing, optional eighth-bit
// prefixing) and shortened by repeat counts.
//
// An element is [REPT count] [QBIN] [QCTL] character:
// - QCTL ('#' when we send) quotes a control character (sent XOR 0x40) and
//   the prefix characters themselves;
// - QBIN, when eighth-bit prefixing is in force, marks a byte with bit 7 set
//   (the character then carries the low seven bits);
// - REPT, when repeat counts are on, is followed by ToChar(count) and the
//   element to repeat.
#pragma once

#include <cstdint>

namespace kermit {

// How data fields are coded in one direction of a transfer.
struct Coding {
    uint8_t controlPrefix = '#';
    bool eighthBit = false;  // eighth-bit prefixing in force
    uint8_t eighthBitPrefix = '&';
    bool repeat = false;     // repeat counts on
    uint8_t repeatPrefix = '~';
    bool sevenBit = false;   // bit 7 of every file byte is cleared, sent and received
};

// The longest run one repeat element carries.
constexpr int kMaxRepeat = 94;

// Where the encoder takes file bytes from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The next byte (0 to 255), or -1 at the end.
    virtual int Next() = 0;
};

// Fills data fields from a byte source, one packet at a time. A byte taken
// from the source that no longer fits is kept for the next field, so the
// encoder can stop after any packet and go on with the next.
class KermitEncoder {
public:
    // Starts a new file with `coding`; `maxLength` is the peer's MAXL.
    void Start(const Coding& coding, int maxLength);

    // Writes the next data field into `out` (room for kMaxData bytes).
    // Bytes are taken while the field is shorter than MAXL - 6; equal bytes
    // from the third on are folded into one repeat element of up to 94.
    // Returns the field's length, 0 once the source is exhausted.
    int Fill(uint8_t* out, ByteSource& source);

private:
    // Writes the element for one byte (no repeat prefix) at out + at;
    // returns its length.
    int Encode(uint8_t byte, uint8_t* out, int at) const;

    Coding coding_;
    int limit_ = 0;     // bytes are taken while the field is shorter than this
    int carried_ = -1;  // a byte taken but not yet written, -1 for none
};

// Takes a data field apart, one character per Feed call.
class KermitDecoder {
public:
    // A decoded byte and how many times it is written.
    struct Piece {
        uint8_t byte = 0;
        int count = 0;
    };

    // Starts decoding with `coding` (the peer's prefixes).
    void Start(const Coding& coding);

    // Takes one character of the field. True when it completed an element,
    // which `piece` then holds (a repeat count of 0 or less writes nothing).
    bool Feed(uint8_t c, Piece& piece);

    // True unless the last field ended inside an element (a prefix with
    // nothing after it). Starts the next field either way.
    bool EndField();

private:
    enum class State { kElement, kCount, kAfterRepeat, kAfterEighthBit, kAfterControl };

    bool Literal(uint8_t c, Piece& piece);

    Coding coding_;
    State state_ = State::kElement;
    int count_ = 1;
    uint8_t eighthBit_ = 0;
};

}  // namespace kermit
