// XMODEM blocks as bytes on the wire, for scripted peers and interop tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "xfer/Checksum.h"

namespace xmodem_wire {

constexpr char SOH = 0x01;
constexpr char STX = 0x02;
constexpr char EOT = 0x04;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char CAN = 0x18;
constexpr char BS = 0x08;

// The 20-byte cancel sequence: ten CAN, ten BS.
inline std::string CancelSequence() { return std::string(10, CAN) + std::string(10, BS); }

// A block with sequence byte `seq` carrying `data` padded with NUL to
// `size` (128 or 1024), ending in a CRC-16 or, with `crc` false, a checksum.
inline std::string Block(int seq, const std::string& data, int size = 128, bool crc = true) {
    std::string padded = data;
    padded.resize(static_cast<size_t>(size), '\0');
    std::string block;
    block += size == 128 ? SOH : STX;
    block += static_cast<char>(seq);
    block += static_cast<char>(255 - seq);
    block += padded;
    const auto* bytes = reinterpret_cast<const uint8_t*>(padded.data());
    if (crc) {
        const unsigned value = Crc16().Compute(bytes, static_cast<unsigned>(size), 0);
        block += static_cast<char>(value >> 8);
        block += static_cast<char>(value);
    } else {
        block += static_cast<char>(Checksum8().Compute(bytes, static_cast<unsigned>(size), 0));
    }
    return block;
}

// What a sender put on the wire, taken apart.
struct Frame {
    char start = 0;     // SOH, STX, or any other single byte (EOT, CAN)
    int seq = -1;       // block frames only
    std::string data;   // 128 or 1024 bytes
    bool checkOk = false;
};

// Takes the next whole frame from the front of `pending`: a block, or any
// single byte that does not start one. Empty while a block is incomplete.
inline std::optional<Frame> TakeFrame(std::string& pending, bool crc = true) {
    if (pending.empty()) {
        return std::nullopt;
    }
    Frame frame;
    frame.start = pending[0];
    if (frame.start != SOH && frame.start != STX) {
        pending.erase(0, 1);
        return frame;
    }
    const size_t size = frame.start == SOH ? 128 : 1024;
    const size_t total = 3 + size + (crc ? 2 : 1);
    if (pending.size() < total) {
        return std::nullopt;
    }
    frame.seq = static_cast<uint8_t>(pending[1]);
    frame.data = pending.substr(3, size);
    frame.checkOk = pending.compare(0, total, Block(frame.seq, frame.data, static_cast<int>(size), crc)) == 0;
    pending.erase(0, total);
    return frame;
}

// What `content` turns into on the receiving side of a transfer by our
// sender: padded with NUL to whole blocks, 1024-byte blocks while more than
// 896 bytes remain when `longBlocks` is set.
inline std::string Padded(const std::string& content, bool longBlocks) {
    std::string padded;
    size_t offset = 0;
    while (offset < content.size()) {
        const size_t left = content.size() - offset;
        const size_t size = longBlocks && left > 896 ? 1024 : 128;
        std::string block = content.substr(offset, size);
        block.resize(size, '\0');
        padded += block;
        offset += std::min(size, left);
    }
    return padded;
}

// `size` bytes of a pseudo-random pattern that differs with `seed`.
inline std::string Pattern(size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

}  // namespace xmodem_wire
