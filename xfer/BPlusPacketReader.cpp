/*
 * Decodes the B+ byte stream one byte at a time: Feed and TimeOut both go through Step, which
 * hands the byte to the handler of the current state. Each handler either moves the state on and
 * returns kNeedMore, or reports an event through End, which puts the reader back to Idle. The
 * check register is started at the sequence digit and folded over the digit, each unmasked data
 * byte and the raw ETX. Its value is captured at ETX, before the check bytes arrive. Configure and
 * Begin set up a wait, and the fields of the last packet stay readable until the next packet
 * starts.
 */
#include "xfer/BPlusPacketReader.h"

#include <algorithm>

#include "xfer/BPlusPacket.h"

BPlusPacketReader::BPlusPacketReader(uint8_t* storage, int capacity)
    : storage_(storage), capacity_(capacity), limit_(capacity) {}

void BPlusPacketReader::Configure(int method, int limit, bool stripHighBit) {
    // An out-of-range method, such as -1, falls back to the B checksum, so that Start and Length
    // below always get a method they know.
    method_ = method >= 0 && method < kBPlusCheckMethods ? method : BPLUS_CHECKSUM;
    // A limit above the capacity is cut to it, so storage_ is never written past its end; a
    // negative limit becomes 0, and then the first data byte overflows.
    limit_ = std::clamp(limit, 0, capacity_);
    strip_ = stripHighBit;
}

void BPlusPacketReader::Begin(bool afterPacketLead) {
    // Begin leaves digit_ and length_ alone, so Digit, Data and Length still describe the last
    // packet.
    state_ = afterPacketLead ? State::kDigit : State::kIdle;
    masked_ = false;
}

BPlusPacketReader::Event BPlusPacketReader::End(Event event) {
    state_ = State::kIdle;
    masked_ = false;
    return event;
}

// Feed stops at the first event, and `used` includes the byte that caused it. For example, DLE '3'
// fed from Idle returns kDle with used 1; feeding the remaining '3' then returns kAck with used 1.
BPlusPacketReader::Event BPlusPacketReader::Feed(const uint8_t* data, size_t length, size_t& used) {
    used = 0;
    while (used < length) {
        const Event event = Step(data[used++]);
        if (event != Event::kNeedMore) {
            return event;
        }
    }
    return Event::kNeedMore;
}

BPlusPacketReader::Event BPlusPacketReader::TimeOut() { return Step(kTimeOutInput); }

BPlusPacketReader::Event BPlusPacketReader::Step(int input) {
    // A wait that ran out ends whatever was under way; where it ran out
    // tells the driver how to recover.
    if (input == kTimeOutInput) {
        switch (state_) {
            case State::kIdle: return End(Event::kQuiet);
            case State::kAfterDle: return End(Event::kQuietAfterDle);
            case State::kDigit: return End(Event::kBrokenHeader);
            default: return End(Event::kBrokenPacket);
        }
    }
    // Feed only passes bytes 0 to 255; only TimeOut passes the sentinel.
    const auto byte = static_cast<uint8_t>(input);
    switch (state_) {
        case State::kIdle: return FeedBetweenPackets(byte);
        case State::kAfterDle: return FeedAfterDle(byte);
        case State::kDigit: return FeedDigit(byte);
        case State::kData: return FeedData(byte);
        case State::kCheck: return FeedCheck(byte);
    }
    return Event::kNeedMore;
}

BPlusPacketReader::Event BPlusPacketReader::FeedBetweenPackets(uint8_t byte) {
    // Bit 7 is stripped only here and after a DLE between packets; the digit, data and check
    // handlers take bytes as they come.
    switch (strip_ ? byte & 0x7F : byte) {
        case kBPlusDle:
            state_ = State::kAfterDle;
            return Event::kDle;
        case kBPlusNak: return Event::kNak;
        case kBPlusEnq: return Event::kEnquiry;
        case kBPlusEtx: return Event::kEarlyEtx;
        default: return Event::kNeedMore;
    }
}

BPlusPacketReader::Event BPlusPacketReader::FeedAfterDle(uint8_t byte) {
    const uint8_t c = strip_ ? byte & 0x7F : byte;
    if (c >= '0' && c <= '9') {
        digit_ = c - '0';
        return End(Event::kAck);
    }
    switch (c) {
        case kBPlusPacketLead: state_ = State::kDigit; return Event::kNeedMore;
        case kBPlusWait: return End(Event::kWait);
        case kBPlusEnq: return End(Event::kEnquiry);
        // Any other byte after a DLE drops the reader back to Idle without an event.
        default: return End(Event::kNeedMore);
    }
}

BPlusPacketReader::Event BPlusPacketReader::FeedDigit(uint8_t byte) {
    if (byte == kBPlusEnq) {
        return End(Event::kEnquiry);
    }
    // The byte is not checked: a digit byte 'A' gives 17.
    digit_ = byte - '0';
    length_ = 0;
    check_.Start(method_);
    // The digit byte itself is the first byte folded into the check.
    check_.Fold(byte);
    state_ = State::kData;
    return Event::kPacketStart;
}

BPlusPacketReader::Event BPlusPacketReader::FeedData(uint8_t byte) {
    if (!masked_) {
        switch (byte) {
            // A DLE only sets masked_. The byte after it is unmasked and stored whatever it is, so
            // a masked ETX or ENQ never ends the packet.
            case kBPlusDle: masked_ = true; return Event::kNeedMore;
            case kBPlusEnq: return End(Event::kEnquiry);
            case kBPlusEtx:
                check_.Fold(byte);
                // ETX is folded in before the value is taken; the check bytes themselves are never
                // folded.
                checkValue_ = check_.Value();
                checkCount_ = 0;
                state_ = State::kCheck;
                return Event::kNeedMore;
            default: break;
        }
    }
    const uint8_t value = masked_ ? UnmaskByte(byte) : byte;
    masked_ = false;
    // Overflow is tested before the store, so length_ never passes limit_, and with limit 0 the
    // first data byte ends the packet.
    if (length_ >= limit_) {
        return End(Event::kOverflow);
    }
    storage_[length_++] = value;
    check_.Fold(value);
    return Event::kNeedMore;
}

BPlusPacketReader::Event BPlusPacketReader::FeedCheck(uint8_t byte) {
    if (!masked_) {
        if (byte == kBPlusDle) {
            masked_ = true;
            return Event::kNeedMore;
        }
        if (byte == kBPlusEnq) {
            return End(Event::kEnquiry);
        }
    }
    checkBytes_[checkCount_++] = masked_ ? UnmaskByte(byte) : byte;
    masked_ = false;
    if (checkCount_ < BPlusCheck::Length(method_)) {
        return Event::kNeedMore;
    }
    if (check_.Verify(checkBytes_)) {
        return End(Event::kPacket);
    }
    // A mismatch is named by the kind of check: kBadChecksum for the B checksum, kBadCheck for
    // every other method.
    return End(check_.Method() == BPLUS_CHECKSUM ? Event::kBadChecksum : Event::kBadCheck);
}
