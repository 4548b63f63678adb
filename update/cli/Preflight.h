// What rqflash-cli checks before it connects, so that a port or an update
// file that cannot be used is told at once, with the reason, and no
// connection is made.
#pragma once

#include <string>

// The COM name `port` stands for: "COM3" as it is, "3" as COM3; empty for
// anything else (a device path).
std::string ComNameOf(const std::string& port);

// Why the port `port` (as typed: a COM name, its number or a device path)
// cannot be used, or "" when it opens. For example "COM19 was not found
// among the serial ports: COM19 names no device", "/etc/hostname cannot be
// used: /etc/hostname is not a serial device".
std::string PortProblem(const std::string& port);

// Why `path` cannot be the update file, or "": it does not exist, is a
// folder, is empty, or cannot be read.
std::string UpdateFileProblem(const std::string& path);
