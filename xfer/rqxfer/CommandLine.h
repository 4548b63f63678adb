// The command line of rqxfer:
//   rqxfer send|receive --protocol NAME [--port PORT] [--baud RATE] [-v] FILE...
//   rqxfer --list-ports | --help
#pragma once

#include <string>
#include <vector>

#include "xfer/ProtocolRegistry.h"

struct CommandLine {
    enum class Action { kSend, kReceive, kListPorts, kHelp };

    Action action = Action::kHelp;
    const ProtocolEntry* protocol = nullptr;
    std::string port;      // empty: standard input and output are the line
    long baud = 0;         // 0: leave the line's speed as the library sets it
    bool verbose = false;  // the protocol log on standard error
    std::vector<std::string> files;
};

// Parses `args` (without the program name). Returns an empty text on
// success, else what is wrong, for a usage message.
std::string ParseCommandLine(const std::vector<std::string>& args, CommandLine& command);

// The --help text.
std::string UsageText();
