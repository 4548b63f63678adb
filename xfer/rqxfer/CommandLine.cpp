#include "xfer/rqxfer/CommandLine.h"

#include <cstdlib>

namespace {

// Takes the value of option `name` from "--name=VALUE" or from the next
// argument. False when there is none.
bool TakeValue(const std::vector<std::string>& args, size_t& index, const std::string& name,
               std::string& value) {
    const std::string& arg = args[index];
    if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=') {
        value = arg.substr(name.size() + 1);
        return true;
    }
    if (index + 1 >= args.size()) {
        return false;
    }
    value = args[++index];
    return true;
}

bool Matches(const std::string& arg, const std::string& name) {
    return arg == name || arg.rfind(name + "=", 0) == 0;
}

}  // namespace

std::string ParseCommandLine(const std::vector<std::string>& args, CommandLine& command) {
    command = CommandLine{};
    bool actionGiven = false;
    bool optionsEnded = false;
    std::string protocolName;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (!actionGiven) {
                if (arg == "send") {
                    command.action = CommandLine::Action::kSend;
                } else if (arg == "receive") {
                    command.action = CommandLine::Action::kReceive;
                } else {
                    return "unknown command '" + arg + "' (send or receive)";
                }
                actionGiven = true;
            } else {
                command.files.push_back(arg);
            }
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            command.action = CommandLine::Action::kHelp;
            return "";
        } else if (arg == "--list-ports") {
            command.action = CommandLine::Action::kListPorts;
            return "";
        } else if (arg == "-v" || arg == "--verbose") {
            command.verbose = true;
        } else if (arg == "--seven-bit") {
            command.sevenBit = true;
        } else if (arg == "--drop-lf") {
            command.dropLineFeeds = true;
        } else if (Matches(arg, "--line-delay") || Matches(arg, "--char-delay")) {
            const bool line = Matches(arg, "--line-delay");
            long& delay = line ? command.lineDelayMs : command.charDelayMs;
            char* end = nullptr;
            if (!TakeValue(args, i, line ? "--line-delay" : "--char-delay", value) ||
                (delay = std::strtol(value.c_str(), &end, 10)) < 0 || *end != '\0' || value.empty()) {
                return std::string(line ? "--line-delay" : "--char-delay") + " needs milliseconds (0 or more)";
            }
        } else if (arg == "-C") {
            if (!TakeValue(args, i, "-C", command.folder) || command.folder.empty()) {
                return "-C needs a folder";
            }
        } else if (Matches(arg, "--protocol")) {
            if (!TakeValue(args, i, "--protocol", protocolName)) {
                return "--protocol needs a name";
            }
        } else if (Matches(arg, "--port")) {
            if (!TakeValue(args, i, "--port", command.port) || command.port.empty()) {
                return "--port needs a port name or device path";
            }
        } else if (Matches(arg, "--baud")) {
            char* end = nullptr;
            if (!TakeValue(args, i, "--baud", value) ||
                (command.baud = std::strtol(value.c_str(), &end, 10)) <= 0 || *end != '\0') {
                return "--baud needs a positive number";
            }
        } else {
            return "unknown option '" + arg + "'";
        }
    }
    if (!actionGiven) {
        return "say what to do: send or receive";
    }
    if (protocolName.empty()) {
        return "--protocol is missing";
    }
    command.protocol = FindProtocol(protocolName);
    if (command.protocol == nullptr) {
        return "unknown protocol '" + protocolName + "'";
    }
    const bool receiving = command.action == CommandLine::Action::kReceive;
    const std::string name = command.protocol->name;
    if (receiving && !command.protocol->needsReceiveName) {
        if (!command.files.empty()) {
            return name + " receives files under the names the sender gives: name a folder with -C DIR instead of '" +
                   command.files.front() + "'";
        }
    } else if (command.files.empty()) {
        return "name the file to " + std::string(receiving ? "receive" : "send");
    } else if (receiving && command.files.size() > 1) {
        return name + " receives into one file";
    } else if (!command.protocol->batch && !command.protocol->hostDriven && command.files.size() > 1) {
        return name + " transfers one file at a time";
    }
    if (command.protocol->id != ASCII && (command.dropLineFeeds || command.lineDelayMs != 0 || command.charDelayMs != 0)) {
        return "--drop-lf, --line-delay and --char-delay are for ascii";
    }
    if (receiving && (command.lineDelayMs != 0 || command.charDelayMs != 0)) {
        return "--line-delay and --char-delay pace a send";
    }
    if (!command.folder.empty() && !(receiving && !command.protocol->needsReceiveName)) {
        return "-C is for receiving with a protocol that names its files";
    }
    if (command.sevenBit && command.protocol->id != KERMIT) {
        return name + " needs all eight data bits: --seven-bit works with kermit";
    }
    if (command.baud != 0 && command.port.empty()) {
        return "--baud needs --port (on standard input and output the line keeps its speed)";
    }
    return "";
}

std::string UsageText() {
    std::string text =
        "Usage: rqxfer send --protocol NAME [--port PORT] [--baud RATE] [-v] FILE...\n"
        "       rqxfer receive --protocol NAME [--port PORT] [--baud RATE] [-v] FILE\n"
        "       rqxfer receive --protocol ymodem|ymodem-g|kermit|zmodem [--port PORT] [--baud RATE]\n"
        "                      [-v] [-C DIR]\n"
        "       rqxfer --list-ports\n"
        "\n"
        "Sends or receives files over a serial line. XMODEM moves one file, which the\n"
        "receiver names; ymodem, kermit and zmodem send every FILE (a name or a pattern\n"
        "such as '*.bin') in one batch, and their receivers write each file under the\n"
        "name the sender gives.\n"
        "\n"
        "  --protocol NAME  the transfer protocol:\n";
    for (const ProtocolEntry& entry : Protocols()) {
        text += "                     " + std::string(entry.name) + ": " + entry.description + "\n";
    }
    text +=
        "  --port PORT      the line: a COM name (COM1; see --list-ports and RQ_PORTMAP) or a\n"
        "                   device path (/dev/ttyUSB0, /dev/pts/3). Without --port, standard\n"
        "                   input and output are the line, so that a terminal program can run\n"
        "                   rqxfer as its transfer helper; their speed is left alone.\n"
        "  --baud RATE      line speed with --port (default 115200), 8 data bits, no parity\n"
        "  --seven-bit      kermit: the line carries seven data bits (the eighth may be\n"
        "                   parity, as a peer set to even parity sends): bit 7 of every\n"
        "                   file byte is cleared, so only text files cross intact\n"
        "  -C DIR           batch receive: write the files into DIR (default: the current\n"
        "                   folder); a received name never reaches outside it\n"
        "  -v, --verbose    the protocol log on standard error\n"
        "  --list-ports     the COM names and the devices behind them\n"
        "  -h, --help       this text\n"
        "\n"
        "A progress line shows on standard error when it is a terminal. Ctrl-C cancels the\n"
        "transfer and tells the other end. A file received with XMODEM keeps the sender's\n"
        "padding at its end (XMODEM carries no file size); YMODEM carries each file's\n"
        "size and modification time.\n"
        "\n"
        "Exit status: 0 when the transfer succeeded, 1 when it failed, 2 for a bad command.\n";
    return text;
}
