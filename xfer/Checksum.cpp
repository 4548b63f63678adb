#include "xfer/Checksum.h"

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
    unsigned value = initial & 0xFFFF;
    for (unsigned i = 0; i < length; ++i) {
        value = UpdateByte(data[i], value);
    }
    return value;
}

unsigned Crc32::Compute(const uint8_t* data, unsigned length, unsigned initial) {
    uint32_t value = initial;
    for (unsigned i = 0; i < length; ++i) {
        value = UpdateByte(data[i], value);
    }
    return value;
}

unsigned Crc16Reflected::Compute(const uint8_t* data, unsigned length, unsigned initial) {
    unsigned value = initial & 0xFFFF;
    for (unsigned i = 0; i < length; ++i) {
        value = UpdateByte(data[i], value);
    }
    return value;
}
