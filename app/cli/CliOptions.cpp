/*
 * Turns the utility's command line into CliOptions, or into the text of the first problem found. A
 * getopt_long loop writes the terminal options straight into the caller's CliOptions, but gathers
 * the simulated system's settings in a local RqSimOptions. That RqSimOptions is copied into the
 * options only once the whole line is read, --simulate was given and CheckOptions accepts it.
 * VersionText and UsageText supply the texts shown for --version and --help.
 */
#include "app/cli/CliOptions.h"

#include <getopt.h>

#include <cstdlib>
#include <string>

#include "app/Messages.h"

namespace {

// Codes for options that have no short letter. They start at 1000 so they cannot collide with a
// character that getopt_long returns for a short option, ':' or '?'. The check in ParseCliOptions
// relies on this order: every code from kSimState through kSimFast marks a tuning option that
// needs --simulate.
enum LongOnly : int {
    kHome = 1000,
    kListPorts,
    kSimulate,
    kSimState,
    kSimBaud,
    kSimVersion,
    kSimGeneration,
    kSimIdentity,
    kSimSilent,
    kSimEchoFail,
    kSimMemory,
    kSimVerdict,
    kSimNoVerdict,
    kSimLoaderSilent,
    kSimLoaderNoStart,
    kSimNoise,
    kSimFast,
    kTranscript,
    kNoProgressBar,
    kVersion,
};

// The all-null entry at the end is the terminator getopt_long needs. Each option returns either
// its short letter or its LongOnly code, so one switch handles both spellings.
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
    {"sim-state", required_argument, nullptr, kSimState},
    {"sim-baud", required_argument, nullptr, kSimBaud},
    {"sim-version", required_argument, nullptr, kSimVersion},
    {"sim-generation", required_argument, nullptr, kSimGeneration},
    {"sim-identity", required_argument, nullptr, kSimIdentity},
    {"sim-silent", no_argument, nullptr, kSimSilent},
    {"sim-echo-fail", required_argument, nullptr, kSimEchoFail},
    {"sim-memory", required_argument, nullptr, kSimMemory},
    {"sim-verdict", required_argument, nullptr, kSimVerdict},
    {"sim-no-verdict", no_argument, nullptr, kSimNoVerdict},
    {"sim-loader-silent", no_argument, nullptr, kSimLoaderSilent},
    {"sim-loader-no-start", no_argument, nullptr, kSimLoaderNoStart},
    {"sim-noise", required_argument, nullptr, kSimNoise},
    {"sim-fast", no_argument, nullptr, kSimFast},
    {"transcript", required_argument, nullptr, kTranscript},
    {"no-progress-bar", no_argument, nullptr, kNoProgressBar},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

bool ParseNumber(const char* text, long minimum, long maximum, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= minimum && value <= maximum;
}

}  // namespace

// Returns an empty string on success, otherwise a one-line problem. It stops at the first problem,
// so the caller's options may already be partly filled when an error comes back.
std::string ParseCliOptions(int argc, char** argv, CliOptions& options) {
    RqSimOptions sim;
    bool simulate = false;
    bool simulationTuned = false;
    // Sets the scan to start at argv[1] each time this is called. opterr = 0 keeps getopt from
    // printing its own messages; the returned text replaces them.
    optind = 1;
    opterr = 0;
    int c;
    // The leading ':' in the short-option string makes getopt_long return ':' for a missing value
    // instead of '?'. The switch uses this to tell "needs a value" apart from "unknown option".
    while ((c = getopt_long(argc, argv, ":p:f:ynvh", kOptions, nullptr)) != -1) {
        long number = 0;
        // optarg is null for options that take no value; those cases then see an empty argument,
        // which none of them read.
        std::string argument = optarg != nullptr ? optarg : "";
        // For example, "--sim-fast" alone sets this flag. The run then fails after the loop with
        // the --simulate message, even though the case itself only changes simulatePaced.
        if (c >= kSimState && c <= kSimFast) simulationTuned = true;
        switch (c) {
            case 'p': options.port = argument; break;
            case 'f': options.file = argument; break;
            // Given both -y and -n, the later one on the line wins, because each case overwrites
            // answers.
            case 'y': options.answers = AnswerPolicy::kYes; break;
            case 'n': options.answers = AnswerPolicy::kNo; break;
            case 'v': options.verbose = true; break;
            case 'h': options.help = true; break;
            case kHome: options.home = argument; break;
            case kListPorts: options.listPorts = true; break;
            case kVersion: options.version = true; break;
            case kNoProgressBar: options.progressBar = false; break;
            case kTranscript: options.transcript = argument; break;
            case kSimFast: options.simulatePaced = false; break;
            case kSimulate: {
                std::optional<RqModel> model = ParseModel(argument);
                // Accepts only what ParseModel recognises. The message repeats the rejected text
                // in quotes, e.g. --simulate rq9 gives ...not "rq9".
                if (!model) return "--simulate takes rq1600 or rq2600, not \"" + argument + "\"";
                sim.model = *model;
                simulate = true;
                break;
            }
            case kSimState:
                if (argument == "load") {
                    sim.startState = RqStartState::LoadMode;
                } else if (argument == "running") {
                    sim.startState = RqStartState::Running;
                } else if (argument == "bootloader") {
                    sim.startState = RqStartState::BootLoader;
                } else {
                    return "--sim-state takes load, running or bootloader, not \"" + argument + "\"";
                }
                break;
            case kSimBaud:
                // Only the range 1 to 1000000 is checked here. Anything further about the rate is
                // left to CheckOptions after the loop.
                if (!ParseNumber(argument.c_str(), 1, 1000000, number)) return "--sim-baud needs a baud rate";
                sim.promptBaud = static_cast<int>(number);
                break;
            case kSimVersion: sim.version = argument; break;
            case kSimGeneration:
                // Exactly one character is required. "4" is accepted as the generation '4', while
                // "" or "44" is rejected.
                if (argument.size() != 1) return "--sim-generation takes one character";
                sim.generation = argument[0];
                break;
            case kSimIdentity: sim.identityModel = argument; break;
            case kSimSilent: sim.silent = true; break;
            case kSimEchoFail:
                if (!ParseNumber(argument.c_str(), 0, 1000000, number)) return "--sim-echo-fail needs a byte index";
                sim.echoFailAt = static_cast<int>(number);
                break;
            case kSimMemory:
                // The value is in KB and capped at 9999 by ParseNumber before the cast. This keeps
                // it well inside uint32_t.
                if (!ParseNumber(argument.c_str(), 0, 9999, number)) return "--sim-memory takes 0 to 9999 (KB)";
                sim.memoryKb = static_cast<uint32_t>(number);
                break;
            case kSimVerdict: sim.verdict = argument; break;
            case kSimNoVerdict: sim.noVerdict = true; break;
            case kSimLoaderSilent: sim.loaderSilent = true; break;
            case kSimLoaderNoStart: sim.loaderNoStart = true; break;
            case kSimNoise:
                if (!ParseNumber(argument.c_str(), 0, 1000000, number)) return "--sim-noise takes 0 to 1000000 (ppm)";
                sim.noisePpm = static_cast<uint32_t>(number);
                break;
            // argv[optind - 1] is the element getopt_long last consumed, which is the option that
            // lacked its value. For example, "rqflash --port" reports "option --port needs a
            // value".
            case ':': return std::string("option ") + argv[optind - 1] + " needs a value";
            default: return std::string("unknown option ") + argv[optind - 1];
        }
    }
    // Any non-option argument still left after the options is an error, since the utility takes no
    // operands. For example, "rqflash COM3" reports unexpected argument "COM3".
    if (optind < argc) return std::string("unexpected argument \"") + argv[optind] + "\"";
    // These cross-checks run only after the loop. This lets --simulate appear anywhere on the
    // line, before or after its --sim-... options.
    if (simulationTuned && !simulate) return "the --sim-... options need --simulate MODEL";
    if (!options.transcript.empty() && !simulate) return "--transcript needs --simulate MODEL";
    if (simulate) {
        // CheckOptions judges the gathered settings as a whole. Its complaint is prefixed with
        // "simulated system: ", and options.simulate is left untouched when it fails.
        std::string problem = CheckOptions(sim);
        if (!problem.empty()) return "simulated system: " + problem;
        options.simulate = sim;
    }
    return std::string();
}

// The --version text is the same about-line that Messages.h defines for the window.
const char* VersionText() { return kTextAboutLine; }

// The program name is prepended to the fixed help text. The exit statuses the text lists (0, 1, 2)
// are promises the caller of ParseCliOptions has to keep.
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
      --sim-state STATE  running (default), load (RUN/LOAD switch at LOAD) or
                         bootloader (an RQ2600 waiting in its boot loader)
      --sim-baud RATE    its command-prompt rate: 38400, 19200, 9600 (default),
                         4800, 2400 or 1200
      --sim-version TEXT its software version (default V01.03.00)
      --sim-generation C RQ2600: the software generation character ('4' cannot
                         be updated)
      --sim-identity TEXT the model its identity reply names (an unknown model)
      --sim-silent       it answers nothing
      --sim-echo-fail N  load mode: echo byte N wrongly
      --sim-memory KB    the loader's memory in thousands of bytes
      --sim-verdict TEXT the text after "load " instead of its own verdict
      --sim-no-verdict   no "load " and no verdict
      --sim-loader-silent    the loader never greets
      --sim-loader-no-start  the loader never sends its start characters
      --sim-noise PPM    damage bytes on the line (parts per million)
      --sim-fast         move bytes at once instead of at the line rate
      --transcript FILE  write what crossed the line to FILE

Output:
  -v, --verbose          also show the button pictures
      --no-progress-bar  progress as lines, even on a terminal
  -h, --help             this text
      --version          the version

Exit status: 0 once the system reported the download complete, 1 when the
update did not complete, 2 for a wrong command line.
)";
}
