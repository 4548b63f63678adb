// The command-line form of RqSimOptions, shared by rqsim and by programs that
// start a simulated system in-process (which put a prefix before the names).
#pragma once

#include <string>
#include <vector>

#include "sim/RqSimOptions.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

// Adds to `app`, in the help group `group`, one option per choice of a
// simulated system, named `prefix` + its name ("--" + "state", or "--sim-" +
// "state"); each sets its field of `options` as it is parsed and refuses a bad
// value naming itself. Returns the options added, so that a program can tell
// whether any was given. After parsing, CheckOptions(options) judges the
// whole.
std::vector<CLI::Option*> AddSimOptions(CLI::App& app, RqSimOptions& options, const std::string& prefix,
                                        const std::string& group);
