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
    return RunCrc<Crc16>(data, length, initial & 0xFFFF);
}

unsigned Crc32::Compute(const uint8_t* data, unsigned length, unsigned initial) {
    return RunCrc<Crc32>(data, length, initial);
}

unsigned Crc16Reflected::Compute(const uint8_t* data, unsigned length, unsigned initial) {
    return RunCrc<Crc16Reflected>(data, length, initial & 0xFFFF);
}
