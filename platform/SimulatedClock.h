// A clock whose time moves only when threads pause on it or a test advances
// it, so that waits of many seconds run in an instant and in a repeatable
// order.
//
// With no participating thread (the single-threaded test), Pause(ms) simply
// advances the time by ms. Once threads have joined as participants
// (ClockParticipant), a participant's Pause blocks until the time reaches its
// wake-up point, and the time jumps to the earliest wake-up point only when
// every participant is paused: a thread that is busy computing never sees
// another thread's deadline rush past. A thread that is not a participant
// while others are waits passively for them to move the time.
//
// Agents (simulated peers, a paced virtual line) register a callback that
// runs after every advance, on the advancing thread, while no participant
// runs. Agents must not pause on the clock themselves.
//
// Install it for the lifetime of a test with ScopedSimulatedClock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"

namespace platform {

class SimulatedClock final : public Clock {
public:
    using Agent = std::function<void(uint32_t nowTick)>;

    // Starts at tick `startTick` and wall time `startWallTime` (seconds).
    explicit SimulatedClock(uint32_t startTick = 1000000, int64_t startWallTime = 1767225600);

    uint32_t TickCount() override;
    // Whole milliseconds: the simulated time moves in them.
    uint64_t Microseconds() override;
    int64_t WallTime() override;
    // Lets `ms` milliseconds pass for the caller (at least 1, so that a loop
    // of Pause(0) calls still reaches its deadline).
    void Pause(uint32_t ms) override;
    // Lets `wake` look once; when it saw nothing, pauses a millisecond.
    void Idle(uint32_t ms, const Wake& wake) override;
    void JoinThread() override;
    void LeaveThread() override;

    // Moves the time forward by `ms`, runs the agents and wakes the waiters.
    void Advance(uint32_t ms);

    // Registers an agent; the returned id removes it again.
    int AddAgent(Agent agent);
    void RemoveAgent(int id);

    // Milliseconds advanced since construction.
    uint64_t Elapsed() const { return elapsed_.load(); }

private:
    struct Participant {
        int joins = 0;
        bool paused = false;
        uint64_t wake = 0;
    };

    // With the lock held: when every participant is paused, moves the time
    // to the earliest wake-up point. Returns true when it moved.
    bool AdvanceIfAllPaused(std::unique_lock<std::mutex>& lock);
    void MoveTo(uint64_t elapsed, std::unique_lock<std::mutex>& lock);
    void RunAgents();

    const uint32_t startTick_;
    const int64_t startWallTime_;
    std::atomic<uint64_t> elapsed_{0};

    std::mutex mutex_;
    std::condition_variable moved_;
    std::map<std::thread::id, Participant> participants_;

    std::recursive_mutex agentsMutex_;
    std::vector<std::pair<int, Agent>> agents_;
    int nextAgentId_ = 1;
};

// Installs a SimulatedClock for the scope of the object.
class ScopedSimulatedClock {
public:
    ScopedSimulatedClock() { InstallClock(&clock_); }
    ~ScopedSimulatedClock() { InstallClock(nullptr); }
    ScopedSimulatedClock(const ScopedSimulatedClock&) = delete;
    ScopedSimulatedClock& operator=(const ScopedSimulatedClock&) = delete;

    SimulatedClock& operator*() { return clock_; }
    SimulatedClock* operator->() { return &clock_; }

private:
    SimulatedClock clock_;
};

}  // namespace platform
