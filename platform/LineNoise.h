// Line noise as a device decorator: each byte that passes, in either
// direction, is damaged (one bit flipped) with a given chance, drawn from a
// seeded generator so that a run can be repeated. Any port can wear it over
// any device, to see how a protocol recovers from a noisy line.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>

#include "platform/DeviceDecorator.h"

namespace platform {

class LineNoise final : public DeviceDecorator {
public:
    // `ppm` is the chance in parts per million that a byte is damaged;
    // `seed` seeds the generator.
    LineNoise(std::unique_ptr<SerialDevice> inner, uint32_t ppm, uint32_t seed);

    DeviceError Read(void* buffer, size_t capacity, size_t& got) override;
    // The bytes go on damaged; `taken` counts them as given.
    DeviceError Write(const void* data, size_t length, size_t& taken) override;
    DeviceError TransmitImmediate(uint8_t byte) override;

private:
    void Damage(uint8_t* bytes, size_t length);

    const uint32_t ppm_;
    std::mutex mutex_;  // the generator, drawn from by readers and writers alike
    std::mt19937 generator_;
};

}  // namespace platform
