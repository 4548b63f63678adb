/*
 * Places a simulated RQ system behind a simulated modem over a fresh virtual line: the system
 * serves the far end, and the modem takes the near end as its remote.
 */
#include "sim/SystemBehindModem.h"

#include "sim/ModemSimulator.h"
#include "sim/RqSimulator.h"

std::string PutSystemBehindModem(RqSimulator& system, ModemSimulator& modem, const std::string& lineName,
                                 std::shared_ptr<platform::VirtualLine>& line) {
    // Create returns null when the name is already taken.
    line = platform::VirtualLine::Create(lineName);
    if (!line) {
        return "a virtual line named " + lineName + " exists already";
    }
    // The system starts before the near end is opened; if that open then fails, the system stays
    // started and `line` stays set.
    if (std::string problem = system.StartOnVirtualLine(lineName); !problem.empty()) {
        return problem;
    }
    std::unique_ptr<platform::SerialDevice> near;
    if (const platform::DeviceError error = line->Open(platform::LineSide::kNear, near);
        error != platform::kDeviceOk) {
        return "cannot open the near end of " + lineName + ": " + platform::DescribeDeviceError(error);
    }
    modem.SetRemote(std::move(near));
    return {};
}
