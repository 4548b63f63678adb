// The check value that the system's boot loader and loader program put on
// the images they take: the standard CRC-32 (reflected 0xEDB88320, initial
// and final inversion), so that any CRC-32 tool can verify a sample file.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 of `length` bytes at `data` (which may be null when length is 0).
uint32_t ImageChecksum(const uint8_t* data, size_t length);

// Little-endian 32-bit values, the byte order of the image headers.
inline void PutLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

inline uint32_t GetLe32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}
