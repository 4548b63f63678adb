/*
 * Implements the resumable header decoder: each byte goes through Take, whose state moves from the
 * pad hunt through the format letter to hex digits or binary bytes. Those bytes are collected in
 * raw_ until rawWanted_ is reached, then checked by CRC. Finish records the result and sets kDone,
 * which makes Feed stop and Take ignore further bytes. Timeout gives each state its own failure or
 * completion. garbage_ lasts from Start across every attempt, while Hunt clears only the
 * per-attempt counters.
 */
#include "xfer/ZmodemHeaderReader.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "comm/Status.h"
#include "xfer/Checksum.h"
#include "xfer/Transfer.h"

using namespace zmodem;

namespace {

// Five CANs in a row cancel the transfer, both in the pad hunt and inside a binary header.
constexpr int kCancelCount = 5;
// Ten pad waits in a row without a byte (about ten seconds at kPadWaitMs) end the hunt; a CAN or a
// garbage byte restarts this count.
constexpr int kPadTimeoutLimit = 10;
// A log line is written at every 512th garbage character, e.g. at 512, 1024 and 1536.
constexpr int kGarbageReport = 512;
// CR or XON after a hex header each count as one pass; the fifth pass ends the header as if LF had
// come.
constexpr int kLineEndPasses = 5;

constexpr uint32_t kPadWaitMs = 1000;
constexpr uint32_t kAfterCanWaitMs = 120;
constexpr uint32_t kHeaderByteWaitMs = 2500;
constexpr uint32_t kLineEndWaitMs = 55;

// Type, four data bytes and the check.
constexpr int kCrc16HeaderBytes = 7;
// Type, four data bytes and a four-byte CRC-32.
constexpr int kCrc32HeaderBytes = 9;

// Maps '0'-'9' to 0-9 and 'a'-'f' to 10-15; e.g. 'b' gives 11, while 'B' gives -1 and fails the
// header.
int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;  // upper-case digits are not accepted
}

}  // namespace

ZmodemHeaderReader::ZmodemHeaderReader(Log log) : log_(std::move(log)) {}

// Starting a read is the only place garbage_ is cleared, so the limit covers every Hunt that
// follows.
void ZmodemHeaderReader::Start() {
    garbage_ = 0;
    Hunt();
}

void ZmodemHeaderReader::Hunt() {
    state_ = State::kPad;
    result_ = 0;
    format_ = 0;
    cancel_ = Cancel::kNone;
    canCount_ = 0;
    padTimeouts_ = 0;
    rawCount_ = 0;
}

// Messages longer than kMessageBufferSize are cut by vsnprintf; without a log function nothing is
// formatted.
void ZmodemHeaderReader::Say(const char* format, ...) {
    if (!log_) {
        return;
    }
    char text[kMessageBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log_(text);
}

void ZmodemHeaderReader::Finish(int result) {
    result_ = result;
    state_ = State::kDone;
}

void ZmodemHeaderReader::CancelledInPadHunt() {
    Say("GetPad: Remote end sent 5-CAN");
    cancel_ = Cancel::kPadHunt;
    format_ = LINK_TIMEOUT;
    Finish(XFER_REMOTE_CANCEL);
}

void ZmodemHeaderReader::PadHuntFailed() {
    format_ = LINK_TIMEOUT;
    Say("ReadFrameHeader: Header Type <%d>", LINK_TIMEOUT);
    Finish(LINK_TIMEOUT);
}

// For example, the 2048th garbage character ends the attempt with LINK_TIMEOUT through
// PadHuntFailed.
bool ZmodemHeaderReader::CountGarbage() {
    ++garbage_;
    if (garbage_ % kGarbageReport == 0) {
        Say("GetPad: incoming garbage");
    }
    if (garbage_ >= kGarbageLimit) {
        Say("GetPad: Exceeded garbage count");
        PadHuntFailed();
        return false;
    }
    return true;
}

uint32_t ZmodemHeaderReader::TimeoutMs() const {
    switch (state_) {
        case State::kPad: return kPadWaitMs;
        case State::kPadAfterCan: return kAfterCanWaitMs;
        case State::kHexLineEnd: return kLineEndWaitMs;
        default: return kHeaderByteWaitMs;
    }
}

// Bytes after the one that ended the attempt are not consumed: a header ending at byte 10 of 30
// returns 10, and the rest stays with the caller.
size_t ZmodemHeaderReader::Feed(const uint8_t* data, size_t length) {
    size_t taken = 0;
    while (taken < length && !Done()) {
        Take(data[taken++]);
    }
    return taken;
}

void ZmodemHeaderReader::Take(uint8_t byte) {
    // Inside a hex header and before the format letter, bit 7 is cleared.
    // XON and XOFF (bit 7 or not) are flow control, not data, in every part
    // of a header: a sender escapes them inside a binary one.
    const uint8_t c = byte & 0x7F;
    // Tested on the stripped value, so 0x11 and 0x91 both count as XON.
    const bool flowControl = c == XON || c == XOFF;
    switch (state_) {
        case State::kPad:
            // No parity stripping here: only a real pad starts a header.
            if (byte == CAN) {
                padTimeouts_ = 0;
                // canCount_ carries over between kPad and kPadAfterCan, so five CANs each arriving
                // within 120 ms of the last cancel.
                if (++canCount_ >= kCancelCount) {
                    CancelledInPadHunt();
                } else {
                    state_ = State::kPadAfterCan;
                }
            } else if (byte == ZPAD) {
                canCount_ = 0;
                state_ = State::kHeaderType;
            } else {
                canCount_ = 0;
                padTimeouts_ = 0;
                CountGarbage();
            }
            break;
        case State::kPadAfterCan:
            if (byte == CAN) {
                if (++canCount_ >= kCancelCount) {
                    CancelledInPadHunt();
                } else {
                    state_ = State::kPad;
                }
                break;
            }
            // Anything else after a CAN, a pad included, is dropped as garbage.
            canCount_ = 0;
            state_ = State::kPad;
            CountGarbage();
            break;
        case State::kHeaderType:
            // Repeated pads before ZDLE are passed over.
            if (flowControl || c == ZPAD) {
                break;
            }
            if (c == ZDLE) {
                state_ = State::kFormat;
                break;
            }
            // Garbage after the pad: the hunt starts again unless the
            // garbage has reached its limit.
            ++garbage_;
            format_ = 0;
            if (garbage_ >= kGarbageLimit) {
                Say("GetPad: Exceeded garbage count");
                Finish(XFER_GENERAL_ERROR);
                break;
            }
            state_ = State::kPad;
            canCount_ = 0;
            padTimeouts_ = 0;
            break;
        case State::kFormat:
            if (flowControl) {
                break;
            }
            if (c == ZBIN || c == ZHEX || c == ZBIN32) {
                BeginHeader(c);
                break;
            }
            // An unknown letter is kept in format_ so the caller can see it.
            format_ = c;
            if (std::isprint(c)) {
                Say("ReadFrameHeader: Header Type %c", c);
            } else {
                Say("ReadFrameHeader: Header Type <%d>", c);
            }
            Finish(XFER_GENERAL_ERROR);
            break;
        case State::kHexDigits:
            if (!flowControl) {
                TakeHexDigit(c);
            }
            break;
        case State::kHexLineEnd:
            TakeHexLineEnd(c);
            break;
        case State::kBinary:
            // A sender escapes XON and XOFF: plain ones are flow control.
            if (flowControl) {
                break;
            }
            // Binary bytes are compared unstripped, because bit 7 is data here.
            if (byte == ZDLE) {
                // The ZDLE counts as the first CAN, so ZDLE followed by four CANs cancels.
                canCount_ = 1;
                state_ = State::kBinaryEscape;
            } else {
                TakeBinaryValue(byte);
            }
            break;
        case State::kBinaryEscape:
            if (flowControl) {
                break;
            }
            if (byte == CAN) {
                if (++canCount_ >= kCancelCount) {
                    Say("ReadByte: Remote end sent 5-CAN");
                    cancel_ = Cancel::kHeaderData;
                    Finish(XFER_REMOTE_CANCEL);
                }
                break;
            }
            // UnescapedValue may return 0x100 or more for a frame-end marker, which
            // TakeBinaryValue flags.
            canCount_ = 0;
            state_ = State::kBinary;
            TakeBinaryValue(UnescapedValue(byte));
            break;
        case State::kDone:
            break;
    }
}

void ZmodemHeaderReader::Timeout() {
    switch (state_) {
        case State::kPad:
            // This limit is only reached if no CAN or garbage byte arrives between the waits.
            if (++padTimeouts_ >= kPadTimeoutLimit) {
                Say("GetPad: timeout on ZPAD");
                PadHuntFailed();
            }
            break;
        case State::kPadAfterCan:
            // A CAN followed by silence is counted as one garbage character and the hunt goes on.
            canCount_ = 0;
            state_ = State::kPad;
            CountGarbage();
            break;
        case State::kHeaderType:
        case State::kFormat:
            Say("GetHeaderType: error char %d", LINK_TIMEOUT);
            format_ = LINK_TIMEOUT;
            Say("ReadFrameHeader: Header Type <%d>", LINK_TIMEOUT);
            Finish(LINK_TIMEOUT);
            break;
        case State::kHexDigits:
            // A stalled hex header gives XFER_GENERAL_ERROR, whereas a stalled binary one gives
            // LINK_TIMEOUT.
            Finish(XFER_GENERAL_ERROR);
            break;
        case State::kHexLineEnd:
            // The line end may never come; the header stands without it.
            hexLineEndSeen_ = true;
            Finish(raw_[0]);
            break;
        case State::kBinary:
        case State::kBinaryEscape:
            Finish(LINK_TIMEOUT);
            break;
        case State::kDone:
            break;
    }
}

// rawWanted_ is 7 for hex and ZBIN headers (14 hex digits for hex) and 9 for ZBIN32.
void ZmodemHeaderReader::BeginHeader(uint8_t format) {
    format_ = format;
    rawCount_ = 0;
    frameEndInHeader_ = false;
    if (format == ZHEX) {
        hexLineEndSeen_ = false;
        rawWanted_ = kCrc16HeaderBytes;
        pendingDigit_ = -1;
        state_ = State::kHexDigits;
    } else {
        rawWanted_ = format == ZBIN32 ? kCrc32HeaderBytes : kCrc16HeaderBytes;
        state_ = State::kBinary;
    }
}

void ZmodemHeaderReader::TakeHexDigit(uint8_t c) {
    const int value = HexValue(c);
    if (value < 0) {
        Finish(XFER_GENERAL_ERROR);
        return;
    }
    if (pendingDigit_ < 0) {
        pendingDigit_ = value;
        return;
    }
    // The first digit is the high nibble: '0' then 'a' gives 0x0a.
    raw_[rawCount_++] = static_cast<uint8_t>(pendingDigit_ << 4 | value);
    pendingDigit_ = -1;
    if (rawCount_ < rawWanted_) {
        return;
    }
    // data_ takes raw_[1..4] before the CRC is checked, so it changes even when the header is
    // rejected.
    std::copy(raw_ + 1, raw_ + 5, data_.begin());
    if (!Crc16Matches()) {
        Say("ReadHexFrameHeaderData: bad CRC-16");
        Finish(XFER_GENERAL_ERROR);
        return;
    }
    lineEndPasses_ = 0;
    state_ = State::kHexLineEnd;
}

void ZmodemHeaderReader::TakeHexLineEnd(uint8_t c) {
    if (c == '\n') {
        hexLineEndSeen_ = true;
        Finish(raw_[0]);
    } else if (c == '\r' || c == XON) {
        if (++lineEndPasses_ >= kLineEndPasses) {
            hexLineEndSeen_ = true;
            Finish(raw_[0]);
        }
    } else {
        Finish(XFER_GENERAL_ERROR);
    }
}

// Running the CRC over the data and the CRC that follows it leaves 0 when nothing is damaged.
bool ZmodemHeaderReader::Crc16Matches() const {
    unsigned crc = 0;
    for (int i = 0; i < kCrc16HeaderBytes; ++i) {
        crc = Crc16::UpdateByte(raw_[i], crc);
    }
    return crc == 0;
}

void ZmodemHeaderReader::TakeBinaryValue(int value) {
    // A frame end inside a header is no data byte: the header fails its check.
    frameEndInHeader_ = frameEndInHeader_ || value >= 0x100;
    // The cast keeps only the low byte; frameEndInHeader_ still records the marker, so the header
    // fails.
    raw_[rawCount_++] = static_cast<uint8_t>(value);
    if (rawCount_ == rawWanted_) {
        CheckBinaryHeader();
    }
}

void ZmodemHeaderReader::CheckBinaryHeader() {
    std::copy(raw_ + 1, raw_ + 5, data_.begin());
    if (format_ == ZBIN32) {
        // CRC-32 starts at all ones, and an intact header plus its CRC leaves kCrc32Residue.
        uint32_t crc = 0xFFFFFFFFu;
        for (int i = 0; i < kCrc32HeaderBytes; ++i) {
            crc = Crc32::UpdateByte(raw_[i], crc);
        }
        if (crc != kCrc32Residue || frameEndInHeader_) {
            Say("ReadBinaryHeaderData: bad CRC-32");
            Finish(XFER_GENERAL_ERROR);
            return;
        }
    } else {
        if (!Crc16Matches() || frameEndInHeader_) {
            Say("ReadBinaryHeaderData: bad CRC-16");
            Finish(XFER_GENERAL_ERROR);
            return;
        }
    }
    // The result is the type byte, 0 to 255, which is never negative, so it cannot be mistaken for
    // an error code.
    Finish(raw_[0]);
}
