/*
 * Flips bits in passing bytes, then hands them to the inner device. Read damages bytes after the
 * inner read returns; Write and TransmitImmediate damage them before forwarding. All three draw
 * from one generator under one mutex, so a given seed and call order always damage the same bytes.
 */
#include "platform/LineNoise.h"

#include <vector>

namespace platform {

LineNoise::LineNoise(std::unique_ptr<SerialDevice> inner, uint32_t ppm, uint32_t seed)
    : DeviceDecorator(std::move(inner)), ppm_(ppm), generator_(seed) {}

void LineNoise::Damage(uint8_t* bytes, size_t length) {
    if (ppm_ == 0) {
        return;
    }
    // A draw from 0 to 999999 that falls below ppm_ hits with a chance of ppm/1000000. With ppm
    // 1000, about one byte in a thousand gets one of its eight bits flipped.
    std::uniform_int_distribution<uint32_t> chance(0, 999999);
    std::uniform_int_distribution<int> bit(0, 7);
    // The lock covers the whole buffer, so a reader and a writer never interleave their draws
    // within one call.
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < length; ++i) {
        if (chance(generator_) < ppm_) {
            bytes[i] ^= static_cast<uint8_t>(1u << bit(generator_));
        }
    }
}

DeviceError LineNoise::Read(void* buffer, size_t capacity, size_t& got) {
    const DeviceError error = Inner().Read(buffer, capacity, got);
    if (error == kDeviceOk) {
        // Only the `got` bytes really read are damaged. On an error the buffer is left as the
        // inner device left it.
        Damage(static_cast<uint8_t*>(buffer), got);
    }
    return error;
}

DeviceError LineNoise::Write(const void* data, size_t length, size_t& taken) {
    // The damage goes into a copy, so the caller's const bytes stay as they were.
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    Damage(bytes.data(), bytes.size());
    return Inner().Write(bytes.data(), bytes.size(), taken);
}

DeviceError LineNoise::TransmitImmediate(uint8_t byte) {
    Damage(&byte, 1);
    return Inner().TransmitImmediate(byte);
}

}  // namespace platform
