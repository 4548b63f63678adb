/*
 * Registers a clock agent that drains the far device into the full record and into the reaction's
 * pending bytes, then sends any reply. The destructor removes that agent.
 */
#include "ScriptedPeer.h"

ScriptedPeer::ScriptedPeer(platform::SimulatedClock& clock, LinePair& line, Reaction reaction) : clock_(clock) {
    agent_ = clock.AddAgent([this, &line, reaction = std::move(reaction)](uint32_t) {
        const std::string arrived = line.TakeFar();
        received_ += arrived;
        pending_ += arrived;
        const std::string reply = reaction(pending_);
        if (!reply.empty()) {
            line.SendFar(reply);
        }
    });
}

ScriptedPeer::~ScriptedPeer() { clock_.RemoveAgent(agent_); }
