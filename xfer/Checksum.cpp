#include "xfer/Checksum.h"

namespace {

// The running value of `Crc` after every byte of the buffer, from `value`.
template <typename Crc>
unsigned RunCrc(const uint8_t* data, unsigned length, uint32_t value) {
    for (unsigned i = 0; i < length; ++i) {
        value = Crc::UpdateByte(data[i], value);
    }
    return value;
}

}  // namespace

unsigned Checksum8::Compute(const uint8_t* data, unsigned length, unsigned) {
    accumulator = 0;
    for (unsigned i = 0; i < length; ++i) {
        accumulator = (accumulator + data[i]) & 0xFF;
    }
    return accumulator;
}

unsigned Checksum16::Compute(const uint8_t* data, unsigned length, unsigned) {
    accumulator = 0;
    for (unsigned i = 0; i < length; ++i) {
        accumulator = (accumulator + data[i]) & 0xFFFF;
    }
    return accumulator;
}

unsigned Crc16::Compute(const uint8_t* data, unsigned length, unsigned initial) {
    // Every XMODEM block goes through here: eight bytes a step, as eight
    // independent lookups instead of a chain of eight.
    const auto& t = kCrc16Slices;
    unsigned value = initial & 0xFFFF;
    for (; length >= 8; data += 8, length -= 8) {
        value = t[7][(value >> 8) ^ data[0]] ^ t[6][(value & 0xFF) ^ data[1]] ^ t[5][data[2]] ^ t[4][data[3]] ^
                t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    return RunCrc<Crc16>(data, length, value);
}

unsigned Crc32::Compute(const uint8_t* data, unsigned length, unsigned initial) {
    // Every Zmodem subpacket goes through here, both ways: eight bytes a
    // step, as for the CRC-16, the register taking the first four.
    const auto& t = kCrc32Slices;
    uint32_t value = initial;
    for (; length >= 8; data += 8, length -= 8) {
        const uint32_t low = value ^ (uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                                      uint32_t{data[3]} << 24);
        value = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
                t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    return RunCrc<Crc32>(data, length, value);
}

unsigned Crc16Reflected::Compute(const uint8_t* data, unsigned length, unsigned initial) {
    return RunCrc<Crc16Reflected>(data, length, initial & 0xFFFF);
}
