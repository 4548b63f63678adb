// rqsim: a simulated RQ-Series telephone system, or the simulated B+ host,
// on a pseudo-terminal.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "cmdline/ProgramCommandLine.h"
#include "sim/BPlusHostArguments.h"
#include "sim/BPlusHostSimulator.h"
#include "sim/ModemSimulator.h"
#include "sim/RqSimArguments.h"
#include "sim/RqSimulator.h"
#include "sim/SystemBehindModem.h"

namespace {

// Set only by the signal handlers and polled by the serve loops every 20 ms; volatile sig_atomic_t
// keeps those writes well defined.
volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t resetSignal = 0;

void OnStop(int) { stopSignal = 1; }
void OnReset(int) { resetSignal = 1; }

// The help text; the footer that follows explains what a pty cannot carry and the exit statuses.
constexpr char kDescription[] =
    "Simulates an RQ-Series telephone system (RQ1600 or RQ2600) on a pseudo-terminal,\n"
    "for the RQ-Series update utility or any terminal program. Prints the path of the\n"
    "pty to open on its first line, then how to press RESET and how to stop, and\n"
    "serves until SIGINT (Ctrl-C) or SIGTERM; SIGUSR1 presses the system's RESET\n"
    "button. State changes are reported on standard error.\n"
    "With --bplus-host DIR it serves a B+ host instead, whose prompt starts transfers\n"
    "to and from DIR; what the host agrees, recovers from and ends with is reported\n"
    "on standard error.";

constexpr char kFooter[] =
    "A pseudo-terminal carries no break and no modem lines, so the system cannot hear\n"
    "the break with which the utility forces it to 9600 baud: that path needs the\n"
    "virtual line of the library (in-process, as the utility's --simulate uses it).\n"
    "The pty does carry the rate the other side sets: bytes sent at another rate than\n"
    "the system's arrive garbled, both ways.\n"
    "\n"
    "With --modem the pty is a simulated Hayes modem's (AT commands, echo, verbose or\n"
    "numeric replies, S-registers): dial any number (ATDT5551234) for a CONNECT to\n"
    "the system; \"+++\" with a second of silence before and after it, then ATH,\n"
    "ends the call.\n"
    "\n"
    "Exit status: 0 after a stop, 1 when the pty cannot be served or the transcript\n"
    "not written, 2 for a wrong command line.";

// What the program does around the simulator it serves: the link to the pty,
// and the transcript written when stopping.
struct Serving {
    // Empty: no symbolic link is made.
    std::string link;
    // Empty: no transcript is written.
    std::string transcriptFile;

    // Makes the link to `slave` (when one was asked for) and prints the pty
    // and how to stop. False, and told, when the link cannot be made.
    bool Announce(const std::string& slave, bool offersReset) const {
        if (!link.empty()) {
            // Removes whatever is already at the path, so symlink does not fail on an old link; a
            // failed unlink is ignored.
            unlink(link.c_str());
            if (symlink(slave.c_str(), link.c_str()) != 0) {
                std::fprintf(stderr, "rqsim: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
                return false;
            }
        }
        const int pid = static_cast<int>(getpid());
        // The pty path must be the first line of standard output; the flush makes it and the stop
        // line visible at once through a pipe.
        std::printf("%s\n", slave.c_str());
        if (offersReset) {
            std::printf("RESET: kill -USR1 %d    stop: Ctrl-C or kill %d\n", pid, pid);
        } else {
            std::printf("stop: Ctrl-C or kill %d\n", pid);
        }
        std::fflush(stdout);
        // The stop handlers come after the announcement, so a signal before it ends the process
        // without End.
        std::signal(SIGINT, OnStop);
        std::signal(SIGTERM, OnStop);
        return true;
    }

    // Removes the link and writes the transcript. The exit status.
    int End(const Transcript& transcript) const {
        // The link is removed first, so a failed transcript still leaves no link behind.
        if (!link.empty()) {
            unlink(link.c_str());
        }
        if (!transcriptFile.empty()) {
            std::ofstream out(transcriptFile, std::ios::trunc);
            out << transcript.Text();
            // Checked after writing, so both a file that cannot be opened and a failed write give
            // status 1.
            if (!out) {
                std::fprintf(stderr, "rqsim: cannot write %s\n", transcriptFile.c_str());
                return 1;
            }
        }
        return 0;
    }
};

// The system on the pty, or behind a simulated modem on it (`modem`).
int ServeSystem(const RqSimOptions& options, bool modem, const Serving& serving) {
    // Filled by PutSystemBehindModem; declared here so the line lives as long as both simulators.
    std::shared_ptr<platform::VirtualLine> siteLine;
    RqSimulator system(options);
    // Built even without --modem, but started only with it; Stop is called either way.
    ModemSimulator modemSimulator(AtModemOptions{});
    // When the wiring fails, neither simulator is started.
    std::string failure = modem ? PutSystemBehindModem(system, modemSimulator, "rqsim-site", siteLine) : "";
    if (failure.empty()) {
        failure = modem ? modemSimulator.StartOnPty() : system.StartOnPty();
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "rqsim: %s\n", failure.c_str());
        return 1;
    }
    if (!serving.Announce(modem ? modemSimulator.SlavePath() : system.SlavePath(), true)) {
        return 1;
    }
    // SIGUSR1 is handled only from here on, after the RESET line has been printed.
    std::signal(SIGUSR1, OnReset);
    RqSimState shown = RqSimState::Silent;
    // first forces the starting state to be reported even when it is Silent; after that only
    // changes are shown, as seen every 20 ms, so a state shorter than that can go unreported.
    bool first = true;
    while (stopSignal == 0) {
        if (resetSignal != 0) {
            resetSignal = 0;
            system.PressReset();
        }
        const RqSimState state = system.State();
        if (first || state != shown) {
            std::fprintf(stderr, "rqsim: %s\n", StateName(state));
            shown = state;
            first = false;
        }
        usleep(20000);
    }
    // The modem is stopped before the system it carries.
    modemSimulator.Stop();
    system.Stop();
    // The transcript comes from the system.
    return serving.End(system.GetTranscript());
}

int ServeBPlusHost(const BPlusHostArguments& arguments, const Serving& serving) {
    BPlusHostSimulator host(arguments.options);
    if (std::string failure = host.StartOnPty(); !failure.empty()) {
        std::fprintf(stderr, "rqsim: %s\n", failure.c_str());
        return 1;
    }
    // The requests are queued before the pty is announced, so they are in place before a client
    // knows where to connect.
    for (const auto& [direction, name] : arguments.requests) {
        host.Request(direction, name);
    }
    if (!serving.Announce(host.SlavePath(), false)) {
        return 1;
    }
    // Counts the log lines already printed; Log returns the whole log each time, and only its new
    // tail is printed.
    size_t reported = 0;
    while (stopSignal == 0) {
        const std::vector<std::string> log = host.Log();
        for (; reported < log.size(); ++reported) {
            std::fprintf(stderr, "rqsim: B+ host: %s\n", log[reported].c_str());
        }
        usleep(20000);
    }
    host.Stop();
    return serving.End(host.GetTranscript());
}

}  // namespace

int main(int argc, char** argv) {
    ProgramCommandLine commandLine("rqsim", kDescription);
    CLI::App& app = commandLine.App();
    RqSimOptions options;
    BPlusHostArguments bplus;
    Serving serving;
    bool modem = false;
    // Not const: --modem is added below, so it is refused together with the other system options.
    std::vector<CLI::Option*> systemOptions = AddSimOptions(app, options, "--", "System options");
    const std::vector<CLI::Option*> hostOptions = AddBPlusHostOptions(app, bplus, "B+ host options");
    app.add_option("--link", serving.link, "also make PATH a symbolic link to the pty")
        ->type_name("PATH")
        ->group("Program options");
    app.add_option("--transcript", serving.transcriptFile,
                   "write what each side sent, when and at which settings,\nto FILE when stopping")
        ->type_name("FILE")
        ->group("Program options");
    systemOptions.push_back(
        app.add_flag("--modem", modem, "serve a simulated Hayes modem on the pty, the system\nbehind its calls")
            ->group("Program options"));
    app.footer(kFooter);
    // A value means the run ends here with that status; no value means go on.
    if (const auto exitStatus = commandLine.Parse(argc, argv)) {
        return *exitStatus;
    }
    // One simulator per run: the options of the other are refused.
    for (CLI::Option* option : bplus.wanted ? systemOptions : hostOptions) {
        if (option->count() > 0) {
            return commandLine.Refuse(option->get_name() +
                                      (bplus.wanted ? " is for a telephone system, not the B+ host"
                                                    : " is for the B+ host: add --bplus-host DIR"));
        }
    }
    if (bplus.wanted) {
        // The B+ host's options are checked only after the choice, so system rules never refuse a
        // host run.
        if (const std::string problem = CheckOptions(bplus.options); !problem.empty()) {
            return commandLine.Refuse(problem);
        }
        return ServeBPlusHost(bplus, serving);
    }
    if (const std::string problem = CheckOptions(options); !problem.empty()) {
        return commandLine.Refuse(problem);
    }
    return ServeSystem(options, modem, serving);
}
