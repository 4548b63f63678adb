/*
 * Simulated time is a count of milliseconds since construction. It moves only through Pause,
 * Advance, or a participant pausing or leaving. Participants record their pause state and wake
 * point under mutex_. Once all of them are paused, the clock jumps to the earliest wake point,
 * runs the agents and notifies the waiters on moved_.
 */
#include "platform/SimulatedClock.h"

#include <algorithm>

namespace platform {

SimulatedClock::SimulatedClock(uint32_t startTick, int64_t startWallTime)
    : startTick_(startTick), startWallTime_(startWallTime) {}

uint32_t SimulatedClock::TickCount() {
    // The tick wraps modulo 2^32 like a real tick count; Microseconds, computed in 64 bits, does
    // not.
    return startTick_ + static_cast<uint32_t>(elapsed_.load(std::memory_order_acquire));
}

uint64_t SimulatedClock::Microseconds() {
    return (uint64_t{startTick_} + elapsed_.load(std::memory_order_acquire)) * 1000u;
}

int64_t SimulatedClock::WallTime() {
    // Wall time gains one second per 1000 ms elapsed, truncated.
    return startWallTime_ + static_cast<int64_t>(elapsed_.load(std::memory_order_acquire) / 1000);
}

void SimulatedClock::Pause(uint32_t ms) {
    const uint64_t step = std::max<uint32_t>(ms, 1);
    std::unique_lock lock(mutex_);
    const uint64_t wake = elapsed_.load() + step;
    auto self = participants_.find(std::this_thread::get_id());
    // With no participants, the caller moves the time itself and returns without waiting.
    if (participants_.empty()) {
        MoveTo(wake, lock);
        return;
    }
    // A non-participant only waits; its wake point plays no part in when time moves.
    if (self != participants_.end()) {
        self->second.paused = true;
        self->second.wake = wake;
        AdvanceIfAllPaused(lock);
    }
    // Returns once the time reaches wake, whichever thread moved it. Another participant's earlier
    // wake point may move the time first, and this thread then keeps waiting.
    moved_.wait(lock, [&] { return elapsed_.load() >= wake; });
    if (self != participants_.end()) {
        self->second.paused = false;
    }
}

void SimulatedClock::Idle(uint32_t, const Wake& wake) {
    // The wait length is ignored: the check runs once with 0, and a millisecond passes only when
    // it reports nothing.
    if (!wake(0)) {
        Pause(1);
    }
}

void SimulatedClock::JoinThread() {
    std::lock_guard lock(mutex_);
    ++participants_[std::this_thread::get_id()].joins;
}

void SimulatedClock::LeaveThread() {
    std::unique_lock lock(mutex_);
    auto self = participants_.find(std::this_thread::get_id());
    if (self == participants_.end()) {
        return;
    }
    // Joins nest, so only a thread's last LeaveThread removes it.
    if (--self->second.joins == 0) {
        participants_.erase(self);
        // The threads left behind may all be waiting for this one.
        AdvanceIfAllPaused(lock);
    }
}

void SimulatedClock::Advance(uint32_t ms) {
    std::unique_lock lock(mutex_);
    MoveTo(elapsed_.load() + ms, lock);
}

bool SimulatedClock::AdvanceIfAllPaused(std::unique_lock<std::mutex>& lock) {
    if (participants_.empty()) {
        return false;
    }
    uint64_t earliest = UINT64_MAX;
    for (const auto& [id, participant] : participants_) {
        if (!participant.paused) {
            return false;
        }
        earliest = std::min(earliest, participant.wake);
    }
    // Nothing moves while some paused participant's wake point is already reached, because that
    // thread has yet to resume.
    if (earliest <= elapsed_.load()) {
        return false;
    }
    MoveTo(earliest, lock);
    return true;
}

void SimulatedClock::MoveTo(uint64_t elapsed, std::unique_lock<std::mutex>& lock) {
    elapsed_.store(elapsed, std::memory_order_release);
    // Agents run without the clock's lock, so that they may read the time;
    // no participant runs meanwhile, since all of them are paused or this is
    // the only thread that moves time.
    lock.unlock();
    RunAgents();
    lock.lock();
    moved_.notify_all();
}

int SimulatedClock::AddAgent(Agent agent) {
    std::lock_guard lock(agentsMutex_);
    int id = nextAgentId_++;
    agents_.emplace_back(id, std::move(agent));
    return id;
}

void SimulatedClock::RemoveAgent(int id) {
    std::lock_guard lock(agentsMutex_);
    std::erase_if(agents_, [id](const auto& entry) { return entry.first == id; });
}

void SimulatedClock::RunAgents() {
    // An agent may add or remove agents (the lock is recursive), so iterate
    // over a copy.
    std::lock_guard lock(agentsMutex_);
    auto agents = agents_;
    const uint32_t now = TickCount();
    for (auto& [id, agent] : agents) {
        agent(now);
    }
}

}  // namespace platform
