/*
 * Holds the simulator's command-line arguments as a table. Each entry has a name, a value label,
 * help text and an apply function that writes into RqSimOptions. AddSimOptions registers each
 * entry with CLI11 under a caller's prefix and group, and turns a non-empty problem text into a
 * CLI::ValidationError. The table is built once as a function-local static, so every option's
 * callback can keep a reference to its entry.
 */
#include "sim/RqSimArguments.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <functional>

namespace {

// One command-line argument with the function that applies its value.
struct Argument {
    const char* name;   // without the leading dashes
    const char* value;  // nullptr for a flag
    const char* help;
    // Applies the value; returns an empty text or the problem.
    std::function<std::string(const std::string&, RqSimOptions&)> apply;
};

// Accepts only whole unsigned decimal text. "12x" fails because parsing stops before the end; "",
// "-1" and values beyond uint32_t also fail. On failure `value` is left unchanged.
std::string Number(const std::string& text, uint32_t& value) {
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && at == end ? std::string() : "'" + text + "' is not a number";
}

const std::vector<Argument>& Arguments() {
    static const std::vector<Argument> arguments = {
        {"model", "MODEL", "rq1600 (default) or rq2600",
         [](const std::string& v, RqSimOptions& o) {
             auto model = ParseModel(v);
             if (!model) {
                 return "unknown model '" + v + "' (rq1600 or rq2600)";
             }
             o.model = *model;
             return std::string();
         }},
        {"state", "STATE",
         "where the system starts: running (default), load\n"
         "(RUN/LOAD switch at LOAD), bootloader (waiting in its\n"
         "boot loader, as an RQ2600 after RESET)",
         [](const std::string& v, RqSimOptions& o) {
             auto state = ParseStartState(v);
             if (!state) {
                 return "unknown state '" + v + "' (running, load or bootloader)";
             }
             o.startState = *state;
             return std::string();
         }},
        {"prompt-baud", "RATE", "rate of the command prompt: 38400, 19200, 9600\n(default), 4800, 2400, 1200",
         [](const std::string& v, RqSimOptions& o) {
             // On bad text the rate stays 0 and 0 is stored, but the returned problem makes the
             // option fail. Any number is accepted here; the rates listed in the help are not
             // checked in this function.
             uint32_t rate = 0;
             std::string problem = Number(v, rate);
             o.promptBaud = static_cast<int>(rate);
             return problem;
         }},
        {"sw-version", "TEXT", "software version in the identity reply (default\nV01.03.00)",
         [](const std::string& v, RqSimOptions& o) {
             o.version = v;
             return std::string();
         }},
        {"generation", "CHAR", "RQ2600: character at offset 64 of the identity\nreply; 4 = not updatable",
         [](const std::string& v, RqSimOptions& o) {
             // Exactly one character is required; "" and "44" are both refused.
             if (v.size() != 1) {
                 return std::string("the generation is one character");
             }
             o.generation = v[0];
             return std::string();
         }},
        {"identity-model", "TEXT", "model text of the identity reply (an unknown model)",
         [](const std::string& v, RqSimOptions& o) {
             o.identityModel = v;
             return std::string();
         }},
        {"memory", "KB", "loader memory in thousands of bytes (default 512 for\nRQ1600, 960 for RQ2600)",
         [](const std::string& v, RqSimOptions& o) { return Number(v, o.memoryKb); }},
        {"silent", nullptr, "answer nothing at all",
         [](const std::string&, RqSimOptions& o) {
             o.silent = true;
             return std::string();
         }},
        {"echo-fail-at", "N", "load mode: byte N (from 0, since power-on or RESET)\ncomes back changed",
         [](const std::string& v, RqSimOptions& o) {
             uint32_t index = 0;
             std::string problem = Number(v, index);
             // The index from Number is stored as an int.
             o.echoFailAt = static_cast<int>(index);
             return problem;
         }},
        {"verdict", "TEXT", "send TEXT after \"load \" instead of the loader's own\nverdict",
         [](const std::string& v, RqSimOptions& o) {
             o.verdict = v;
             return std::string();
         }},
        {"no-verdict", nullptr, "send neither \"load \" nor a verdict",
         [](const std::string&, RqSimOptions& o) {
             o.noVerdict = true;
             return std::string();
         }},
        {"loader-silent", nullptr, "the loader program starts but never greets",
         [](const std::string&, RqSimOptions& o) {
             o.loaderSilent = true;
             return std::string();
         }},
        {"loader-no-start", nullptr, "the loader greets but never sends XMODEM start\ncharacters",
         [](const std::string&, RqSimOptions& o) {
             o.loaderNoStart = true;
             return std::string();
         }},
        {"noise", "PPM", "damage bytes on the line, PPM in a million, both\ndirections",
         [](const std::string& v, RqSimOptions& o) { return Number(v, o.noisePpm); }},
        {"noise-seed", "N", "seed of the noise (default 1)",
         [](const std::string& v, RqSimOptions& o) { return Number(v, o.noiseSeed); }},
        {"program-ms", "MS", "time the loader takes to program a received file\n(default 1500)",
         [](const std::string& v, RqSimOptions& o) { return Number(v, o.programMs); }},
    };
    return arguments;
}

}  // namespace

// Option names are prefix plus the table name, which has no dashes. The prefix must therefore
// supply them: "--" gives "--model". `options` is captured by reference and must outlive parsing.
std::vector<CLI::Option*> AddSimOptions(CLI::App& app, RqSimOptions& options, const std::string& prefix,
                                        const std::string& group) {
    std::vector<CLI::Option*> added;
    for (const Argument& argument : Arguments()) {
        const std::string name = prefix + argument.name;
        // `argument` refers into the static table, so this capture stays valid after AddSimOptions
        // returns.
        const auto apply = [&options, &argument, name](const std::string& value) {
            if (std::string problem = argument.apply(value, options); !problem.empty()) {
                throw CLI::ValidationError(name, problem);
            }
        };
        CLI::Option* option = nullptr;
        if (argument.value != nullptr) {
            option = app.add_option_function<std::string>(name, apply, argument.help)->type_name(argument.value);
        } else {
            // A flag calls its apply function with an empty value, which the flag entries ignore.
            option = app.add_flag_callback(name, [apply] { apply(""); }, argument.help);
        }
        // Each option is placed in `group` and returned, so the caller can configure them further.
        added.push_back(option->group(group));
    }
    return added;
}
