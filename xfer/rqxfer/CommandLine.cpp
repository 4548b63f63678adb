/*
 * Turns rqxfer's arguments into a CommandLine in three stages. ParseCommandLine registers every
 * option with CLI11 through ProgramCommandLine, and validators reject malformed text while
 * parsing. It then resolves the protocol and --manage names. Finally Problem checks the rules that
 * tie options together. kDescription, kFooter and ProtocolHelp make up the help text. A non-empty
 * result is the exit status the program ends with; --list-ports skips every check after parsing.
 */
#include "xfer/rqxfer/CommandLine.h"

#include <algorithm>
#include <iterator>

#include "cmdline/ProgramCommandLine.h"
#include "xfer/Zmodem.h"

namespace {

constexpr char kDescription[] =
    "Sends or receives files over a serial line.\n"
    "  rqxfer send --protocol NAME [--port PORT] [--baud RATE] [-v] FILE...\n"
    "  rqxfer receive --protocol NAME [--port PORT] [--baud RATE] [-v] FILE\n"
    "  rqxfer receive --protocol ymodem|ymodem-g|kermit|zmodem|bplus [--port PORT]\n"
    "                 [--baud RATE] [-v] [-C DIR] [--resume]\n"
    "  rqxfer send --protocol ascii [--line-delay MS] [--char-delay MS] [--drop-lf]\n"
    "              [--port PORT] [--baud RATE] [-v] FILE...\n"
    "  rqxfer receive --protocol ascii [--drop-lf] [--port PORT] [--baud RATE] [-v] FILE\n"
    "  rqxfer --list-ports\n"
    "XMODEM moves one file, which the receiver names; ymodem, kermit and zmodem\n"
    "send every FILE (a name or a pattern such as '*.bin') in one batch, and their\n"
    "receivers write each file under the name the sender gives.\n"
    "With bplus a host drives the exchange: rqxfer answers its ENQ (waiting up to\n"
    "60 s for each transfer) and serves its requests: a send offers the FILEs and\n"
    "ends once the host has had each of them, a receive takes one file the host\n"
    "sends. ascii sends text line by line (a line ends at CR or after 82\n"
    "characters); an ascii receive captures everything that arrives into FILE until\n"
    "the line has been silent for 10 s, or until Ctrl-C.";

constexpr char kFooter[] =
    "A progress line shows on standard error when it is a terminal. Ctrl-C cancels the\n"
    "transfer and tells the other end. A file received with XMODEM keeps the sender's\n"
    "padding at its end (XMODEM carries no file size); YMODEM carries each file's\n"
    "size and modification time.\n"
    "\n"
    "Exit status: 0 when the transfer succeeded, 1 when it failed, 2 for a bad command.";

// The choices of --manage, by the names the command line takes.
struct ManageChoice {
    const char* name;
    int choice;
};
// Each entry needs a nonzero value, because ManageChoiceNamed returns 0 for "no match" and the
// --manage validator would then reject that name.
constexpr ManageChoice kManageChoices[] = {
    {"newer", FILE_NEWER},         {"newer-or-longer", FILE_NEWER_OR_LONGER}, {"append", FILE_APPEND},
    {"overwrite", FILE_OVERWRITE}, {"different", FILE_DIFFERENT},            {"protect", FILE_PROTECT},
};

// The choice `name` stands for; 0 for none.
int ManageChoiceNamed(const std::string& name) {
    // Linear, exact and case-sensitive search. An empty name, which is what manageName holds when
    // --manage was not given, matches nothing and yields 0, so command.manage stays "none".
    const auto known = std::find_if(std::begin(kManageChoices), std::end(kManageChoices),
                                    [&](const ManageChoice& c) { return name == c.name; });
    return known != std::end(kManageChoices) ? known->choice : 0;
}

// The most digits a line rate has (a rate above this is no rate at all).
constexpr std::size_t kLongestRate = 9;
// The most digits a delay has (about a day in milliseconds).
constexpr std::size_t kLongestDelay = 8;

// The --protocol line of the help: every protocol of the registry.
std::string ProtocolHelp() {
    std::string text = "the transfer protocol:";
    for (const ProtocolEntry& entry : Protocols()) {
        // One indented "name: description" line per registry entry, in the registry's order.
        text += "\n  " + std::string(entry.name) + ": " + entry.description;
    }
    return text;
}

// What is wrong with a parsed command line, or "".
std::string Problem(const CommandLine& command) {
    // Checks run in a fixed order and the first failure is returned, so a command with several
    // faults reports only the earliest one. Requires command.protocol to be non-null, which
    // ParseCommandLine ensures before calling.
    const bool receiving = command.action == CommandLine::Action::kReceive;
    const std::string name = command.protocol->name;
    // A receive that takes its names from the line, such as a zmodem batch receive, must name no
    // FILE. Because of the else-if chain, an empty file list is fine here.
    if (receiving && !command.protocol->needsReceiveName) {
        if (!command.files.empty()) {
            return name + " receives files under the names the sender gives: name a folder with -C DIR instead of '" +
                   command.files.front() + "'";
        }
    } else if (command.files.empty()) {
        // For example, "rqxfer send --protocol zmodem" with no FILE stops here with "name the file
        // to send".
        return "name the file to " + std::string(receiving ? "receive" : "send");
    } else if (receiving && command.files.size() > 1) {
        return name + " receives into one file";
    } else if (!command.protocol->batch && !command.protocol->hostDriven && command.files.size() > 1) {
        // Host-driven protocols such as bplus may offer several files even when they are not batch
        // protocols.
        return name + " transfers one file at a time";
    }
    // -C only makes sense where the sender supplies the names, which is the same condition as the
    // first branch above.
    if (!command.folder.empty() && !(receiving && !command.protocol->needsReceiveName)) {
        return "-C is for receiving with a protocol that names its files";
    }
    if (command.sevenBit && command.protocol->id != KERMIT) {
        return name + " needs all eight data bits: --seven-bit works with kermit";
    }
    // The delays count only when nonzero, so "--line-delay 0" with another protocol passes.
    if (command.protocol->id != ASCII && (command.dropLineFeeds || command.lineDelayMs || command.charDelayMs)) {
        return "--drop-lf, --line-delay and --char-delay are for ascii";
    }
    if (receiving && (command.lineDelayMs || command.charDelayMs)) {
        return "--line-delay and --char-delay pace a send";
    }
    if ((command.resume || command.manage != 0) && command.protocol->id != ZMODEM) {
        // When both options are given, the message names --resume.
        return std::string(command.resume ? "--resume" : "--manage") + " works with zmodem";
    }
    if (command.manage != 0 && receiving) {
        return "--manage is for sending: a zmodem receiver follows the choice the sender makes";
    }
    // A baud of 0 means the option was absent; the --baud validator already refuses an explicit 0.
    if (command.baud != 0 && command.port.empty()) {
        return "--baud needs --port (on standard input and output the line keeps its speed)";
    }
    return "";
}

}  // namespace

std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& command) {
    // Resets every field so that nothing from an earlier use of `command` survives into this
    // parse.
    command = CommandLine{};
    ProgramCommandLine commandLine("rqxfer", kDescription);
    CLI::App& app = commandLine.App();
    app.footer(kFooter);

    std::string action;
    std::string protocolName;
    std::string manageName;
    bool listPorts = false;
    app.add_option("COMMAND", action, "send or receive")
        ->type_name("")
        ->check(CLI::Validator(
            [](std::string& text) {
                // A CLI11 validator accepts on an empty string and reports any other string as the
                // error.
                return text == "send" || text == "receive" ? std::string()
                                                           : "unknown command '" + text + "' (send or receive)";
            },
            ""));
    // Collects every positional argument after COMMAND, so several files land here in order.
    app.add_option("FILE", command.files, "the files to send, or the one to receive")->type_name("");
    app.add_option("--protocol", protocolName, ProtocolHelp())
        ->type_name("NAME")
        ->check(CLI::Validator(
            [](std::string& text) {
                // Because only known names pass, FindProtocol at the later lookup cannot return
                // null for a given name.
                return FindProtocol(text) != nullptr ? std::string() : "unknown protocol '" + text + "'";
            },
            ""));
    app.add_option("--port", command.port,
                   "the line: a COM name (COM1; see --list-ports and\n"
                   "RQ_PORTMAP) or a device path (/dev/ttyUSB0,\n"
                   "/dev/pts/3). Without --port, standard input and\n"
                   "output are the line, so that a terminal program can\n"
                   "run rqxfer as its transfer helper; their speed is\n"
                   "left alone.")
        ->type_name("PORT")
        ->check(CLI::Validator(
            [](std::string& text) { return text.empty() ? "needs a port name or device path" : ""; }, ""));
    app.add_option("--baud", command.baud, "line speed with --port (default 115200), 8 data\nbits, no parity")
        ->type_name("RATE")
        ->check(CLI::Validator(
            [](std::string& text) {
                // At most nine digits keeps std::stol in range even for a 32-bit long (999999999
                // fits), and the digit-only test rules out signs and spaces. For example, "115200"
                // passes, while "-5", "0" and "000" fail.
                const bool digits = !text.empty() && text.size() <= kLongestRate &&
                                    text.find_first_not_of("0123456789") == std::string::npos;
                return digits && std::stol(text) > 0
                           ? std::string()
                           : "needs a positive number, not '" + text + "'";
            },
            ""));
    app.add_flag("--seven-bit", command.sevenBit,
                 "kermit: the line carries seven data bits (the\n"
                 "eighth may be parity, as a peer set to even parity\n"
                 "sends): bit 7 of every file byte is cleared, so only\n"
                 "text files cross intact");
    app.add_option("-C", command.folder,
                   "batch receive: write the files into DIR (default:\n"
                   "the current folder); a received name never reaches\n"
                   "outside it")
        ->type_name("DIR")
        ->check(CLI::Validator([](std::string& text) { return text.empty() ? "needs a folder" : ""; }, ""));
    // Shared by both delay options. Eight digits cap the value at 99999999 ms, which fits in a
    // long, and 0 is accepted.
    const CLI::Validator milliseconds(
        [](std::string& text) {
            const bool digits = !text.empty() && text.size() <= kLongestDelay &&
                                text.find_first_not_of("0123456789") == std::string::npos;
            return digits ? std::string() : "needs milliseconds (0 or more), not '" + text + "'";
        },
        "");
    app.add_option("--line-delay", command.lineDelayMs, "ascii send: milliseconds to pause after each line")
        ->type_name("MS")
        ->check(milliseconds);
    app.add_option("--char-delay", command.charDelayMs, "ascii send: milliseconds to pause after each\ncharacter")
        ->type_name("MS")
        ->check(milliseconds);
    app.add_flag("--drop-lf", command.dropLineFeeds,
                 "ascii: line feeds of the file are not sent, and\nreceived line feeds are not captured");
    app.add_flag("--resume", command.resume,
                 "zmodem: receiving, continue a file of the same name\n"
                 "that an interrupted receive left (without it, such\n"
                 "a file is replaced); sending, ask the receiver to\n"
                 "continue its partial copy");
    app.add_option("--manage", manageName,
                   "zmodem send: what the receiver does with a file it\n"
                   "already has: newer, newer-or-longer (take the file\n"
                   "if it is newer, or longer), append, overwrite,\n"
                   "different (if length or time differ), protect")
        ->type_name("CHOICE")
        ->check(CLI::Validator(
            [](std::string& text) {
                return ManageChoiceNamed(text) != 0
                           ? std::string()
                           : "needs one of newer, newer-or-longer, append, overwrite, different, protect";
            },
            ""));
    app.add_flag("-v,--verbose", command.verbose, "the protocol log on standard error");
    app.add_flag("--list-ports", listPorts, "the COM names and the devices behind them");

    // An exit status here means --help, --version or a parse error has already been handled.
    if (const auto exitStatus = commandLine.Parse(argc, argv)) {
        return exitStatus;
    }
    // --list-ports wins over everything else, so no action or protocol is required with it.
    if (listPorts) {
        command.action = CommandLine::Action::kListPorts;
        return std::nullopt;
    }
    // Empty only when no COMMAND positional was given, since the validator admits only send or
    // receive.
    if (action.empty()) {
        return commandLine.Refuse("say what to do: send or receive");
    }
    command.action = action == "send" ? CommandLine::Action::kSend : CommandLine::Action::kReceive;
    if (protocolName.empty()) {
        return commandLine.Refuse("--protocol is missing");
    }
    // Not null: protocolName is non-empty here and already passed the FindProtocol validator.
    command.protocol = FindProtocol(protocolName);
    command.manage = ManageChoiceNamed(manageName);
    // Runs only after protocol and manage are filled in, since Problem reads both.
    if (const std::string problem = Problem(command); !problem.empty()) {
        return commandLine.Refuse(problem);
    }
    return std::nullopt;
}
