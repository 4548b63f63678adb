// XMODEM blocks as bytes on the wire, for scripted peers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace xmodem_wire {

constexpr char SOH = 0x01;
constexpr char STX = 0x02;
constexpr char EOT = 0x04;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char CAN = 0x18;
constexpr char BS = 0x08;

// The 20-byte cancel sequence: ten CAN, ten BS.
std::string CancelSequence();

// A block with sequence byte `seq` carrying `data` padded with NUL to
// `size` (128 or 1024), ending in a CRC-16 or, with `crc` false, a checksum.
std::string Block(int seq, const std::string& data, int size = 128, bool crc = true);

// What a sender put on the wire, taken apart.
struct Frame {
    char start = 0;     // SOH, STX or EOT
    int seq = -1;       // block frames only
    std::string data;   // 128 or 1024 bytes
    bool checkOk = false;
};

// Takes the next whole frame from the front of `pending` (skipping nothing:
// `pending` must start with SOH, STX or EOT). Empty while the frame is
// still incomplete.
std::optional<Frame> TakeFrame(std::string& pending, bool crc = true);

// The file content that `content` turns into on the receiving side of an
// XMODEM transfer: padded with NUL to whole blocks, 1024-byte blocks while
// more than 896 bytes remain when `longBlocks` is set.
std::string Padded(const std::string& content, bool longBlocks);

// `size` bytes that differ from block to block.
std::string Pattern(size_t size, unsigned seed = 1);

}  // namespace xmodem_wire
