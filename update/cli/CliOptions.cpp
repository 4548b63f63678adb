#include "update/cli/CliOptions.h"

#include <getopt.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "update/Messages.h"
#include "sim/RqSimArguments.h"

namespace {

enum LongOnly : int {
    kHome = 1000,
    kListPorts,
    kSimulate,
    kFast,
    kInstant,
    kTranscript,
    kNoProgressBar,
    kVersion,
};

// The simulated system's own options, as rqsim names them, carry this prefix here.
constexpr char kSimPrefix[] = "--sim-";

const option kOptions[] = {
    {"port", required_argument, nullptr, 'p'},
    {"file", required_argument, nullptr, 'f'},
    {"yes", no_argument, nullptr, 'y'},
    {"no", no_argument, nullptr, 'n'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"home", required_argument, nullptr, kHome},
    {"list-ports", no_argument, nullptr, kListPorts},
    {"simulate", required_argument, nullptr, kSimulate},
    {"fast", no_argument, nullptr, kFast},
    {"instant", no_argument, nullptr, kInstant},
    {"transcript", required_argument, nullptr, kTranscript},
    {"no-progress-bar", no_argument, nullptr, kNoProgressBar},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Splits the arguments into rqflash-cli's own (program name first) and the
// simulated system's ("--sim-state load" becomes "--state", "load"). A
// simulator option takes the next argument as its value unless that starts
// with '-' or the value came after '='.
void SplitArguments(int argc, char** argv, std::vector<char*>& own, std::vector<std::string>& simulator) {
    own.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.rfind(kSimPrefix, 0) != 0) {
            own.push_back(argv[i]);
            continue;
        }
        simulator.push_back("--" + argument.substr(std::strlen(kSimPrefix)));
        if (argument.find('=') == std::string::npos && i + 1 < argc && argv[i + 1][0] != '-') {
            simulator.push_back(argv[++i]);
        }
    }
    own.push_back(nullptr);
}

}  // namespace

std::string ParseCliOptions(int argc, char** argv, CliOptions& options) {
    std::vector<char*> own;
    std::vector<std::string> simulatorArguments;
    SplitArguments(argc, argv, own, simulatorArguments);

    RqSimOptions sim;
    bool simulate = false;
    optind = 1;
    opterr = 0;
    int c;
    int count = static_cast<int>(own.size()) - 1;
    while ((c = getopt_long(count, own.data(), ":p:f:ynvh", kOptions, nullptr)) != -1) {
        std::string argument = optarg != nullptr ? optarg : "";
        switch (c) {
            case 'p': options.port = argument; break;
            case 'f': options.file = argument; break;
            case 'y': options.answers = AnswerPolicy::kYes; break;
            case 'n': options.answers = AnswerPolicy::kNo; break;
            case 'v': options.verbose = true; break;
            case 'h': options.help = true; break;
            case kHome: options.home = argument; break;
            case kListPorts: options.listPorts = true; break;
            case kVersion: options.version = true; break;
            case kNoProgressBar: options.progressBar = false; break;
            case kTranscript: options.transcript = argument; break;
            case kFast: options.simulatePaced = false; break;
            case kInstant: options.instant = true; break;
            case kSimulate: {
                std::optional<RqModel> model = ParseModel(argument);
                if (!model) return "--simulate takes rq1600 or rq2600, not \"" + argument + "\"";
                sim.model = *model;
                simulate = true;
                break;
            }
            case ':': return std::string("option ") + own[optind - 1] + " needs a value";
            default: return std::string("unknown option ") + own[optind - 1];
        }
    }
    if (optind < count) return std::string("unexpected argument \"") + own[optind] + "\"";

    std::vector<std::string> unknown;
    std::string problem = ParseSimArguments(simulatorArguments, sim, unknown);
    if (!problem.empty()) return "simulated system: " + problem;
    if (!unknown.empty()) return "unknown option " + std::string(kSimPrefix) + unknown.front().substr(2);
    bool tuned = !simulatorArguments.empty() || !options.simulatePaced || options.instant ||
                 !options.transcript.empty();
    if (tuned && !simulate) return "the options of the simulated system need --simulate MODEL";
    if (simulate) {
        problem = CheckOptions(sim);
        if (!problem.empty()) return "simulated system: " + problem;
        options.simulate = sim;
    }
    return std::string();
}

const char* VersionText() { return kTextAboutLine; }

namespace {

// rqsim's option lines with the prefix rqflash-cli gives them; their
// continuation lines move along.
std::string SimulatorHelp() {
    const std::string prefix = kSimPrefix;
    std::istringstream lines(SimArgumentsHelp());
    std::string help;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  --", 0) == 0) {
            help += "  " + prefix + line.substr(4) + "\n";
        } else {
            help += std::string(prefix.size() - 2, ' ') + line + "\n";
        }
    }
    return help;
}

}  // namespace

std::string UsageText(const char* program) {
    return std::string("Usage: ") + program + R"( [OPTION]...
Replaces the software of an RQ1600 or RQ2600 telephone system over a serial
line, as the RQ-Series Update Utility window does, from a terminal or a
script: Connect, Read and Start in one run. The window's fields show as lines
as they change; questions are asked on the terminal.

Port and file:
  -p, --port PORT        the port: a COM name (COM3), its number (3) or a
                         device path (/dev/ttyUSB0); default: the port of the
                         last run (RQFlash.cfg)
  -f, --file FILE        the update file (*.bin); asked for when missing
      --home DIR         the utility folder with RQFlash.cfg, ports.map and the
                         images Rq16boot.bin, Rq16load.bin, Rq26load.bin;
                         default: $RQFLASH_HOME, else
                         ~/.config/orvane/rq-update-utility
      --list-ports       list COM1 to COM20 with the device behind each, and exit

Questions:
  -y, --yes              answer every question with OK / Yes (unattended run;
                         the load-mode prompt is then taken as done)
  -n, --no               answer every question with Cancel / No
  Without either, questions are asked on the terminal; Ctrl-C during the
  transfer asks whether to abort it (the window's Stop button).

Simulated system (in this process, on a virtual line, with breaks and
baud-rate mismatches as on a cable):
      --simulate MODEL   rq1600 or rq2600
      --fast             bytes cross at once instead of at the line rate
      --instant          run on simulated time: every wait and time-out of the
                         dialogue passes at once (tests, quick demonstrations;
                         questions then stop the clock until answered)
      --transcript FILE  write what crossed the line to FILE
  Answering OK where the utility asks for the system's RESET button presses
  the simulated system's button (after an update it then starts its new
  software, as the real system does).
  And the options of rqsim with --sim- in front of their names:
)" + SimulatorHelp() + R"(
Output:
  -v, --verbose          also show the button pictures
      --no-progress-bar  progress as lines, even on a terminal
  -h, --help             this text
      --version          the version

Exit status: 0 once the system reported the download complete, 1 when the
update did not complete, 2 for a wrong command line.
)";
}
