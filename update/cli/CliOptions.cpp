/*
 * Builds the rqflash-cli command line on CLI11 through ProgramCommandLine, parses it into
 * CliOptions, then applies the checks that span several options. Bound variables and flag
 * callbacks write into `options` while Parse runs. The simulated system's settings gather in a
 * local RqSimOptions that reaches `options.simulate` only when --simulate was given and
 * CheckOptions finds nothing wrong. Each refusal returns the exit status Refuse gives.
 */
#include "update/cli/CliOptions.h"

#include <unistd.h>

#include "cmdline/ProgramCommandLine.h"
#include "sim/RqSimArguments.h"
#include "update/Messages.h"

namespace {

constexpr char kDescription[] =
    "Replaces the software of an RQ1600 or RQ2600 telephone system over a serial\n"
    "line, as the RQ-Series Update Utility window does, from a terminal or a\n"
    "script: Connect, Read and Start in one run. The window's fields show as lines\n"
    "as they change; questions are asked on the terminal, or answered by --yes or\n"
    "--no. Ctrl-C during the transfer asks whether to abort it (the window's Stop\n"
    "button).";

constexpr char kFooter[] =
    "Exit status: 0 once the system reported the download complete, 1 when the\n"
    "update did not complete, 2 for a wrong command line.";

// Headings under which --help lists the options; each option joins one through ->group.
constexpr char kPortGroup[] = "Port and file";
constexpr char kQuestionGroup[] = "Questions";
constexpr char kSimulateGroup[] = "Simulated system";
constexpr char kOutputGroup[] = "Output";
constexpr char kModemGroup[] = "Modem";
// The simulated system's own options, as rqsim names them, carry this prefix here.
constexpr char kSimPrefix[] = "--sim-";

}  // namespace

std::optional<int> ParseCliOptions(int argc, char** argv, CliOptions& options) {
    ProgramCommandLine commandLine("rqflash-cli", kDescription, kUtilityVersion);
    CLI::App& app = commandLine.App();
    app.footer(kFooter);

    app.add_option("-p,--port", options.port,
                   "the port: a COM name (COM3), its number (3) or a device\n"
                   "path (/dev/ttyUSB0); default: the port of the last run\n"
                   "(RQFlash.cfg)")
        ->type_name("PORT")
        ->group(kPortGroup);
    app.add_option("-f,--file", options.file, "the update file (*.bin); asked for when missing")
        ->type_name("FILE")
        ->group(kPortGroup);
    app.add_option("--home", options.home,
                   "the utility folder with RQFlash.cfg, ports.map and the\n"
                   "images Rq16boot.bin, Rq16load.bin, Rq26load.bin;\n"
                   "default: $RQFLASH_HOME, else\n"
                   "~/.config/orvane/rq-update-utility")
        ->type_name("DIR")
        ->group(kPortGroup);
    app.add_flag("--list-ports", options.listPorts, "list COM1 to COM20 with the device behind each, and exit")
        ->group(kPortGroup);

    // -y and -n each overwrite `answers` when seen; excludes makes the parser refuse a command
    // line that has both, so neither silently wins over the other.
    CLI::Option* yes = app.add_flag_callback(
                              "-y,--yes", [&options] { options.answers = AnswerPolicy::kYes; },
                              "answer every question with OK / Yes (unattended run;\n"
                              "the load-mode prompt is then taken as done)")
                           ->group(kQuestionGroup);
    CLI::Option* no = app.add_flag_callback(
                             "-n,--no", [&options] { options.answers = AnswerPolicy::kNo; },
                             "answer every question with Cancel / No")
                          ->group(kQuestionGroup);
    yes->excludes(no);

    RqSimOptions sim;
    std::string model;
    // The validator keeps CLI11's rule that an empty string accepts and any other text is the
    // error shown; the model is converted again after parsing.
    CLI::Option* simulate = app.add_option("--simulate", model,
                                               "rq1600 or rq2600: a simulated system in this process, on\n"
                                               "a virtual line with breaks and baud-rate mismatches as on\n"
                                               "a cable; the options below tune it, those of rqsim with\n"
                                               "--sim- in front of their names")
                                ->type_name("MODEL")
                                ->check(CLI::Validator(
                                    [](std::string& text) {
                                        return ParseModel(text) ? std::string()
                                                                : "takes rq1600 or rq2600, not \"" + text + "\"";
                                    },
                                    ""))
                                ->group(kSimulateGroup);
    // Options that only tune the simulated system; the loop below makes each one need --simulate,
    // so for example --fast alone is refused by the parser.
    std::vector<CLI::Option*> tuning = {
        app.add_flag_callback("--fast", [&options] { options.simulatePaced = false; },
                              "bytes cross at once instead of at the line rate"),
        app.add_flag("--instant", options.instant,
                     "run on simulated time: every wait and time-out of the\n"
                     "dialogue passes at once (tests, quick demonstrations;\n"
                     "questions then stop the clock until answered)"),
        app.add_option("--transcript", options.transcript, "write what crossed the line to FILE")->type_name("FILE"),
    };
    // The simulator's own options, registered under kSimPrefix, join the tuning list so they too
    // need --simulate and share its heading.
    for (CLI::Option* option : AddSimOptions(app, sim, kSimPrefix, "")) {
        tuning.push_back(option);
    }
    for (CLI::Option* option : tuning) {
        option->needs(simulate)->group(kSimulateGroup);
    }

    CLI::Option* dial = app.add_option("--dial", options.dial,
                                       "dial NUMBER through the Hayes modem on the port before\n"
                                       "connecting, and hang up after the verdict or a failure;\n"
                                       "with --simulate a simulated modem stands before the\n"
                                       "system")
                            ->type_name("NUMBER")
                            ->group(kModemGroup);
    // --pulse needs --dial: pulse dialling without a number is refused.
    app.add_flag("--pulse", options.pulseDial, "dial by pulses rather than tones")->needs(dial)->group(kModemGroup);

    app.add_flag("-v,--verbose", options.verbose, "also show the button pictures")->group(kOutputGroup);
    app.add_flag_callback("--no-progress-bar", [&options] { options.progressBar = false; },
                          "progress as lines, even on a terminal")
        ->group(kOutputGroup);

    // A value here means Parse already ended the run (help, version or a parse error) and carries
    // the exit status.
    if (const auto exitStatus = commandLine.Parse(argc, argv)) {
        return exitStatus;
    }
    // The validator accepted `model`, so ParseModel yields a value here and the dereference holds;
    // CheckOptions then judges the simulator settings together, an empty answer meaning none is
    // wrong.
    if (simulate->count() > 0) {
        sim.model = *ParseModel(model);
        if (const std::string problem = CheckOptions(sim); !problem.empty()) {
            return commandLine.Refuse("simulated system: " + problem);
        }
        options.simulate = sim;
    }
    // A modem call needs an explicit line, a named port or the simulated one; relying on the
    // configured port is refused.
    if (!options.dial.empty() && options.port.empty() && !options.simulate) {
        return commandLine.Refuse("--dial needs the modem's port: --port (or --simulate)");
    }
    // Questions are asked only under kAsk with standard input on a terminal; input from a pipe,
    // --yes or --no each make canAsk false.
    const bool canAsk = options.answers == AnswerPolicy::kAsk && isatty(STDIN_FILENO) != 0;
    // --list-ports needs no file; otherwise a missing file is refused unless it can be asked for.
    if (!options.listPorts && options.file.empty() && !canAsk) {
        return commandLine.Refuse(
            "--file is missing: name the update file (it can be asked for only on a terminal, without --yes or --no)");
    }
    // Empty: the program goes on with `options` filled.
    return std::nullopt;
}
