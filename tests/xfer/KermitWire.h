// Kermit packets as bytes on the wire, for scripted peers and for checking
// what our side sent: written from the protocol's description, apart from
// the code under test.
#pragma once

#include <optional>
#include <string>

namespace kermit_wire {

constexpr char SOH = 0x01;
constexpr char CR = 0x0D;

inline char ToChar(int n) { return static_cast<char>(n + 32); }

// The type-1 block check of LEN, SEQ, TYPE and data.
inline int Check(const std::string& fromLen) {
    int sum = 0;
    for (char c : fromLen) {
        sum += static_cast<unsigned char>(c);
    }
    return (sum + ((sum & 192) / 64)) & 63;
}

// A whole packet: SOH, LEN, SEQ, TYPE, data, CHECK, CR.
inline std::string Packet(int seq, char type, const std::string& data = "") {
    std::string body;
    body += ToChar(static_cast<int>(data.size()) + 3);
    body += ToChar(seq % 64);
    body += type;
    body += data;
    return SOH + body + ToChar(Check(body)) + CR;
}

struct Frame {
    int seq = -1;
    char type = 0;
    std::string data;
    bool checkOk = false;
};

// Takes the next whole packet from `pending` (anything before its SOH and
// the line end after it are dropped). Empty while no whole packet is there.
inline std::optional<Frame> TakePacket(std::string& pending) {
    const size_t start = pending.find(SOH);
    if (start == std::string::npos) {
        pending.clear();
        return std::nullopt;
    }
    pending.erase(0, start);
    if (pending.size() < 2) {
        return std::nullopt;
    }
    const size_t length = static_cast<unsigned char>(pending[1]) - 32;
    if (pending.size() < 2 + length) {
        return std::nullopt;
    }
    Frame frame;
    frame.seq = pending[2] - 32;
    frame.type = pending[3];
    frame.data = pending.substr(4, length - 3);
    frame.checkOk = pending[1 + length] == ToChar(Check(pending.substr(1, length)));
    pending.erase(0, 2 + length);
    if (!pending.empty() && pending[0] == CR) {
        pending.erase(0, 1);
    }
    return frame;
}

// The bytes a data field stands for: '#' quotes (a character whose low
// seven bits are 63 to 95 is XORed with 64), `qbin` (0: none) sets bit 7,
// `rept` (0: none) is followed by a count and the element to repeat.
inline std::string Decode(const std::string& field, char qbin = 0, char rept = 0) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        int count = 1;
        if (rept != 0 && field[i] == rept) {
            count = field[++i] - 32;
            ++i;
        }
        int high = 0;
        if (qbin != 0 && field[i] == qbin) {
            high = 128;
            ++i;
        }
        int c = static_cast<unsigned char>(field[i]);
        if (c == '#') {
            c = static_cast<unsigned char>(field[++i]);
            if ((c & 127) >= 63 && (c & 127) <= 95) {
                c ^= 64;
            }
        }
        out.append(static_cast<size_t>(count), static_cast<char>(c | high));
    }
    return out;
}

// `bytes` as data fields of at most `room` characters, one element per
// byte: control characters and '#' quoted with '#', bit 7 sent as it is.
inline std::string EncodeOne(unsigned char c) {
    const int low = c & 127;
    if (low < 32 || low == 127) {
        return std::string{'#', static_cast<char>(c ^ 64)};
    }
    if (low == '#') {
        return std::string{'#', static_cast<char>(c)};
    }
    return std::string(1, static_cast<char>(c));
}

}  // namespace kermit_wire
