// A peer at the far end of a LinePair, run as an agent of the simulated
// clock: after every advance of the time it takes what arrived, hands the
// bytes not yet handled to its reaction, and sends what the reaction returns.
// The transfer under test runs on the test's thread and moves the time by
// waiting, so the peer answers exactly when a real one would get the chance.
#pragma once

#include <functional>
#include <string>

#include "LinePair.h"
#include "platform/SimulatedClock.h"

class ScriptedPeer {
public:
    // Gets the bytes that arrived and are not handled yet, removes from the
    // front what it handled, and returns what to send back ("" for nothing).
    using Reaction = std::function<std::string(std::string& pending)>;

    ScriptedPeer(platform::SimulatedClock& clock, LinePair& line, Reaction reaction);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // Every byte that arrived at the peer, in order.
    const std::string& Received() const { return received_; }

private:
    platform::SimulatedClock& clock_;
    int agent_;
    std::string received_;
    std::string pending_;
};
