// What a person is told about a port: what kind of device stands behind it,
// which program holds it, and why it cannot be opened, in words a user can
// act on. For port lists, tooltips and the messages of the programs.
#pragma once

#include <string>

#include "platform/SerialDevice.h"

namespace platform {

// A readable name for the kind of device `target` (a port-map target or a
// device path) is: "USB serial adapter" with the adapter's own product name
// when the system tells it ("USB serial adapter FT232R USB UART"), "USB
// modem or serial device", "on-board serial port", "pseudo-terminal",
// "simulated system" for an in-process virtual line, "descriptors R and W"
// for an fd: target, else "serial device". `sysClassTty` is where the
// kernel describes ttys (a test gives a tree of its own).
std::string DescribeTarget(const std::string& target, const std::string& sysClassTty = "/sys/class/tty");

// The program holding the tty at `path` (its lock, or else an open
// descriptor) as "NAME (process PID)", or "this program" for the calling
// process; empty when Linux does not tell (the holder belongs to another
// user, or holds it in a way /proc does not show).
std::string PortHolder(const std::string& path);

// Why the port `name` (a COM name, or a device path as the user typed it)
// cannot be opened now: for example "COM5 names no device", "/dev/ttyUSB3
// does not exist", "/etc/hostname is not a serial device", "/dev/ttyUSB0 is
// in use by minicom (process 4711)", "permission denied on /dev/ttyUSB0: it
// belongs to the group dialout; add your user to that group (sudo usermod
// -aG dialout $USER) and log in again". Empty when the port opens: it is
// opened, exclusively, and closed again at once.
std::string DiagnosePort(const std::string& name);

}  // namespace platform
