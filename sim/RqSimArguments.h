// The command-line form of RqSimOptions, shared by rqsim and by programs that
// start a simulated system in-process.
#pragma once

#include <string>
#include <vector>

#include "sim/RqSimOptions.h"

// Applies the arguments in `args` (without the program name) that set
// options, in order; arguments it does not know are appended to `rest`.
// Returns an empty text, or what is wrong with an argument it knows (a
// missing or bad value). Options take their value as the next argument or
// after '=' ("--model rq2600", "--model=rq2600").
std::string ParseSimArguments(const std::vector<std::string>& args, RqSimOptions& options,
                              std::vector<std::string>& rest);

// The lines that describe the options ParseSimArguments knows, for --help.
std::string SimArgumentsHelp();
