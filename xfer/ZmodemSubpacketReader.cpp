#include "xfer/ZmodemSubpacketReader.h"

#include <cstring>

#include "comm/Status.h"
#include "xfer/Checksum.h"
#include "xfer/ZmodemFraming.h"

using namespace zmodem;

namespace {

constexpr int kCancelCount = 5;

// XON and XOFF, with or without bit 7. A sender always escapes them, so
// when they arrive plain they were put in by flow control on the way (or
// follow a hex header's line end) and are no part of the subpacket.
bool IsFlowControl(uint8_t byte) { return (byte & 0x7F) == XON || (byte & 0x7F) == XOFF; }

// The bytes that interrupt a run of plain data.
bool IsLineControl(uint8_t byte) { return byte == ZDLE || IsFlowControl(byte); }

}  // namespace

ZmodemSubpacketReader::ZmodemSubpacketReader(Log log) : log_(std::move(log)) {}

void ZmodemSubpacketReader::Start(uint8_t* buffer, int capacity, bool crc32) {
    buffer_ = buffer;
    capacity_ = capacity;
    crc32_ = crc32;
    length_ = 0;
    result_ = 0;
    cancelled_ = false;
    canCount_ = 0;
    inCheck_ = false;
    checkCount_ = 0;
    frameEndInCheck_ = false;
    state_ = State::kData;
}

void ZmodemSubpacketReader::Finish(int result) {
    result_ = result;
    state_ = State::kDone;
}

size_t ZmodemSubpacketReader::Feed(const uint8_t* data, size_t length) {
    size_t taken = 0;
    while (taken < length && state_ != State::kDone) {
        if (state_ == State::kData) {
            // Plain data runs up to the next ZDLE or flow-control byte:
            // copied whole.
            const uint8_t* run = data + taken;
            const size_t available = length - taken;
            size_t plain = 0;
            while (plain < available && !IsLineControl(run[plain])) {
                ++plain;
            }
            const size_t room = static_cast<size_t>(capacity_ - length_);
            if (plain > room) {
                std::memcpy(buffer_ + length_, run, room);
                length_ += static_cast<int>(room);
                taken += room + 1;  // the byte that found no room
                Finish(LINK_BUFFER_FULL);
                break;
            }
            std::memcpy(buffer_ + length_, run, plain);
            length_ += static_cast<int>(plain);
            taken += plain;
            if (plain < available) {
                if (run[plain] == ZDLE) {
                    canCount_ = 1;
                    state_ = State::kEscape;
                }
                ++taken;
            }
            continue;
        }
        const uint8_t byte = data[taken++];
        if (IsFlowControl(byte)) {
            continue;
        }
        if (state_ == State::kCheck) {
            if (byte == ZDLE) {
                canCount_ = 1;
                state_ = State::kEscape;
            } else {
                TakeValue(byte);
            }
            continue;
        }
        // After a ZDLE: more CANs count towards a cancel; anything else is
        // the escaped value.
        if (byte == CAN) {
            if (++canCount_ >= kCancelCount) {
                cancelled_ = true;
                if (log_) {
                    log_("ReadByte: Remote end sent 5-CAN");
                }
                Finish(XFER_REMOTE_CANCEL);
            }
            continue;
        }
        canCount_ = 0;
        state_ = inCheck_ ? State::kCheck : State::kData;
        TakeValue(UnescapedValue(byte));
    }
    return taken;
}

void ZmodemSubpacketReader::TakeValue(int value) {
    if (!inCheck_) {
        if (value >= 0x100) {
            marker_ = static_cast<uint8_t>(value);
            inCheck_ = true;
            state_ = State::kCheck;
            return;
        }
        if (length_ >= capacity_) {
            Finish(LINK_BUFFER_FULL);
            return;
        }
        buffer_[length_++] = static_cast<uint8_t>(value);
        return;
    }
    // A frame end among the CRC bytes cannot match them.
    frameEndInCheck_ = frameEndInCheck_ || value >= 0x100;
    check_[checkCount_++] = static_cast<uint8_t>(value);
    if (checkCount_ == (crc32_ ? 4 : 2)) {
        CheckCrc();
    }
}

void ZmodemSubpacketReader::Timeout() {
    if (state_ == State::kDone) {
        return;
    }
    // A missing CRC byte fails the check once the first bytes of it came
    // (the last of four, the second of two); before that it is a time-out.
    const int lastCheckByte = crc32_ ? 3 : 1;
    if (inCheck_ && checkCount_ == lastCheckByte) {
        if (crc32_ && log_) {
            log_("ReadCrc32: bad CRC-32");
        }
        Finish(XFER_GENERAL_ERROR);
        return;
    }
    Finish(LINK_TIMEOUT);
}

void ZmodemSubpacketReader::CheckCrc() {
    if (crc32_) {
        // Run over data, marker and the received CRC, the register ends at
        // the residue when they agree.
        uint32_t crc = Crc32().Compute(buffer_, static_cast<unsigned>(length_), 0xFFFFFFFFu);
        crc = Crc32::UpdateByte(marker_, crc);
        for (uint8_t byte : check_) {
            crc = Crc32::UpdateByte(byte, crc);
        }
        const bool good = crc == kCrc32Residue && !frameEndInCheck_;
        if (log_) {
            log_(good ? "ReadCrc32:  good CRC-32" : "ReadCrc32: bad CRC-32");
        }
        Finish(good ? int{marker_} : int{XFER_GENERAL_ERROR});
        return;
    }
    unsigned crc = Crc16().Compute(buffer_, static_cast<unsigned>(length_), 0);
    crc = Crc16::UpdateByte(marker_, crc);
    if (frameEndInCheck_ || check_[0] != (crc >> 8) || check_[1] != (crc & 0xFF)) {
        Finish(XFER_GENERAL_ERROR);
        return;
    }
    Finish(marker_);
}
