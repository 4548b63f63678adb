/*
 * Builds outgoing Kermit packets and reassembles incoming ones one byte at a time. BuildPacket and
 * the reader's Complete both apply BlockCheck from LEN to the end of the data, so a packet built
 * here passes the reader's check. The reader is a state machine: Start arms it, Feed handles
 * time-outs and SOH restarts, Step collects LEN and the body, and Complete compares the check and
 * leaves the reader idle until the next Start.
 */
#include "xfer/KermitPacket.h"

#include <cstring>

namespace kermit {

namespace {

// The smallest LEN: SEQ, TYPE and CHECK follow, no data.
constexpr int kMinLengthField = 3;

}  // namespace

int BlockCheck(const uint8_t* fromLen, int count) {
    unsigned sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += fromLen[i];
    }
    // Bits 6 and 7 of the sum are folded into the low six. For example, a sum of 0x1C5 gives
    // (0x1C5 + 3) AND 0x3F = 8.
    return static_cast<int>((sum + ((sum & 0xC0) >> 6)) & 0x3F);
}

int BuildPacket(uint8_t* out, int number, char type, const uint8_t* data, int count, uint8_t eol, int& check) {
    out[0] = SOH;
    // With five data bytes, LEN is ToChar(8), which is '('.
    out[1] = ToChar(count + 3);
    out[2] = ToChar(number & 0x3F);
    out[3] = static_cast<uint8_t>(type);
    if (count > 0) {
        std::memcpy(out + 4, data, static_cast<size_t>(count));
    }
    check = BlockCheck(out + 1, count + 3);
    out[4 + count] = ToChar(check);
    out[5 + count] = eol;
    return count + 6;
}

void KermitPacketReader::Start(int timeUnits, bool sevenBit) {
    state_ = State::kAwaitSoh;
    countdown_ = timeUnits;
    sevenBit_ = sevenBit;
}

KermitPacketReader::Result KermitPacketReader::Feed(int c) {
    // After a packet, a bad LEN, a CR or a time-out, the reader ignores input until Start arms it
    // again.
    if (state_ == State::kDone) {
        return Result::kMore;
    }
    if (c == kTimeout) {
        if (state_ != State::kAwaitSoh) {
            state_ = State::kDone;
            return Result::kTimedOut;
        }
        // A TIME of 0 never runs out.
        if (countdown_ > 0 && --countdown_ == 0) {
            state_ = State::kDone;
            return Result::kTimedOut;
        }
        return Result::kMore;
    }
    uint8_t byte = static_cast<uint8_t>(c);
    if (sevenBit_) {
        byte &= 0x7F;
    }
    if (byte == SOH) {
        state_ = State::kAwaitLen;
        return Result::kMore;
    }
    return Step(byte);
}

KermitPacketReader::Result KermitPacketReader::Step(uint8_t c) {
    switch (state_) {
        case State::kAwaitSoh:
            return Result::kMore;
        case State::kAwaitLen:
            length_ = UnChar(c);
            if (length_ < kMinLengthField || length_ > kMaxLengthField) {
                state_ = State::kDone;
                return Result::kBad;
            }
            body_[0] = c;
            got_ = 1;
            state_ = State::kBody;
            return Result::kMore;
        case State::kBody:
            if (c == CR) {
                state_ = State::kDone;
                return Result::kBad;
            }
            body_[got_++] = c;
            // got_ includes LEN, so the packet is whole at length_ + 1 characters, with CHECK
            // last. For example, LEN '#' (3) completes when got_ reaches 4.
            return got_ == length_ + 1 ? Complete() : Result::kMore;
        case State::kDone:
            break;
    }
    return Result::kMore;
}

KermitPacketReader::Result KermitPacketReader::Complete() {
    state_ = State::kDone;
    receivedCheck_ = UnChar(body_[length_]);
    // CHECK is read before the NUL replaces it, so Data() ends with a terminator.
    body_[length_] = 0;
    return BlockCheck(body_, length_) == receivedCheck_ ? Result::kPacket : Result::kBad;
}

}  // namespace kermit
