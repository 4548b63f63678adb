// rqflash-cli: the RQ-Series Update Utility on a terminal.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "update/Configuration.h"
#include "update/ModemCall.h"
#include "update/UpdateApp.h"
#include "update/cli/CliOptions.h"
#include "update/cli/Preflight.h"
#include "update/cli/TerminalWindow.h"
#include "platform/PortMap.h"
#include "platform/SimulatedClock.h"
#include "platform/VirtualLine.h"
#include "sim/ModemSimulator.h"
#include "sim/RqSimulator.h"
#include "sim/SystemBehindModem.h"

namespace {

constexpr char kSimulatedLineName[] = "rqflash-cli";
// The line between the simulated modem and the simulated system behind it.
constexpr char kSimulatedSiteLineName[] = "rqflash-cli-site";

TerminalWindow* runningWindow = nullptr;

// From Start on a stop signal asks to abort the transfer; at any other time
// it ends the program as usual.
extern "C" void OnStopSignal(int signal) {
    if (runningWindow != nullptr && runningWindow->RequestStop()) {
        if (!runningWindow->TransferWatched()) {
            // Start's preparation cannot be broken off; the person is told
            // why nothing happens yet (write is safe in a signal handler).
            static const char kNotice[] = "\n(stop requested: the abort question comes once the transfer runs)\n";
            [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, kNotice, sizeof kNotice - 1);
        }
        return;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The COM name `port` stands for: "COM3" as it is, "3" as COM3, anything
// else as a device path, which `assignment` routes a free COM name to.
// Empty when no COM name is free for the path.
std::string PortToComName(const std::string& port, platform::PortAssignment& assignment) {
    if (std::string comName = ComNameOf(port); !comName.empty()) return comName;
    assignment = platform::AssignFreePort(port);
    return assignment.ComName();
}

int ListPorts() {
    for (int n = 0; n < platform::kListedPortCount; ++n) {
        std::string name = platform::ComName(n);
        std::string target = platform::ResolvePortName(name);
        if (target.empty()) continue;
        std::printf("%-6s %-40s %s\n", name.c_str(), target.c_str(),
                    platform::DescribePresence(platform::ProbePort(name)).c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CliOptions options;
    if (const auto exitStatus = ParseCliOptions(argc, argv, options)) {
        return *exitStatus;
    }
    if (!options.home.empty()) setenv("RQFLASH_HOME", options.home.c_str(), 1);
    if (options.listPorts) return ListPorts();
    // A file or a port that cannot be used is told before anything connects.
    if (!options.file.empty()) {
        if (std::string problem = UpdateFileProblem(options.file); !problem.empty()) {
            std::fprintf(stderr, "rqflash-cli: %s\n", problem.c_str());
            return 1;
        }
    }
    if (!options.port.empty()) {
        if (std::string problem = PortProblem(options.port); !problem.empty()) {
            std::fprintf(stderr, "rqflash-cli: %s\n", problem.c_str());
            return 1;
        }
    }

    // Simulated time: the clock moves only while every thread that takes part
    // (this one, the simulated system's, the download thread) waits on it.
    std::optional<platform::ScopedSimulatedClock> simulatedClock;
    std::optional<platform::ClockParticipant> participant;
    if (options.instant) {
        simulatedClock.emplace();
        participant.emplace();
    }

    std::shared_ptr<platform::VirtualLine> line;
    std::shared_ptr<platform::VirtualLine> siteLine;
    std::unique_ptr<RqSimulator> simulator;
    std::unique_ptr<ModemSimulator> modem;
    platform::PortAssignment assignment;
    std::string portName;
    if (options.simulate) {
        platform::VirtualLineOptions lineOptions;
        lineOptions.paced = options.simulatePaced;
        // A modem takes its rate from the utility's side, as from the AT of
        // each command.
        lineOptions.farFollowsNear = !options.dial.empty();
        line = platform::VirtualLine::Create(kSimulatedLineName, lineOptions);
        simulator = std::make_unique<RqSimulator>(*options.simulate);
        std::string failure;
        if (!line) {
            failure = "no virtual line";
        } else if (options.dial.empty()) {
            failure = simulator->StartOnVirtualLine(kSimulatedLineName);
        } else {
            modem = std::make_unique<ModemSimulator>(AtModemOptions{});
            failure = PutSystemBehindModem(*simulator, *modem, kSimulatedSiteLineName, siteLine);
            if (failure.empty()) failure = modem->StartOnVirtualLine(kSimulatedLineName);
        }
        if (!failure.empty()) {
            std::fprintf(stderr, "rqflash-cli: cannot start the simulated system: %s\n", failure.c_str());
            return 1;
        }
        if (options.port.empty()) {
            assignment = platform::AssignFreePort(std::string("virtual:") + kSimulatedLineName);
            portName = assignment.ComName();
        }
    }
    if (!options.port.empty()) portName = PortToComName(options.port, assignment);
    if (portName.empty() && (simulator || !options.port.empty())) {
        std::fprintf(stderr, "rqflash-cli: COM1 to COM%d are all mapped: none is left for %s\n",
                     platform::kListedPortCount, options.port.empty() ? "the simulated system" : options.port.c_str());
        return 1;
    }

    std::optional<ModemCall> call;
    if (!options.dial.empty()) {
        call.emplace(portName, stdout, options.pulseDial);
        if (std::string problem = call->Dial(options.dial); !problem.empty()) {
            std::fprintf(stderr, "rqflash-cli: %s\n", problem.c_str());
            return 1;
        }
    }

    TerminalWindow window(options, portName, stdout, std::cin);
    runningWindow = &window;
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    UpdateApp app;
    app.Run(window);
    runningWindow = nullptr;
    const std::string configuration = app.UtilityFolder() + "/" + kConfigurationFileName;
    if (std::string problem = ConfigurationWriteProblem(configuration); !problem.empty()) {
        std::fprintf(stderr, "rqflash-cli: warning: the port and folder of this run were not remembered: %s\n",
                     problem.c_str());
    }

    if (call) {
        if (std::string problem = call->HangUp(); !problem.empty()) {
            std::fprintf(stderr, "rqflash-cli: warning: %s\n", problem.c_str());
        }
    }
    if (modem) modem->Stop();
    if (simulator) {
        simulator->Stop();
        if (!options.transcript.empty()) {
            std::ofstream out(options.transcript);
            out << simulator->GetTranscript().Text();
            if (!out) std::fprintf(stderr, "rqflash-cli: cannot write %s\n", options.transcript.c_str());
        }
    }
    return window.Succeeded() ? 0 : 1;
}
