// A new pseudo-terminal pair for a program that serves the master side
// while other programs open the slave by its path (part of the tty
// backend), and the line settings those programs have set, read through
// the master.
#pragma once

#include <string>

#include "platform/SerialDevice.h"

namespace platform {

struct PseudoTerminalPair {
    int master = -1;        // non-blocking
    int slave = -1;         // a descriptor of the slave kept by the server, non-blocking
    std::string slavePath;  // "/dev/pts/N"
};

// Opens a new pair with the slave raw at 9600 8N1, modem lines ignored.
// The caller closes both descriptors. Returns 0 or an errno value.
DeviceError OpenPseudoTerminalPair(PseudoTerminalPair& pair);

// The settings the slave side runs with (rate, data bits, parity, stop
// bits), read through `master`.
DeviceError ReadSlaveSettings(int master, ControlBlock& block);

}  // namespace platform
