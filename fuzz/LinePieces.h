// The input format the Zmodem reader targets share: line bytes in pieces,
// each a length byte (its low 7 bits; bit 7 set: a time-out follows the
// piece) and that many bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct LinePiece {
    const uint8_t* bytes;
    size_t length;
    bool timeoutAfter;
};

inline std::vector<LinePiece> SplitLinePieces(const uint8_t* data, size_t size) {
    std::vector<LinePiece> pieces;
    size_t at = 0;
    while (at < size) {
        const size_t wanted = data[at] & 0x7F;
        const bool timeoutAfter = (data[at] & 0x80) != 0;
        ++at;
        const size_t length = at + wanted < size ? wanted : size - at;
        pieces.push_back({data + at, length, timeoutAfter});
        at += length;
    }
    return pieces;
}
