// A clock whose time moves only when a waiter pauses on it or a test advances
// it. Agents (simulated peers, a paced virtual line) register a callback that
// runs after every advance, on the advancing thread, so a peer in the same
// process answers at the simulated moment it is due. Agents must not pause
// on the clock themselves.
//
// Install it for the lifetime of a test with ScopedSimulatedClock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/Clock.h"

namespace platform {

class SimulatedClock final : public Clock {
public:
    using Agent = std::function<void(uint32_t nowTick)>;

    // Starts at tick `startTick` and wall time `startWallTime` (seconds).
    explicit SimulatedClock(uint32_t startTick = 1000000, int64_t startWallTime = 1767225600);

    uint32_t TickCount() override;
    int64_t WallTime() override;
    // Advances the time by `ms` (at least 1, so that a loop of Pause(0)
    // calls still moves towards its deadline) and runs the agents.
    void Pause(uint32_t ms) override;
    bool IsReal() const override { return false; }

    // Moves the time forward by `ms` and runs the agents.
    void Advance(uint32_t ms);

    // Registers an agent; the returned id removes it again.
    int AddAgent(Agent agent);
    void RemoveAgent(int id);

    // Milliseconds advanced since construction.
    uint64_t Elapsed() const { return elapsed_.load(); }

private:
    void RunAgents();

    const uint32_t startTick_;
    const int64_t startWallTime_;
    std::atomic<uint64_t> elapsed_{0};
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
