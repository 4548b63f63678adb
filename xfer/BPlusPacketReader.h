// The reading side of the B+ wire as a resumable decoder: fed bytes in any
// pieces, or told that a wait ran out, it tells what the bytes so far amount
// to (an acknowledgement, a request, a whole packet with a good or a bad
// check, a packet that broke off) and keeps its place between calls, so that
// input split at any byte gives the same events. It neither reads, writes
// nor looks at a clock: the transfer (or the simulated host) that drives it
// answers each event.
//
// States:
//   Idle         between packets: DLE, NAK, ENQ and a stray ETX mean
//                something, any other byte is passed over
//   AfterDle     a DLE came between packets: a digit acknowledges, 'B'
//                starts a packet, ';' asks to wait, ENQ asks for the last
//                acknowledgement
//   Digit        DLE 'B' came: the next byte is the sequence digit
//   Data         data bytes until a raw ETX; DLE masks the byte after it
//   Check        the check bytes after ETX, masked like data
// A raw ENQ inside a packet abandons it. Every event that ends a packet, and
// every time-out, leaves the reader Idle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xfer/BPlusCheck.h"

class BPlusPacketReader {
public:
    enum class State { kIdle, kAfterDle, kDigit, kData, kCheck };

    enum class Event {
        kNeedMore,       // nothing to act on yet: feed more bytes
        kDle,            // a DLE between packets
        kAck,            // DLE and a digit: Digit() is acknowledged
        kWait,           // DLE ';': the other side asks for patience
        kNak,            // NAK between packets: resend
        kEnquiry,        // ENQ between packets or after DLE, or raw inside a packet
        kEarlyEtx,       // ETX between packets
        kPacketStart,    // the sequence digit after DLE 'B' arrived
        kPacket,         // a whole packet with a good check: Digit(), Data(), Length()
        kBadCheck,       // a whole packet whose CRC does not match
        kBadChecksum,    // a whole packet whose B checksum does not match
        kOverflow,       // more data bytes than the limit
        kQuiet,          // time-out between packets
        kQuietAfterDle,  // time-out after a DLE between packets
        kBrokenHeader,   // time-out after DLE 'B'
        kBrokenPacket,   // time-out inside the data or the check bytes
    };

    // Data bytes go to `storage`, which holds `capacity` bytes and must
    // outlive the reader.
    BPlusPacketReader(uint8_t* storage, int capacity);

    // The check method of the packets to come (a BPlusCheckMethod), the most
    // data bytes a packet may carry (at most the capacity), and whether bit
    // 7 of bytes between packets is ignored (lines with 7 data bits and a
    // parity bit).
    void Configure(int method, int limit, bool stripHighBit);

    // Starts over between packets, or right after a DLE 'B' that the caller
    // has already read.
    void Begin(bool afterPacketLead);

    // Decodes bytes from `data` (`length` of them) until an event other than
    // kNeedMore or the end of the bytes. `used` tells how many were taken;
    // the rest belong to what follows the event.
    Event Feed(const uint8_t* data, size_t length, size_t& used);
    // No byte came within the caller's time-out.
    Event TimeOut();

    State GetState() const { return state_; }
    bool BetweenPackets() const { return state_ == State::kIdle; }

    // The digit of the last acknowledgement or packet: the byte minus '0'
    // (outside 0 to 9 for a packet whose digit byte was not a digit).
    int Digit() const { return digit_; }
    // The data of the last packet.
    const uint8_t* Data() const { return storage_; }
    int Length() const { return length_; }
    // The check register of the last packet over its digit, data and ETX.
    uint32_t CheckValue() const { return checkValue_; }

private:
    // Input to Step: a byte 0 to 255, or kTimeOutInput.
    static constexpr int kTimeOutInput = -1;

    Event Step(int input);
    Event FeedBetweenPackets(uint8_t byte);
    Event FeedAfterDle(uint8_t byte);
    Event FeedDigit(uint8_t byte);
    Event FeedData(uint8_t byte);
    Event FeedCheck(uint8_t byte);
    // Leaves the reader Idle and reports `event`.
    Event End(Event event);

    uint8_t* storage_;
    int capacity_;
    int limit_;
    bool strip_ = false;
    State state_ = State::kIdle;
    bool masked_ = false;  // the last byte inside the packet was a masking DLE
    BPlusCheck check_;
    int method_ = BPLUS_CHECKSUM;
    int digit_ = 0;
    int length_ = 0;
    uint32_t checkValue_ = 0;
    uint8_t checkBytes_[kBPlusMaxCheckBytes] = {};
    int checkCount_ = 0;
};
