/*
 * Supplies the system clock from CLOCK_MONOTONIC and time(), and sends each free function to
 * whichever clock InstallClock last stored, falling back to the system clock while none is
 * installed.
 */
#include "platform/Clock.h"

#include <atomic>
#include <ctime>
#include <thread>

namespace platform {
namespace {

class SystemClock final : public Clock {
public:
    // Cutting the microseconds down to 32 bits of milliseconds makes the tick wrap about every
    // 49.7 days, which is why ticks are compared only through TickDifference.
    uint32_t TickCount() override { return static_cast<uint32_t>(Microseconds() / 1000u); }

    uint64_t Microseconds() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
    }

    int64_t WallTime() override { return static_cast<int64_t>(std::time(nullptr)); }

    void Pause(uint32_t ms) override {
        if (ms == 0) {
            std::this_thread::yield();
            return;
        }
        // 1500 ms becomes 1 s plus 500000000 ns; nanosleep writes the time still left back into
        // ts, so an interrupted sleep resumes with only the rest.
        timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        while (nanosleep(&ts, &ts) != 0) {
        }
    }

    void Idle(uint32_t ms, const Wake& wake) override { wake(ms); }
};

SystemClock systemClock;
std::atomic<Clock*> installedClock{nullptr};

}  // namespace

Clock& CurrentClock() {
    Clock* clock = installedClock.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : systemClock;
}

void InstallClock(Clock* clock) { installedClock.store(clock, std::memory_order_release); }

uint32_t TickCount() { return CurrentClock().TickCount(); }
uint64_t Microseconds() { return CurrentClock().Microseconds(); }
int64_t WallTime() { return CurrentClock().WallTime(); }
void Pause(uint32_t ms) { CurrentClock().Pause(ms); }
void Idle(uint32_t ms, const Clock::Wake& wake) { CurrentClock().Idle(ms, wake); }

}  // namespace platform
