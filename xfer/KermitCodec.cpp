#include "xfer/KermitCodec.h"

#include <algorithm>
#include <utility>

#include "xfer/KermitPacket.h"

namespace kermit {

namespace {

// A MAXL below this leaves no room for an element in a data field; one
// above kMaxLengthField would let a field outgrow the packet buffer.
constexpr int kMinMaxLength = 10;
// Room kept free at the end of a field: SEQ, TYPE and CHECK, and the longest
// element beyond the last byte taken.
constexpr int kFieldReserve = 6;

// Characters that a control-quoted character is sent XORed with 0x40 from:
// its low seven bits lie here after quoting.
constexpr bool QuotedControl(uint8_t c) {
    const int low = c & 0x7F;
    return low >= 63 && low <= 95;
}

}  // namespace

void KermitEncoder::Start(const Coding& coding, int maxLength) {
    coding_ = coding;
    limit_ = std::clamp(maxLength, kMinMaxLength, kMaxLengthField) - kFieldReserve;
    carried_ = -1;
}

int KermitEncoder::Encode(uint8_t byte, uint8_t* out, int at) const {
    const int start = at;
    uint8_t c = byte;
    if (coding_.eighthBit && (c & 0x80) != 0) {
        out[at++] = coding_.eighthBitPrefix;
        c &= 0x7F;
    }
    const uint8_t c7 = c & 0x7F;
    if (c7 < 32 || c7 == 127) {
        out[at++] = coding_.controlPrefix;
        out[at++] = c ^ 0x40;
        return at - start;
    }
    if (c7 == coding_.controlPrefix || (coding_.eighthBit && c7 == coding_.eighthBitPrefix) ||
        (coding_.repeat && c == coding_.repeatPrefix)) {
        out[at++] = coding_.controlPrefix;
    }
    out[at++] = c;
    return at - start;
}

int KermitEncoder::Fill(uint8_t* out, ByteSource& source) {
    const uint8_t mask = coding_.sevenBit ? 0x7F : 0xFF;
    auto next = [&]() {
        const int b = carried_ >= 0 ? std::exchange(carried_, -1) : source.Next();
        return b < 0 ? b : b & mask;
    };
    int count = 0;
    // The plain encodings at the end of this field: the byte they carry, how
    // many equal ones end the field (1 or 2), and where the last two start.
    // A run is folded only within one field.
    int last = -1;
    int equal = 0;
    int lastAt = 0;
    int previousAt = 0;
    while (count < limit_) {
        const int b = next();
        if (b < 0) {
            break;
        }
        if (coding_.repeat && equal == 2 && b == last) {
            // The third equal byte: read on while they stay equal, then put
            // one repeat element where the two plain encodings were. At the
            // limit the next equal byte starts afresh.
            int run = 3;
            while (run < kMaxRepeat) {
                const int more = next();
                if (more != b) {
                    carried_ = more;
                    break;
                }
                ++run;
            }
            count = previousAt;
            out[count++] = coding_.repeatPrefix;
            out[count++] = ToChar(run);
            count += Encode(static_cast<uint8_t>(b), out, count);
            last = -1;
            equal = 0;
            continue;
        }
        if (b == last) {
            equal = 2;
            previousAt = lastAt;
        } else {
            last = b;
            equal = 1;
        }
        lastAt = count;
        count += Encode(static_cast<uint8_t>(b), out, count);
    }
    return count;
}

void KermitDecoder::Start(const Coding& coding) {
    coding_ = coding;
    state_ = State::kElement;
}

bool KermitDecoder::Feed(uint8_t c, Piece& piece) {
    switch (state_) {
        case State::kElement:
            count_ = 1;
            eighthBit_ = 0;
            if (coding_.repeat && c == coding_.repeatPrefix) {
                state_ = State::kCount;
                return false;
            }
            break;
        case State::kCount:
            count_ = UnChar(c);
            state_ = State::kAfterRepeat;
            return false;
        case State::kAfterRepeat:
            break;
        case State::kAfterEighthBit:
            if (c == coding_.controlPrefix) {
                state_ = State::kAfterControl;
                return false;
            }
            return Literal(c, piece);
        case State::kAfterControl:
            return Literal(QuotedControl(c) ? c ^ 0x40 : c, piece);
    }
    // The start of an element, after any repeat count.
    if (coding_.eighthBit && c == coding_.eighthBitPrefix) {
        eighthBit_ = 0x80;
        state_ = State::kAfterEighthBit;
        return false;
    }
    if (c == coding_.controlPrefix) {
        state_ = State::kAfterControl;
        return false;
    }
    return Literal(c, piece);
}

bool KermitDecoder::Literal(uint8_t c, Piece& piece) {
    piece.byte = static_cast<uint8_t>(c | eighthBit_);
    if (coding_.sevenBit) {
        piece.byte &= 0x7F;
    }
    piece.count = count_;
    state_ = State::kElement;
    return true;
}

bool KermitDecoder::EndField() {
    const bool whole = state_ == State::kElement;
    state_ = State::kElement;
    return whole;
}

}  // namespace kermit
