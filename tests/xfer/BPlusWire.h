// B+ packets as bytes on the wire, for scripted hosts and checks of what a
// terminal sent. Written apart from the library's encoder and reader: the
// check values are computed bit by bit from their definitions.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace bplus_wire {

constexpr char ETX = 0x03;
constexpr char ENQ = 0x05;
constexpr char DLE = 0x10;
constexpr char NAK = 0x15;

// CRC-16 with polynomial 0x1021, most significant bit first, from 0xFFFF.
inline uint16_t Crc16Ccitt(const std::string& bytes) {
    uint16_t crc = 0xFFFF;
    for (unsigned char byte : bytes) {
        crc ^= static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

// CRC-16 with the reflected polynomial 0x8408, least significant bit first,
// from 0xFFFF, complemented at the end (as it is sent).
inline uint16_t Crc16X25(const std::string& bytes) {
    uint16_t crc = 0xFFFF;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
        }
    }
    return static_cast<uint16_t>(~crc);
}

// The CRC-32 of IEEE 802.3, complemented at the end (as it is sent).
inline uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return ~crc;
}

// The B checksum: double, add, each time folding a carry out of 8 bits back.
inline uint8_t BChecksum(const std::string& bytes) {
    unsigned r = 0;
    for (unsigned char byte : bytes) {
        r <<= 1;
        if (r > 255) {
            r = (r & 0xFF) + 1;
        }
        r += byte;
        if (r > 255) {
            r = (r & 0xFF) + 1;
        }
    }
    return static_cast<uint8_t>(r);
}

// Which codes a sender masks.
struct Quoting {
    std::set<unsigned char> codes = {0x03, 0x05, 0x10, 0x11, 0x13, 0x15};
    bool everything = false;  // every code of 0x00-0x1F and 0x80-0x9F

    bool Masks(unsigned char c) const {
        const bool control = c < 0x20 || (c >= 0x80 && c < 0xA0);
        return control && (everything || codes.count(c) != 0);
    }
};

inline std::string Masked(unsigned char c, const Quoting& quoting) {
    if (!quoting.Masks(c)) {
        return std::string(1, static_cast<char>(c));
    }
    return {DLE, static_cast<char>(c < 0x20 ? c + 0x40 : c - 0x20)};
}

// The check bytes of method 0 to 3 over `checked` (digit, data, ETX), in
// wire order, before masking.
inline std::string CheckBytes(const std::string& checked, int method) {
    std::string out;
    switch (method) {
        case 1: {
            const uint16_t crc = Crc16Ccitt(checked);
            out += static_cast<char>(crc >> 8);
            out += static_cast<char>(crc);
            break;
        }
        case 2: {
            const uint16_t crc = Crc16X25(checked);
            out += static_cast<char>(crc);
            out += static_cast<char>(crc >> 8);
            break;
        }
        case 3: {
            const uint32_t crc = Crc32(checked);
            for (int i = 0; i < 4; ++i) {
                out += static_cast<char>(crc >> (8 * i));
            }
            break;
        }
        default: out += static_cast<char>(BChecksum(checked)); break;
    }
    return out;
}

// A whole packet: DLE 'B', the digit, the masked data, ETX and the check.
inline std::string Packet(int sequence, const std::string& data, int method = 0, const Quoting& quoting = {}) {
    const char digit = static_cast<char>('0' + sequence);
    std::string wire = {DLE, 'B', digit};
    for (unsigned char c : data) {
        wire += Masked(c, quoting);
    }
    wire += ETX;
    for (unsigned char c : CheckBytes(std::string(1, digit) + data + ETX, method)) {
        // The B checksum is masked like data; a CRC byte only below 0x20.
        wire += method == 0 || c < 0x20 ? Masked(c, quoting) : std::string(1, static_cast<char>(c));
    }
    return wire;
}

inline std::string Ack(int sequence) { return {DLE, static_cast<char>('0' + sequence)}; }

// What a terminal put on the wire, taken apart.
struct Frame {
    enum Kind { kAck, kPacket, kByte } kind = kByte;
    int sequence = -1;     // acknowledgements and packets
    std::string data;      // packets: unmasked
    bool checkOk = false;  // packets
    char byte = 0;         // kByte: NAK, ENQ or anything else
};

inline unsigned char Unmasked(unsigned char b) { return static_cast<unsigned char>((b >= 0x60 ? b + 0x80 : b) & 0x9F); }

// Takes the next whole frame from the front of `pending`, reading check
// bytes of `method`. Empty while a frame is incomplete.
inline std::optional<Frame> TakeFrame(std::string& pending, int method = 0) {
    if (pending.empty()) {
        return std::nullopt;
    }
    Frame frame;
    if (pending[0] != DLE) {
        frame.byte = pending[0];
        pending.erase(0, 1);
        return frame;
    }
    if (pending.size() < 2) {
        return std::nullopt;
    }
    if (pending[1] != 'B') {
        frame.kind = Frame::kAck;
        frame.sequence = pending[1] - '0';
        pending.erase(0, 2);
        return frame;
    }
    if (pending.size() < 3) {
        return std::nullopt;
    }
    frame.kind = Frame::kPacket;
    frame.sequence = pending[2] - '0';
    size_t at = 3;
    // One byte of the packet, unmasked; false when the packet is incomplete.
    auto next = [&](unsigned char& value, bool& raw) {
        if (at >= pending.size()) {
            return false;
        }
        raw = pending[at] != DLE;
        if (!raw) {
            if (at + 1 >= pending.size()) {
                return false;
            }
            value = Unmasked(static_cast<unsigned char>(pending[at + 1]));
            at += 2;
        } else {
            value = static_cast<unsigned char>(pending[at++]);
        }
        return true;
    };
    unsigned char value = 0;
    bool raw = false;
    for (;;) {
        if (!next(value, raw)) {
            return std::nullopt;
        }
        if (raw && value == static_cast<unsigned char>(ETX)) {
            break;
        }
        frame.data += static_cast<char>(value);
    }
    const int checkLength = method == 3 ? 4 : method == 0 ? 1 : 2;
    std::string check;
    for (int i = 0; i < checkLength; ++i) {
        if (!next(value, raw)) {
            return std::nullopt;
        }
        check += static_cast<char>(value);
    }
    frame.checkOk = check == CheckBytes(pending.substr(2, 1) + frame.data + ETX, method);
    pending.erase(0, at);
    return frame;
}

}  // namespace bplus_wire
