// The command line of rqxfer:
//   rqxfer send --protocol NAME [--port PORT] [--baud RATE] [--seven-bit] [-v] FILE...
//   rqxfer receive --protocol NAME [--port PORT] [--baud RATE] [--seven-bit] [-v] [-C DIR] [FILE]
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
    bool sevenBit = false; // kermit over a line of seven data bits
    std::string folder;    // a receive that takes its names from the line writes here; empty: the current folder
    long lineDelayMs = 0;  // ascii send: pause after each line
    long charDelayMs = 0;  // ascii send: pause after each character
    bool dropLineFeeds = false;  // ascii: line feeds neither sent nor captured
    std::vector<std::string> files;  // sent; the one file received (single-file protocols)
};

// Parses `args` (without the program name). Returns an empty text on
// success, else what is wrong, for a usage message.
std::string ParseCommandLine(const std::vector<std::string>& args, CommandLine& command);

// The --help text.
std::string UsageText();
