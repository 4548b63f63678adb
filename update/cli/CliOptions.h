// The command line of rqflash-cli.
#pragma once

#include <optional>
#include <string>

#include "sim/RqSimOptions.h"

// How the terminal front end answers the utility's questions.
enum class AnswerPolicy {
    kAsk,  // on the terminal (standard input); end of input answers Cancel / No
    kYes,  // OK and Yes to every question
    kNo,   // Cancel and No to every question
};

struct CliOptions {
    std::string port;           // "COM3", "3" or a device path; empty: the configured port
    std::string file;           // update file; empty: asked for on the terminal
    std::string home;           // utility folder; empty: the platform's
    AnswerPolicy answers = AnswerPolicy::kAsk;
    bool listPorts = false;
    bool verbose = false;       // also show the button pictures
    bool progressBar = true;    // a redrawn bar on a terminal (lines otherwise)

    // --simulate: a simulated system in this process, on a virtual line.
    std::optional<RqSimOptions> simulate;
    bool simulatePaced = true;  // bytes take the time the line rate gives them
    bool instant = false;       // the run goes on simulated time: no wait takes real time
    std::string transcript;     // file for the simulated line's transcript

    // --dial: a call through a Hayes modem on the port before Connect.
    std::string dial;           // the number; empty: no modem
    bool pulseDial = false;     // dial by pulses rather than tones
};

// Parses `argv` into `options`. Empty when the program goes on; otherwise
// the exit status it ends with (--help and --version answered, a wrong
// command line told).
std::optional<int> ParseCliOptions(int argc, char** argv, CliOptions& options);
