// A point on the tick clock that a wait must not pass. Every waiting loop of
// the library builds one and asks it, so that the simulated clock drives
// all of them alike.
#pragma once

#include <cstdint>

#include "platform/Clock.h"

namespace platform {

class Deadline {
public:
    // Expires `ms` milliseconds from now.
    explicit Deadline(uint32_t ms) : start_(TickCount()), length_(ms) {}

    bool Expired() const { return Elapsed() >= length_; }

    // Milliseconds left, 0 once expired.
    uint32_t Remaining() const {
        uint32_t elapsed = Elapsed();
        return elapsed >= length_ ? 0 : length_ - elapsed;
    }

    uint32_t Elapsed() const {
        int32_t elapsed = TickDifference(start_, TickCount());
        return elapsed < 0 ? 0 : static_cast<uint32_t>(elapsed);
    }

private:
    uint32_t start_;
    uint32_t length_;
};

}  // namespace platform
