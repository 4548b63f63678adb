// The termios backend of SerialDevice: real serial ports, USB adapters and
// pseudo-terminals. The only place that talks termios.
#pragma once

#include <memory>
#include <string>

#include "platform/SerialDevice.h"

namespace platform {

// Opens the tty at `path` exclusively (flock and TIOCEXCL), puts it in raw
// mode and starts the background drain of its transmit queue: a write goes
// straight to the driver while nothing is queued, and only what the driver
// refuses waits in the queue. The tty's termios is put back when the device
// is destroyed. Errors: ENOENT (absent),
// EBUSY (locked by another open), EACCES, ENOTTY (not a terminal), or
// another errno.
DeviceError OpenTtyDevice(const std::string& path, std::unique_ptr<SerialDevice>& device);

// What OpenTtyDevice would meet, found by opening and locking the path
// without configuring it; the path is closed again at once.
DeviceError ProbeTtyDevice(const std::string& path);

}  // namespace platform
