// Reads one Zmodem data subpacket as a resumable decoder: the ZDLE-escaped
// data into a caller's buffer, the frame-end marker, and the CRC that
// follows it (CRC-32 after a 'C' header, CRC-16 otherwise). Fed bytes in any
// pieces, or a time-out, it gives the same result. Like the header reader it
// never touches a line: the caller waits up to TimeoutMs() for each byte.
//
// Five CANs in a row (a ZDLE and four more) cancel the transfer. XON and
// XOFF that arrive plain (with or without bit 7) are flow control and are
// passed over: a sender escapes them when they are data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class ZmodemSubpacketReader {
public:
    using Log = std::function<void(const char* text)>;

    explicit ZmodemSubpacketReader(Log log = {});

    // Begins a subpacket whose data goes to `buffer`, which holds `capacity`
    // bytes; `crc32` chooses the check.
    void Start(uint8_t* buffer, int capacity, bool crc32);

    bool Done() const { return state_ == State::kDone; }

    // Feeds bytes until the subpacket ends or they run out; returns how many
    // were taken.
    size_t Feed(const uint8_t* data, size_t length);
    // No byte arrived within TimeoutMs().
    void Timeout();
    uint32_t TimeoutMs() const { return 2500; }

    // The marker that ended a good subpacket (ZCRCE, ZCRCG, ZCRCQ or ZCRCW),
    // or why it failed: XFER_GENERAL_ERROR (bad CRC), LINK_BUFFER_FULL (more
    // data than the buffer holds), LINK_TIMEOUT or XFER_REMOTE_CANCEL.
    int Result() const { return result_; }
    // Data bytes stored.
    int Length() const { return length_; }
    bool Cancelled() const { return cancelled_; }

private:
    enum class State { kData, kEscape, kCheck, kDone };

    void Finish(int result);
    // A data or check value (0x100 plus a letter for a frame end).
    void TakeValue(int value);
    void CheckCrc();

    Log log_;
    State state_ = State::kDone;
    uint8_t* buffer_ = nullptr;
    int capacity_ = 0;
    bool crc32_ = true;
    int length_ = 0;
    int result_ = 0;
    bool cancelled_ = false;
    int canCount_ = 0;
    bool inCheck_ = false;  // the marker has come; the values are CRC bytes
    uint8_t marker_ = 0;
    uint8_t check_[4] = {};
    int checkCount_ = 0;
    bool frameEndInCheck_ = false;
};
