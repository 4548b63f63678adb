// Byte-at-a-time CRC lookup tables, computed by the compiler from the
// generator polynomial, so that no table of magic numbers has to be trusted.
#pragma once

#include <array>
#include <cstdint>

// The table of a CRC that shifts the most significant bit first (no
// reflection): entry i is the remainder of i placed in the top byte of a
// `Bits`-wide register, run through eight shifts with `polynomial` (given
// without its top bit, e.g. 0x1021 for x^16 + x^12 + x^5 + 1).
template <typename Value, int Bits>
constexpr std::array<Value, 256> MsbFirstCrcTable(Value polynomial) {
    constexpr Value kTopBit = Value(Value(1) << (Bits - 1));
    std::array<Value, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        Value crc = Value(i << (Bits - 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & kTopBit) ? Value((crc << 1) ^ polynomial) : Value(crc << 1);
        }
        table[i] = crc;
    }
    return table;
}

// Tables for taking eight bytes a step (slicing by eight) with a CRC of
// `Bits` that shifts the most significant bit first: slice k, entry i, is the
// register after byte i went in through `table` and then k zero bytes; the
// register after eight bytes is the exclusive or of one entry per byte.
template <typename Value, int Bits>
constexpr std::array<std::array<Value, 256>, 8> MsbFirstCrcSlices(const std::array<Value, 256>& table) {
    constexpr unsigned kMask = (1u << Bits) - 1;
    std::array<std::array<Value, 256>, 8> slices{};
    slices[0] = table;
    for (int k = 1; k < 8; ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const unsigned previous = slices[k - 1][i];
            slices[k][i] = Value(((previous << 8) ^ table[(previous >> (Bits - 8)) & 0xFF]) & kMask);
        }
    }
    return slices;
}

// The table of a CRC that shifts the least significant bit first: entry i is
// i run through eight right shifts with the bit-reversed `polynomial` (e.g.
// 0x8408 for CRC-16/KERMIT, 0xEDB88320 for the CRC-32 of IEEE 802.3).
template <typename Value>
constexpr std::array<Value, 256> LsbFirstCrcTable(Value reversedPolynomial) {
    std::array<Value, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        Value crc = Value(i);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? Value((crc >> 1) ^ reversedPolynomial) : Value(crc >> 1);
        }
        table[i] = crc;
    }
    return table;
}

// Slicing-by-eight tables for a CRC that shifts the least significant bit
// first: slice k, entry i, is the register after byte i went in through
// `table` and then k zero bytes.
template <typename Value>
constexpr std::array<std::array<Value, 256>, 8> LsbFirstCrcSlices(const std::array<Value, 256>& table) {
    std::array<std::array<Value, 256>, 8> slices{};
    slices[0] = table;
    for (int k = 1; k < 8; ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const Value previous = slices[k - 1][i];
            slices[k][i] = Value((previous >> 8) ^ table[previous & 0xFF]);
        }
    }
    return slices;
}

// CRC-16/XMODEM: polynomial 0x1021, most significant bit first.
inline constexpr std::array<uint16_t, 256> kCrc16Table = MsbFirstCrcTable<uint16_t, 16>(0x1021);
inline constexpr std::array<std::array<uint16_t, 256>, 8> kCrc16Slices = MsbFirstCrcSlices<uint16_t, 16>(kCrc16Table);

// CRC-32 of IEEE 802.3: polynomial 0x04C11DB7 reflected, least significant bit first.
inline constexpr std::array<uint32_t, 256> kCrc32Table = LsbFirstCrcTable<uint32_t>(0xEDB88320u);
inline constexpr std::array<std::array<uint32_t, 256>, 8> kCrc32Slices = LsbFirstCrcSlices<uint32_t>(kCrc32Table);

// CRC-16/KERMIT: polynomial 0x1021 reflected (0x8408), least significant bit first.
inline constexpr std::array<uint16_t, 256> kCrc16ReflectedTable = LsbFirstCrcTable<uint16_t>(0x8408);
