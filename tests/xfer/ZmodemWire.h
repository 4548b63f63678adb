// Zmodem frames as bytes on the wire, for scripted peers and tests: a wire
// oracle written apart from the code under test. It builds headers and
// subpackets as a peer would send them, and takes apart what a sender or
// receiver put on the wire.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "xfer/Checksum.h"

namespace zmodem_wire {

constexpr char ZPAD = '*';
constexpr char ZDLE = 0x18;
constexpr char XON = 0x11;

enum Type : int {
    ZRQINIT = 0, ZRINIT = 1, ZSINIT = 2, ZACK = 3, ZFILE = 4, ZSKIP = 5, ZNAK = 6,
    ZABORT = 7, ZFIN = 8, ZRPOS = 9, ZDATA = 10, ZEOF = 11, ZFERR = 12,
};

constexpr char ZCRCE = 'h';
constexpr char ZCRCG = 'i';
constexpr char ZCRCQ = 'j';
constexpr char ZCRCW = 'k';

// Four header data bytes as a value: byte 0 lowest (positions; flags are
// ZF3..ZF0 in bytes 0..3, so ZF0 is the top byte).
inline std::string Data(uint32_t value) {
    std::string data;
    for (int i = 0; i < 4; ++i) {
        data += static_cast<char>(value >> (8 * i));
    }
    return data;
}

inline uint32_t Value(const std::string& data) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<uint8_t>(data[static_cast<size_t>(i)]);
    }
    return value;
}

inline unsigned Crc16Of(const std::string& bytes) {
    return Crc16().Compute(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<unsigned>(bytes.size()), 0);
}

// The standard CRC-32 (inverted at both ends).
inline uint32_t Crc32Of(const std::string& bytes) {
    return ~Crc32().Compute(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                            0xFFFFFFFFu);
}

// Escapes what a Zmodem sender must: CR, DLE, XON, XOFF, CAN, each also with
// bit 7 set.
inline std::string Escape(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        const uint8_t b = static_cast<uint8_t>(c);
        switch (b & 0x7F) {
            case 0x0D:
            case 0x10:
            case 0x11:
            case 0x13:
            case 0x18:
                out += ZDLE;
                out += static_cast<char>(b ^ 0x40);
                break;
            default: out += c;
        }
    }
    return out;
}

inline std::string HexHeader(int type, uint32_t data = 0, bool upperCase = false) {
    const std::string raw = std::string(1, static_cast<char>(type)) + Data(data);
    char text[32];
    std::string out = "**\x18" "B";
    for (char c : raw) {
        std::snprintf(text, sizeof text, upperCase ? "%02X" : "%02x", static_cast<uint8_t>(c));
        out += text;
    }
    std::snprintf(text, sizeof text, upperCase ? "%04X" : "%04x", Crc16Of(raw));
    out += text;
    out += "\r\n";
    if (type != ZFIN && type != ZACK) {
        out += XON;
    }
    return out;
}

inline std::string BinaryHeader(int type, uint32_t data, bool crc32) {
    const std::string raw = std::string(1, static_cast<char>(type)) + Data(data);
    std::string check;
    if (crc32) {
        check = Data(Crc32Of(raw));
    } else {
        const unsigned crc = Crc16Of(raw);
        check = {static_cast<char>(crc >> 8), static_cast<char>(crc)};
    }
    return std::string("*\x18") + (crc32 ? 'C' : 'A') + Escape(raw + check);
}

inline std::string Subpacket(const std::string& data, char marker, bool crc32) {
    std::string check;
    if (crc32) {
        check = Data(Crc32Of(data + marker));
    } else {
        const unsigned crc = Crc16Of(data + marker);
        check = {static_cast<char>(crc >> 8), static_cast<char>(crc)};
    }
    return Escape(data) + ZDLE + marker + Escape(check) + (marker == ZCRCW ? std::string(1, XON) : "");
}

// One thing taken off the wire.
struct Item {
    enum class Kind { kHeader, kSubpacket, kByte };
    Kind kind = Kind::kByte;
    char format = 0;       // header: 'A', 'B' or 'C'
    int type = -1;         // header: frame type
    uint32_t value = 0;    // header: data as a value
    std::string data;      // subpacket: the data
    char marker = 0;       // subpacket: ZCRCE .. ZCRCW
    bool crcOk = false;    // header or subpacket: the check matched
    char byte = 0;         // a byte outside any frame (line ends, XON, "OO", cancel)
};

// Takes apart a Zmodem byte stream as it arrives: headers, the subpackets
// that follow ZDATA, ZFILE and ZSINIT headers (up to a ZCRCE or ZCRCW), and
// single bytes elsewhere.
class WireReader {
public:
    // The next complete item at the front of `pending` (taken off it, and
    // its bytes as they were into `raw` when given), or nothing while the
    // item is incomplete.
    std::optional<Item> Take(std::string& pending, std::string* raw = nullptr) {
        const std::string before = raw != nullptr ? pending.substr(0, kLongestItem) : std::string();
        const size_t size = pending.size();
        std::optional<Item> item = TakeItem(pending);
        if (item && raw != nullptr) {
            *raw = before.substr(0, size - pending.size());
        }
        return item;
    }

private:
    // Longer than any header or escaped subpacket.
    static constexpr size_t kLongestItem = 4096;

    std::optional<Item> TakeItem(std::string& pending) {
        if (pending.empty()) {
            return std::nullopt;
        }
        // A header in the midst of a frame: the sender broke the frame off
        // (ZDLE never precedes 'A', 'B' or 'C' in a subpacket).
        if (inData_ && (pending.rfind("*\x18" "A", 0) == 0 || pending.rfind("*\x18" "C", 0) == 0 ||
                        pending.rfind("**\x18" "B", 0) == 0)) {
            inData_ = false;
        }
        return inData_ ? TakeSubpacket(pending) : TakeHeaderOrByte(pending);
    }

    // Undoes escapes from `from`: one value (0x100 | marker for a frame end)
    // and where the next starts, or nothing when the bytes run out.
    static std::optional<std::pair<int, size_t>> Unescaped(const std::string& s, size_t from) {
        if (from >= s.size()) {
            return std::nullopt;
        }
        const uint8_t b = static_cast<uint8_t>(s[from]);
        if (b != 0x18) {
            return std::make_pair(int{b}, from + 1);
        }
        if (from + 1 >= s.size()) {
            return std::nullopt;
        }
        const uint8_t e = static_cast<uint8_t>(s[from + 1]);
        if (e >= 'h' && e <= 'k') {
            return std::make_pair(0x100 | e, from + 2);
        }
        if (e == 'l') return std::make_pair(0x7F, from + 2);
        if (e == 'm') return std::make_pair(0xFF, from + 2);
        return std::make_pair(int{static_cast<uint8_t>(e ^ 0x40)}, from + 2);
    }

    std::optional<Item> TakeHeaderOrByte(std::string& pending) {
        Item item;
        const size_t pads = pending.compare(0, 2, "**") == 0 ? 2 : pending[0] == '*' ? 1 : 0;
        if (pads == 0 || pending.size() < pads + 2 || pending[pads] != ZDLE) {
            if (pads > 0 && pending.size() < pads + 2) {
                return std::nullopt;
            }
            item.byte = pending[0];
            pending.erase(0, 1);
            return item;
        }
        item.kind = Item::Kind::kHeader;
        item.format = pending[pads + 1];
        size_t at = pads + 2;
        std::string raw;
        if (item.format == 'B') {
            if (pending.size() < at + 14) {
                return std::nullopt;
            }
            for (int i = 0; i < 7; ++i) {
                raw += static_cast<char>(std::stoi(pending.substr(at + 2 * static_cast<size_t>(i), 2), nullptr, 16));
            }
            at += 14;
            item.crcOk = Crc16Of(raw) == 0;
        } else {
            const size_t wanted = item.format == 'C' ? 9 : 7;
            while (raw.size() < wanted) {
                const auto next = Unescaped(pending, at);
                if (!next) {
                    return std::nullopt;
                }
                raw += static_cast<char>(next->first);
                at = next->second;
            }
            item.crcOk = item.format == 'C' ? Crc32Of(raw.substr(0, 5)) == Value(raw.substr(5, 4))
                                            : Crc16Of(raw) == 0;
        }
        item.type = static_cast<uint8_t>(raw[0]);
        item.value = Value(raw.substr(1, 4));
        pending.erase(0, at);
        inData_ = item.type == ZDATA || item.type == ZFILE || item.type == ZSINIT;
        crc32_ = item.format == 'C';
        return item;
    }

    std::optional<Item> TakeSubpacket(std::string& pending) {
        Item item;
        item.kind = Item::Kind::kSubpacket;
        size_t at = 0;
        for (;;) {
            const auto next = Unescaped(pending, at);
            if (!next) {
                return std::nullopt;
            }
            at = next->second;
            if (next->first >= 0x100) {
                item.marker = static_cast<char>(next->first & 0xFF);
                break;
            }
            item.data += static_cast<char>(next->first);
        }
        std::string check;
        while (check.size() < (crc32_ ? 4u : 2u)) {
            const auto next = Unescaped(pending, at);
            if (!next) {
                return std::nullopt;
            }
            check += static_cast<char>(next->first);
            at = next->second;
        }
        if (crc32_) {
            item.crcOk = Crc32Of(item.data + item.marker) == Value(check);
        } else {
            const unsigned crc = Crc16Of(item.data + item.marker);
            item.crcOk = check == std::string{static_cast<char>(crc >> 8), static_cast<char>(crc)};
        }
        pending.erase(0, at);
        inData_ = item.marker == ZCRCG || item.marker == ZCRCQ;
        return item;
    }

    bool inData_ = false;
    bool crc32_ = true;
};

}  // namespace zmodem_wire
