// The check calculators of the transfer protocols: two additive checksums and
// three table-driven CRCs, as one class family. A protocol holds the one in use
// behind a Checksum8 pointer and may swap it (XMODEM falls back from Crc16 to
// Checksum8 when the far end asks for checksums); the byte-stream protocols
// call the CRCs' non-virtual UpdateByte while they decode.
//
// The additive checksums keep their running sum in the object, so one
// calculator must not serve two transfers at the same time. Nothing allocates.
#pragma once

#include <cstdint>

#include "xfer/CrcTable.h"

// The 8-bit additive checksum, and the base of the family.
class Checksum8 {
public:
    Checksum8() = default;
    virtual ~Checksum8() = default;

    // The check over `length` bytes at `data` (which may be null when `length`
    // is 0). Checksum8: the sum of the bytes modulo 256; `initial` is ignored.
    // The CRCs start from `initial` (see each class).
    virtual unsigned Compute(const uint8_t* data, unsigned length, unsigned initial);

    // Width of the check in bits: 8, 16 or 32.
    int Width() const { return width; }

protected:
    explicit Checksum8(int bits) : width(bits) {}

    uint32_t accumulator = 0;  // running sum of the additive checksums; reset by every Compute
    int width = 8;
};

// The 16-bit additive checksum: the sum of the bytes (0 to 255 each) modulo
// 65536; `initial` is ignored. No protocol creates it.
class Checksum16 : public Checksum8 {
public:
    Checksum16() : Checksum8(16) {}
    unsigned Compute(const uint8_t* data, unsigned length, unsigned initial) override;
};

// CRC-16/XMODEM: polynomial 0x1021, most significant bit first, no reflection
// and no final XOR. Compute with `initial` 0 gives the XMODEM block trailer
// (sent high byte first); the result is 0 to 65535.
class Crc16 : public Checksum8 {
public:
    Crc16() : Checksum8(16) {}
    unsigned Compute(const uint8_t* data, unsigned length, unsigned initial) override;

    // One step of Compute: the running value after `byte`, cut to 16 bits.
    static unsigned UpdateByte(uint8_t byte, unsigned value) {
        return ((value << 8) ^ kCrc16Table[((value >> 8) ^ byte) & 0xFF]) & 0xFFFF;
    }
};

// CRC-32 of IEEE 802.3, least significant bit first, without built-in
// inversions: the standard CRC-32 of a buffer is ~Compute(data, length,
// 0xFFFFFFFF). Running UpdateByte from 0xFFFFFFFF over data followed by its
// four transmitted CRC bytes (the inverted value, low byte first) leaves
// kCrc32Residue when they agree.
class Crc32 : public Checksum8 {
public:
    Crc32() : Checksum8(32) {}
    unsigned Compute(const uint8_t* data, unsigned length, unsigned initial) override;

    // One step of Compute: the full 32-bit running value after `byte`.
    static uint32_t UpdateByte(uint8_t byte, uint32_t value) {
        return (value >> 8) ^ kCrc32Table[(value ^ byte) & 0xFF];
    }
};

// What a receiver's Crc32 running value holds after data and a matching CRC.
inline constexpr uint32_t kCrc32Residue = 0xDEBB20E3u;

// CRC-16/KERMIT: polynomial 0x1021 bit-reversed (0x8408), least significant
// bit first, no final XOR. Compute starts from the low 16 bits of `initial`;
// the result is 0 to 65535.
class Crc16Reflected : public Checksum8 {
public:
    Crc16Reflected() : Checksum8(16) {}
    unsigned Compute(const uint8_t* data, unsigned length, unsigned initial) override;

    // One step of Compute: the running value after `byte`, 16 bits.
    static unsigned UpdateByte(uint8_t byte, unsigned value) {
        value &= 0xFFFF;
        return (value >> 8) ^ kCrc16ReflectedTable[(value ^ byte) & 0xFF];
    }
};
