// The command-line form of the simulated B+ host (rqsim --bplus-host DIR):
// the folder it serves, the transfers it starts by itself, its window.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sim/BPlusHost.h"
#include "sim/BPlusHostOptions.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

struct BPlusHostArguments {
    BPlusHostOptions options;
    bool wanted = false;  // --bplus-host was given
    // Transfers the host starts as if they had been typed at its prompt,
    // one after the other, in the order given.
    std::vector<std::pair<BPlusHost::Direction, std::string>> requests;
};

// Adds to `app`, in the help group `group`, --bplus-host DIR and the options
// that go with it; each sets its part of `arguments` as it is parsed.
// Returns the options added but --bplus-host, so that a program can refuse
// them without it. After parsing, CheckOptions(arguments.options) judges the
// whole.
std::vector<CLI::Option*> AddBPlusHostOptions(CLI::App& app, BPlusHostArguments& arguments, const std::string& group);
