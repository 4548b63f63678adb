// The process-wide clock: a monotonic millisecond tick (the library's
// GetTickCount), the wall clock in whole seconds, and a pause that gives the
// processor away. Every wait in the library reads time through this one
// interface, so that tests can install a SimulatedClock and run waits of many
// seconds without sleeping.
#pragma once

#include <cstdint>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since an arbitrary start; wraps at 2^32 like the tick
    // counter it stands for. Compare ticks only through differences.
    virtual uint32_t TickCount() = 0;

    // Seconds since the Unix epoch.
    virtual int64_t WallTime() = 0;

    // Gives the processor away for about `ms` milliseconds (0: just yield).
    // A simulated clock advances its time instead of sleeping.
    virtual void Pause(uint32_t ms) = 0;

    // True for the system's own clock; false for a simulated one, whose time
    // moves only when somebody pauses or advances it.
    virtual bool IsReal() const = 0;
};

// The clock in use: the system clock unless a test installed another.
Clock& CurrentClock();

// Installs `clock` as the clock in use; nullptr puts the system clock back.
// The caller keeps ownership and must uninstall before destroying it.
void InstallClock(Clock* clock);

// Shorthands for CurrentClock().TickCount() / WallTime() / Pause().
uint32_t TickCount();
int64_t WallTime();
void Pause(uint32_t ms);

// Milliseconds from `from` to `to` on the wrapping tick scale; negative when
// `to` lies before `from`.
inline int32_t TickDifference(uint32_t from, uint32_t to) {
    return static_cast<int32_t>(to - from);
}

}  // namespace platform
