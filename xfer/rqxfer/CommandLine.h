// The command line of rqxfer:
//   rqxfer send --protocol NAME [--port PORT] [--baud RATE] [--seven-bit] [-v] FILE...
//   rqxfer receive --protocol NAME [--port PORT] [--baud RATE] [--seven-bit] [-v] [-C DIR] [FILE]
//   rqxfer send|receive --protocol bplus ... (the host drives the exchange)
//   rqxfer send|receive --protocol ascii [--line-delay MS] [--char-delay MS] [--drop-lf] ...
//   rqxfer send --protocol zmodem [--resume] [--manage CHOICE] ... FILE...
//   rqxfer receive --protocol zmodem [--resume] ...
//   rqxfer --list-ports | --help | --version
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "xfer/ProtocolRegistry.h"

struct CommandLine {
    enum class Action { kSend, kReceive, kListPorts };

    Action action = Action::kSend;
    const ProtocolEntry* protocol = nullptr;
    std::string port;      // empty: standard input and output are the line
    long baud = 0;         // 0: leave the line's speed as the library sets it
    bool verbose = false;  // the protocol log on standard error
    bool sevenBit = false; // kermit over a line of seven data bits
    std::string folder;    // a receive that takes its names from the line writes here; empty: the current folder
    long lineDelayMs = 0;  // ascii send: pause after each line
    long charDelayMs = 0;  // ascii send: pause after each character
    bool dropLineFeeds = false;  // ascii: line feeds neither sent nor captured
    bool resume = false;   // zmodem: receiving, continue partial files; sending, ask the receiver to do so
    int manage = 0;        // zmodem send: a ZmodemFileManagement choice; 0: none
    std::vector<std::string> files;  // sent; the one file received (single-file protocols)
};

// Parses `argv` into `command`. Empty when the program goes on; otherwise the
// exit status it ends with (--help and --version answered, a wrong command
// line told).
std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& command);
