#include "platform/SimulatedClock.h"

#include <algorithm>

namespace platform {

SimulatedClock::SimulatedClock(uint32_t startTick, int64_t startWallTime)
    : startTick_(startTick), startWallTime_(startWallTime) {}

uint32_t SimulatedClock::TickCount() {
    return startTick_ + static_cast<uint32_t>(elapsed_.load(std::memory_order_acquire));
}

int64_t SimulatedClock::WallTime() {
    return startWallTime_ + static_cast<int64_t>(elapsed_.load(std::memory_order_acquire) / 1000);
}

void SimulatedClock::Pause(uint32_t ms) { Advance(std::max<uint32_t>(ms, 1)); }

void SimulatedClock::Advance(uint32_t ms) {
    elapsed_.fetch_add(ms, std::memory_order_acq_rel);
    RunAgents();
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
    // One thread runs the agents at a time; an agent may add or remove agents
    // (the lock is recursive), so iterate over a copy.
    std::lock_guard lock(agentsMutex_);
    auto agents = agents_;
    uint32_t now = TickCount();
    for (auto& [id, agent] : agents) {
        agent(now);
    }
}

}  // namespace platform
