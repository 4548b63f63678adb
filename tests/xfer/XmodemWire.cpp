/*
 * Builds and takes apart XMODEM frames as raw bytes, so a test can script a peer without the
 * transfer code under test. Block pads the data and appends a CRC-16 (high byte first) or an 8-bit
 * checksum. TakeFrame consumes one frame from a receive buffer and checks it by rebuilding it with
 * Block, so both sides share one framing. Padded predicts what a receiver stores, and Pattern
 * gives seeded content.
 */
#include "XmodemWire.h"

#include "xfer/Checksum.h"

namespace xmodem_wire {

std::string CancelSequence() { return std::string(10, CAN) + std::string(10, BS); }

std::string Block(int seq, const std::string& data, int size, bool crc) {
    std::string padded = data;
    // Longer data is cut to `size` and shorter data is NUL-filled, so "abc" with size 128 becomes
    // 3 bytes and 125 NULs.
    padded.resize(static_cast<size_t>(size), '\0');
    std::string block;
    // Any size other than 128 gets STX.
    block += size == 128 ? SOH : STX;
    block += static_cast<char>(seq);
    block += static_cast<char>(255 - seq);
    block += padded;
    const auto* bytes = reinterpret_cast<const uint8_t*>(padded.data());
    if (crc) {
        // The check covers only the padded data, not the three header bytes.
        const unsigned value = Crc16().Compute(bytes, static_cast<unsigned>(size), 0);
        block += static_cast<char>(value >> 8);
        block += static_cast<char>(value);
    } else {
        block += static_cast<char>(Checksum8().Compute(bytes, static_cast<unsigned>(size), 0));
    }
    return block;
}

std::optional<Frame> TakeFrame(std::string& pending, bool crc) {
    if (pending.empty()) {
        return std::nullopt;
    }
    Frame frame;
    frame.start = pending[0];
    // Any other byte, such as EOT or CAN, is consumed as a one-byte frame with seq -1.
    if (frame.start != SOH && frame.start != STX) {
        pending.erase(0, 1);
        return frame;
    }
    const size_t size = frame.start == SOH ? 128 : 1024;
    // 3 + 128 + 2 = 133 bytes for a CRC block, 132 with a checksum, and 1029 for a 1024-byte CRC
    // block.
    const size_t total = 3 + size + (crc ? 2 : 1);
    // An incomplete block stays in `pending` for a later call.
    if (pending.size() < total) {
        return std::nullopt;
    }
    frame.seq = static_cast<uint8_t>(pending[1]);
    frame.data = pending.substr(3, size);
    // Rebuilding the frame catches a bad check byte or complement; the frame is still consumed.
    frame.checkOk = pending.substr(0, total) == Block(frame.seq, frame.data, static_cast<int>(size), crc) &&
                    static_cast<uint8_t>(pending[2]) == 255 - frame.seq;
    pending.erase(0, total);
    return frame;
}

std::string Padded(const std::string& content, bool longBlocks) {
    std::string padded;
    size_t offset = 0;
    while (offset < content.size()) {
        const size_t left = content.size() - offset;
        // For example, 896 bytes left with longBlocks become seven 128-byte blocks, while 897 take
        // one 1024-byte block.
        const size_t size = longBlocks && left > 896 ? 1024 : 128;
        std::string block = content.substr(offset, size);
        block.resize(size, '\0');
        padded += block;
        offset += std::min(size, left);
    }
    return padded;
}

std::string Pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // Each byte is bits 16 to 23 of the next state.
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

}  // namespace xmodem_wire
