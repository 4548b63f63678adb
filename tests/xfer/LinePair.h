// A line for transfer tests: a fresh VirtualLine whose near end is a
// Win32Port with its SerialClient, and whose far end serves a peer: either the raw
// device (a scripted peer reads and writes bytes) or a second Win32Port and
// SerialClient (our own protocol on the other side).
#pragma once

#include <memory>
#include <string>

#include "comm/SerialClient.h"
#include "comm/Win32Port.h"
#include "platform/SerialDevice.h"
#include "platform/VirtualLine.h"

class LinePair {
public:
    enum class FarEnd { kDevice, kClient };

    // `transmitSize`: the near port's transmit queue.
    explicit LinePair(FarEnd far = FarEnd::kDevice, int transmitSize = 32767);
    ~LinePair();

    SerialClient& Near() { return *nearClient_; }
    Win32Port& NearPort() { return *nearPort_; }
    // FarEnd::kClient only.
    SerialClient& FarClient() { return *farClient_; }
    // FarEnd::kDevice only.
    platform::SerialDevice& FarDevice() { return *farDevice_; }
    platform::VirtualLine& Line() { return *line_; }

    // Hands the far device over (FarEnd::kDevice), for a link of the
    // caller's own on it; TakeFar and SendFar no longer work.
    std::unique_ptr<platform::SerialDevice> TakeFarDevice() { return std::move(farDevice_); }

    // Everything waiting at the far device (FarEnd::kDevice).
    std::string TakeFar();
    // Queues `bytes` at the far device (FarEnd::kDevice).
    void SendFar(const std::string& bytes);

private:
    std::shared_ptr<platform::VirtualLine> line_;
    std::unique_ptr<Win32Port> nearPort_;
    std::unique_ptr<SerialClient> nearClient_;
    std::unique_ptr<Win32Port> farPort_;
    std::unique_ptr<SerialClient> farClient_;
    std::unique_ptr<platform::SerialDevice> farDevice_;
};
