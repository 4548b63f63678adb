// Reading and writing a platform serial device in tests, where a test plays
// the far end of a line.
#pragma once

#include <string>

#include "platform/SerialDevice.h"

namespace testsupport {

// What has arrived, up to `limit` bytes.
inline std::string ReadFrom(platform::SerialDevice& device, size_t limit = 100000) {
    std::string got(limit, '\0');
    size_t n = 0;
    device.Read(got.data(), got.size(), n);
    got.resize(n);
    return got;
}

// Queues `bytes`; returns how many were taken.
inline size_t WriteTo(platform::SerialDevice& device, const std::string& bytes) {
    size_t taken = 0;
    device.Write(bytes.data(), bytes.size(), taken);
    return taken;
}

}  // namespace testsupport
