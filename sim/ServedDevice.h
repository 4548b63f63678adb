// The device a simulated peer serves: the far end of a virtual line in this
// process, or the master of a new pseudo-terminal whose slave other programs
// open; with a way to learn the other side's line settings where the device
// can tell them. And the port a simulated peer talks through over it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "comm/Win32Port.h"
#include "platform/SerialDevice.h"
#include "sim/Transcript.h"
#include "sim/TranscriptDevice.h"

struct ServedDevice {
    std::unique_ptr<platform::SerialDevice> device;
    FarSettings farSettings;
    std::string slavePath;  // a pty's slave ("/dev/pts/N"), else empty
};

// Opens the far end of the living VirtualLine named `lineName`. Returns an
// empty text, or why it cannot.
std::string OpenVirtualLineFarEnd(const std::string& lineName, ServedDevice& served);

// Opens a new pseudo-terminal pair; `served.slavePath` names the side to
// open. Returns an empty text, or why it cannot.
std::string OpenPseudoTerminal(ServedDevice& served);

// Serves over the far end of the virtual line `lineName`: opens it and hands
// it to `start`, which returns an empty text or why it cannot start.
template <typename Start>
std::string ServeOnVirtualLine(const std::string& lineName, Start start) {
    ServedDevice served;
    if (std::string problem = OpenVirtualLineFarEnd(lineName, served); !problem.empty()) {
        return problem;
    }
    return start(served);
}

// Serves over a new pseudo-terminal, handed to `start` as above; once it has
// started, `slavePath` names the side other programs open.
template <typename Start>
std::string ServeOnPty(std::string& slavePath, Start start) {
    ServedDevice served;
    if (std::string problem = OpenPseudoTerminal(served); !problem.empty()) {
        return problem;
    }
    std::string problem = start(served);
    if (problem.empty()) {
        slavePath = served.slavePath;
    }
    return problem;
}

// The port a simulated peer talks through, at 9600 8N1: a Win32Port over
// `device` worn with the transcript (recording into `transcript`, which
// must outlive the port) and, when `noisePpm` is nonzero, line noise
// (platform::LineNoise) between the two.
std::unique_ptr<Win32Port> OpenServedPort(std::unique_ptr<platform::SerialDevice> device, Transcript& transcript,
                                          FarSettings farSettings, uint32_t noisePpm, uint32_t noiseSeed);
