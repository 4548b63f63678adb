// rqsim: a simulated RQ-Series telephone system on a pseudo-terminal.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "sim/RqSimArguments.h"
#include "sim/RqSimulator.h"

namespace {

volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t resetSignal = 0;

void OnStop(int) { stopSignal = 1; }
void OnReset(int) { resetSignal = 1; }

void PrintHelp() {
    std::printf(
        "usage: rqsim [OPTIONS]\n"
        "Simulates an RQ-Series telephone system (RQ1600 or RQ2600) on a pseudo-terminal,\n"
        "for the RQ-Series update utility or any terminal program. Prints the path of the\n"
        "pty to open on its first line, then serves until SIGINT or SIGTERM; SIGUSR1\n"
        "presses the system's RESET button. State changes are reported on standard error.\n"
        "\n"
        "System options:\n%s"
        "\n"
        "Program options:\n"
        "  --link PATH           also make PATH a symbolic link to the pty\n"
        "  --transcript FILE     write what each side sent, when and at which settings, to\n"
        "                        FILE when stopping\n"
        "  --help                this text\n"
        "\n"
        "A pseudo-terminal carries no break and no modem lines, so the system cannot hear\n"
        "the break with which the utility forces it to 9600 baud: that path needs the\n"
        "virtual line of the library (in-process, as the utility's --simulate uses it).\n"
        "The pty does carry the rate the other side sets: bytes sent at another rate than\n"
        "the system's arrive garbled, both ways.\n",
        SimArgumentsHelp().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    RqSimOptions options;
    std::vector<std::string> rest;
    const std::string problem = ParseSimArguments(std::vector<std::string>(argv + 1, argv + argc), options, rest);
    std::string link;
    std::string transcriptFile;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == "--help" || rest[i] == "-h") {
            PrintHelp();
            return 0;
        }
        if ((rest[i] == "--link" || rest[i] == "--transcript") && i + 1 < rest.size()) {
            (rest[i] == "--link" ? link : transcriptFile) = rest[i + 1];
            ++i;
            continue;
        }
        std::fprintf(stderr, "rqsim: unknown argument '%s' (see --help)\n", rest[i].c_str());
        return 2;
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "rqsim: %s\n", problem.c_str());
        return 2;
    }

    RqSimulator system(options);
    if (std::string failure = system.StartOnPty(); !failure.empty()) {
        std::fprintf(stderr, "rqsim: %s\n", failure.c_str());
        return 1;
    }
    if (!link.empty()) {
        unlink(link.c_str());
        if (symlink(system.SlavePath().c_str(), link.c_str()) != 0) {
            std::fprintf(stderr, "rqsim: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
            return 1;
        }
    }
    std::printf("%s\n", system.SlavePath().c_str());
    std::fflush(stdout);

    std::signal(SIGINT, OnStop);
    std::signal(SIGTERM, OnStop);
    std::signal(SIGUSR1, OnReset);
    RqSimState shown = RqSimState::Silent;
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
    system.Stop();
    if (!link.empty()) {
        unlink(link.c_str());
    }
    if (!transcriptFile.empty()) {
        std::ofstream out(transcriptFile, std::ios::trunc);
        out << system.GetTranscript().Text();
        if (!out) {
            std::fprintf(stderr, "rqsim: cannot write %s\n", transcriptFile.c_str());
            return 1;
        }
    }
    return 0;
}
