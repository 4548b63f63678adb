/*
 * Feed hands its bytes one at a time to Step, which advances state_ and the block counters and
 * stops at the first outcome other than kNeedMore. TimeOut enters Step as a special input that no
 * byte can produce. TimeLimitMs tells the receiver how long to wait before calling TimeOut.
 */
#include "xfer/XmodemBlockDecoder.h"

#include "xfer/XmodemBytes.h"

using namespace xmodem;

namespace {

constexpr int kShortBlockSize = 128;
// A sender writes a block in one go: its header and check bytes follow one
// another closely, while data bytes may wait on a slow disk or flow control.
constexpr int kHeaderByteLimitMs = 1000;
constexpr int kDataByteLimitMs = 4000;

}  // namespace

XmodemBlockDecoder::Outcome XmodemBlockDecoder::Feed(const uint8_t* data, size_t length, size_t& used) {
    used = 0;
    while (used < length) {
        // `used` grows before the outcome is returned, so the byte that completed the outcome
        // counts as taken.
        const Outcome outcome = Step(data[used++]);
        if (outcome != Outcome::kNeedMore) {
            return outcome;
        }
    }
    return Outcome::kNeedMore;
}

XmodemBlockDecoder::Outcome XmodemBlockDecoder::TimeOut() { return Step(kTimeOutInput); }

int XmodemBlockDecoder::TimeLimitMs() const {
    switch (state_) {
        case State::kAwaitStart: return 0;
        case State::kData: return kDataByteLimitMs;
        default: return kHeaderByteLimitMs;
    }
}

XmodemBlockDecoder::Outcome XmodemBlockDecoder::Step(int input) {
    // Either way the decoder goes back to awaiting a start; only whether a block was under way
    // decides kBroken versus kTimedOut.
    if (input == kTimeOutInput) {
        const bool inBlock = InBlock();
        state_ = State::kAwaitStart;
        return inBlock ? Outcome::kBroken : Outcome::kTimedOut;
    }
    const auto byte = static_cast<uint8_t>(input);
    switch (state_) {
        case State::kAwaitStart:
            startByte_ = byte;
            switch (byte) {
                case SOH:
                case STX:
                    size_ = byte == SOH ? kShortBlockSize : kMaxBlockSize;
                    state_ = State::kSequence;
                    return Outcome::kNeedMore;
                case EOT: return Outcome::kEot;
                case CAN: return Outcome::kCan;
                default: return Outcome::kNoise;
            }
        case State::kSequence:
            sequence_ = byte;
            state_ = State::kComplement;
            return Outcome::kNeedMore;
        case State::kComplement:
            // For example, sequence 1 needs 254. A mismatch drops the block before any data is
            // read.
            if (byte != 255 - sequence_) {
                state_ = State::kAwaitStart;
                return Outcome::kBroken;
            }
            // Reset here rather than at the start byte, so no data or check bytes are kept from a
            // block that broke off.
            filled_ = 0;
            checkBytes_ = 0;
            check_ = 0;
            state_ = State::kData;
            return Outcome::kNeedMore;
        case State::kData:
            data_[filled_++] = byte;
            if (filled_ == size_) {
                state_ = State::kCheck;
            }
            return Outcome::kNeedMore;
        case State::kCheck:
            // CRC bytes 0x12 then 0x34 give 0x1234; in checksum mode there is only one byte.
            check_ = (check_ << 8) | byte;
            if (++checkBytes_ < checkLength_) {
                return Outcome::kNeedMore;
            }
            state_ = State::kAwaitStart;
            return Outcome::kBlock;
    }
    return Outcome::kNeedMore;
}
