// The device a simulated peer serves: the far end of a virtual line in this
// process, or the master of a new pseudo-terminal whose slave other programs
// open; with a way to learn the other side's line settings where the device
// can tell them.
#pragma once

#include <memory>
#include <string>

#include "platform/SerialDevice.h"
#include "sim/SystemPort.h"

struct ServedDevice {
    std::unique_ptr<platform::SerialDevice> device;
    SystemPort::FarSettings farSettings;
    std::string slavePath;  // a pty's slave ("/dev/pts/N"), else empty
};

// Opens the far end of the living VirtualLine named `lineName`. Returns an
// empty text, or why it cannot.
std::string OpenVirtualLineFarEnd(const std::string& lineName, ServedDevice& served);

// Opens a new pseudo-terminal pair; `served.slavePath` names the side to
// open. Returns an empty text, or why it cannot.
std::string OpenPseudoTerminal(ServedDevice& served);
