// A SerialDevice over file descriptors that another program handed over: the
// standard input and output of a transfer helper that a terminal program runs
// on its serial line, a pipe pair, or a socket.
//
// The line belongs to whoever opened it, so the device never changes its
// speed or format: SetControlBlock keeps the block (GetControlBlock returns
// it) without applying it. A terminal runs in raw mode while the device is
// open and gets its settings back afterwards. The descriptors' own flags are
// left alone (they may be shared with the parent): the device reads and
// writes through descriptors of its own, opened anew where the system
// allows, else with per-call non-blocking socket operations.
//
// There are no modem lines (GetModemStatus, SetDtr and SetRts fail with
// ENOTTY); a break is sent only on a terminal. End of input or a failed write
// makes the device vanished: operations then fail with EIO.
#pragma once

#include <memory>
#include <string>

#include "platform/SerialDevice.h"

namespace platform {

// Opens a device that reads `readFd` and writes `writeFd` (they may be the
// same descriptor). The descriptors stay the caller's and must stay open
// while the device lives. Errors: EBADF when a descriptor is not open for
// the direction it is used in, or another errno.
DeviceError OpenFdDevice(int readFd, int writeFd, std::unique_ptr<SerialDevice>& device);

// Splits a port-map target "fd:READ,WRITE" (two descriptor numbers, such as
// "fd:0,1" for standard input and output) into its descriptors; false for
// any other target.
bool ParseFdTarget(const std::string& target, int& readFd, int& writeFd);

}  // namespace platform
