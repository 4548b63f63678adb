/*
 * Opens the two kinds of device a simulated peer can serve, and builds the port the peer talks
 * through. Each Open function fills a ServedDevice with the device and a farSettings callback that
 * reports the other side's line settings, or nullopt when they are unknown. OpenServedPort stacks
 * optional line noise and then the transcript recorder over the device, puts a Win32Port on top
 * and sets it to 9600 8N1.
 */
#include "sim/ServedDevice.h"

#include "platform/LineNoise.h"
#include "platform/VirtualLine.h"
#include "sim/PtyEndpoint.h"

namespace {

// The queues of a simulated peer's port.
constexpr int kQueueSize = 65535;

}  // namespace

std::string OpenVirtualLineFarEnd(const std::string& lineName, ServedDevice& served) {
    auto line = platform::VirtualLine::Find(lineName);
    if (!line) {
        return "no virtual line named " + lineName;
    }
    if (platform::DeviceError error = line->Open(platform::LineSide::kFar, served.device);
        error != platform::kDeviceOk) {
        return "cannot open the far end of " + lineName + ": " + platform::DescribeDeviceError(error);
    }
    // The weak pointer keeps the callback from holding the line alive; once the line is gone, the
    // callback reports nullopt.
    std::weak_ptr<platform::VirtualLine> weak = line;
    served.farSettings = [weak]() -> std::optional<platform::ControlBlock> {
        auto living = weak.lock();
        if (!living) {
            return std::nullopt;
        }
        // The far end reports the near side's settings, which belong to the other party.
        return living->Settings(platform::LineSide::kNear);
    };
    // A virtual line has no slave path; clearing it stops a reused ServedDevice from reporting an
    // old pty path.
    served.slavePath.clear();
    return {};
}

std::string OpenPseudoTerminal(ServedDevice& served) {
    std::unique_ptr<PtyEndpoint> pty;
    if (platform::DeviceError error = PtyEndpoint::Create(pty); error != platform::kDeviceOk) {
        return "cannot open a pseudo-terminal: " + platform::DescribeDeviceError(error);
    }
    // The callback keeps this raw pointer after the endpoint moves into served.device below, so it
    // stays valid only while served.device owns that same object.
    PtyEndpoint* endpoint = pty.get();
    served.slavePath = pty->SlavePath();
    // A pty carries only the rate; its data bits and parity are always 8N.
    served.farSettings = [endpoint]() -> std::optional<platform::ControlBlock> {
        platform::ControlBlock block;
        block.baudRate = endpoint->FarBaud();
        // A zero rate is reported as unknown.
        if (block.baudRate == 0) {
            return std::nullopt;
        }
        return block;
    };
    served.device = std::move(pty);
    return {};
}

std::unique_ptr<Win32Port> OpenServedPort(std::unique_ptr<platform::SerialDevice> device, Transcript& transcript,
                                          FarSettings farSettings, uint32_t noisePpm, uint32_t noiseSeed) {
    // Noise wraps the raw device first and the transcript wraps that, so the Win32Port talks to
    // the transcript layer.
    if (noisePpm != 0) {
        device = std::make_unique<platform::LineNoise>(std::move(device), noisePpm, noiseSeed);
    }
    device = std::make_unique<TranscriptDevice>(std::move(device), transcript, std::move(farSettings));
    auto port = std::make_unique<Win32Port>(std::move(device), kQueueSize, kQueueSize);
    port->SetParameters(9600, 'N', 8, 1);
    return port;
}
