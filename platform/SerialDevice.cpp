/*
 * Validates control blocks, opens a device by name and describes error codes. OpenSerialDevice
 * resolves COM names through the port map, then tries a virtual line target, then a
 * descriptor-pair target. Any other name is opened as a tty path.
 */
#include "platform/SerialDevice.h"

#include <cerrno>
#include <cstring>

#include "platform/FdDevice.h"
#include "platform/PortMap.h"
#include "platform/TtyDevice.h"
#include "platform/VirtualLine.h"

namespace platform {

DeviceError CheckControlBlock(const ControlBlock& block) {
    if (block.baudRate == 0) return kErrorBaudRate;
    if (block.byteSize < 5 || block.byteSize > 8) return kErrorByteSize;
    // Each code is checked against its highest enum value, so parity 5 or stop bits 3 is refused.
    // One and a half stop bits pass only at 5 data bits.
    if (block.parity > kParitySpace || block.stopBits > kTwoStopBits ||
        (block.stopBits == kOneAndHalfStopBits && block.byteSize != 5) ||
        block.dtrControl > kControlHandshake || block.rtsControl > kControlHandshake) {
        return kErrorDefaultParams;
    }
    return kDeviceOk;
}

DeviceError OpenSerialDevice(const std::string& name, std::unique_ptr<SerialDevice>& device) {
    std::string target = name;
    // Only COM-style names go through the port map. An unmapped one gives ENOENT instead of
    // falling through to a path open.
    if (ComPortIndex(name) >= 0) {
        target = ResolvePortName(name);
        if (target.empty()) {
            return ENOENT;
        }
    }
    std::string lineName;
    LineSide side = LineSide::kNear;
    if (ParseVirtualTarget(target, lineName, side)) {
        const auto line = VirtualLine::Find(lineName);
        // A line name that VirtualLine::Find does not know gives ENOENT.
        return line ? line->Open(side, device) : ENOENT;
    }
    int readFd = -1;
    int writeFd = -1;
    if (ParseFdTarget(target, readFd, writeFd)) {
        return OpenFdDevice(readFd, writeFd, device);
    }
    return OpenTtyDevice(target, device);
}

std::string DescribeDeviceError(DeviceError error) {
    switch (error) {
        case kDeviceOk: return "no error";
        case kErrorBadId: return "no such device";
        case kErrorAlreadyOpen: return "the device is already open";
        case kErrorNotOpen: return "the device is not open";
        case kErrorMemory: return "out of memory";
        case kErrorDefaultParams: return "the device cannot take these line settings";
        case kErrorHardware: return "hardware error";
        case kErrorByteSize: return "the device cannot use this number of data bits";
        case kErrorBaudRate: return "the device cannot use this baud rate";
        case ENOENT: return "the device does not exist";
        case EBUSY: return "the device is in use by another program";
        case EACCES:
            return "permission denied: add your user to the group that owns the device "
                   "(usually dialout) and log in again";
        case ENOTTY: return "not a serial device";
        case EIO: return "the device has gone (unplugged or closed)";
        case EOPNOTSUPP: return "the device cannot do this";
        // Any other positive code is a system errno and goes through strerror. An unlisted
        // negative code is unknown.
        default: return error > 0 ? std::strerror(error) : "unknown device error";
    }
}

}  // namespace platform
