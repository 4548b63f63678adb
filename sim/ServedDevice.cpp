#include "sim/ServedDevice.h"

#include "platform/VirtualLine.h"
#include "sim/PtyEndpoint.h"

std::string OpenVirtualLineFarEnd(const std::string& lineName, ServedDevice& served) {
    auto line = platform::VirtualLine::Find(lineName);
    if (!line) {
        return "no virtual line named " + lineName;
    }
    if (platform::DeviceError error = line->Open(platform::LineSide::kFar, served.device);
        error != platform::kDeviceOk) {
        return "cannot open the far end of " + lineName + ": " + platform::DescribeDeviceError(error);
    }
    std::weak_ptr<platform::VirtualLine> weak = line;
    served.farSettings = [weak]() -> std::optional<platform::ControlBlock> {
        auto living = weak.lock();
        if (!living) {
            return std::nullopt;
        }
        return living->Settings(platform::LineSide::kNear);
    };
    served.slavePath.clear();
    return {};
}

std::string OpenPseudoTerminal(ServedDevice& served) {
    std::unique_ptr<PtyEndpoint> pty;
    if (platform::DeviceError error = PtyEndpoint::Create(pty); error != platform::kDeviceOk) {
        return "cannot open a pseudo-terminal: " + platform::DescribeDeviceError(error);
    }
    PtyEndpoint* endpoint = pty.get();
    served.slavePath = pty->SlavePath();
    // A pty carries only the rate; its data bits and parity are always 8N.
    served.farSettings = [endpoint]() -> std::optional<platform::ControlBlock> {
        platform::ControlBlock block;
        block.baudRate = endpoint->FarBaud();
        if (block.baudRate == 0) {
            return std::nullopt;
        }
        return block;
    };
    served.device = std::move(pty);
    return {};
}
