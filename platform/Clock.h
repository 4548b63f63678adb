// The process-wide clock: a monotonic millisecond tick (the library's
// GetTickCount), the wall clock in whole seconds, and a pause that gives the
// processor away. Every wait in the library reads time through this one
// interface, so that tests can install a SimulatedClock and run waits of many
// seconds without sleeping.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since an arbitrary start; wraps at 2^32 like the tick
    // counter it stands for. Compare ticks only through differences.
    virtual uint32_t TickCount() = 0;

    // Microseconds since an arbitrary start, never wrapping: for what must
    // be timed finer than a tick (bytes paced at a line rate).
    virtual uint64_t Microseconds() = 0;

    // Seconds since the Unix epoch.
    virtual int64_t WallTime() = 0;

    // Gives the processor away for about `ms` milliseconds (0: just yield).
    // A simulated clock advances its time instead of sleeping.
    virtual void Pause(uint32_t ms) = 0;

    // Gives the processor away until `wake` reports the event it watches
    // for, or for about `ms` milliseconds of this clock. `wake(bound)` waits
    // at most `bound` real milliseconds for its event (0: only looks) and
    // returns true once the event happened. The system clock hands it the
    // whole time, so the thread sleeps in the kernel until the event or the
    // end; a simulated clock, whose time moves only while threads pause on
    // it, lets it only look and, when nothing happened, pauses for a
    // millisecond (a caller that is busy with what happened costs no time).
    // Callers loop on it with deadlines of their own.
    using Wake = std::function<bool(uint32_t bound)>;
    virtual void Idle(uint32_t ms, const Wake& wake) = 0;

    // A thread announces that it takes part in the clock's time (see
    // ClockParticipant). The system clock ignores both calls.
    virtual void JoinThread() {}
    virtual void LeaveThread() {}
};

// The clock in use: the system clock unless a test installed another.
Clock& CurrentClock();

// Marks the current thread, for the object's lifetime, as one that moves time
// by pausing. Under a simulated clock, time then advances only when every
// participating thread is paused, so a busy thread never sees a deadline pass
// while another thread was merely slow to run. Every thread that the library
// or a simulator starts and that waits on the clock holds one; under the
// system clock it does nothing. A participant must not block for long on
// anything but the clock (it would stop time for everybody).
class ClockParticipant {
public:
    ClockParticipant() : clock_(CurrentClock()) { clock_.JoinThread(); }
    ~ClockParticipant() { clock_.LeaveThread(); }
    ClockParticipant(const ClockParticipant&) = delete;
    ClockParticipant& operator=(const ClockParticipant&) = delete;

private:
    Clock& clock_;
};


// Installs `clock` as the clock in use; nullptr puts the system clock back.
// The caller keeps ownership and must uninstall before destroying it.
void InstallClock(Clock* clock);

// Shorthands for CurrentClock().TickCount() / Microseconds() / WallTime() /
// Pause() / Idle().
uint32_t TickCount();
uint64_t Microseconds();
int64_t WallTime();
void Pause(uint32_t ms);
void Idle(uint32_t ms, const Clock::Wake& wake);

// Milliseconds from `from` to `to` on the wrapping tick scale; negative when
// `to` lies before `from`.
inline int32_t TickDifference(uint32_t from, uint32_t to) {
    return static_cast<int32_t>(to - from);
}

}  // namespace platform
