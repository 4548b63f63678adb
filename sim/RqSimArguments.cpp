#include "sim/RqSimArguments.h"

#include <charconv>
#include <functional>

namespace {

struct Argument {
    const char* name;
    const char* value;  // nullptr for a flag
    const char* help;
    // Applies the value; returns an empty text or the problem.
    std::function<std::string(const std::string&, RqSimOptions&)> apply;
};

std::string Number(const std::string& text, uint32_t& value) {
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && at == end ? std::string() : "'" + text + "' is not a number";
}

const std::vector<Argument>& Arguments() {
    static const std::vector<Argument> arguments = {
        {"--model", "MODEL", "rq1600 (default) or rq2600",
         [](const std::string& v, RqSimOptions& o) {
             auto model = ParseModel(v);
             if (!model) {
                 return "unknown model '" + v + "'";
             }
             o.model = *model;
             return std::string();
         }},
        {"--state", "STATE",
         "where the system starts: running (default), load (RUN/LOAD switch at LOAD),\n"
         "boot (waiting in its boot loader, as an RQ2600 after RESET)",
         [](const std::string& v, RqSimOptions& o) {
             if (v == "running") {
                 o.startState = RqStartState::Running;
             } else if (v == "load") {
                 o.startState = RqStartState::LoadMode;
             } else if (v == "boot") {
                 o.startState = RqStartState::BootLoader;
             } else {
                 return "unknown state '" + v + "'";
             }
             return std::string();
         }},
        {"--prompt-baud", "RATE", "rate of the command prompt: 38400, 19200, 9600 (default), 4800, 2400, 1200",
         [](const std::string& v, RqSimOptions& o) {
             uint32_t rate = 0;
             std::string problem = Number(v, rate);
             o.promptBaud = static_cast<int>(rate);
             return problem;
         }},
        {"--version", "TEXT", "software version in the identity reply (default V01.03.00)",
         [](const std::string& v, RqSimOptions& o) {
             o.version = v;
             return std::string();
         }},
        {"--generation", "CHAR", "RQ2600: character at offset 64 of the identity reply; 4 = not updatable",
         [](const std::string& v, RqSimOptions& o) {
             if (v.size() != 1) {
                 return std::string("the generation is one character");
             }
             o.generation = v[0];
             return std::string();
         }},
        {"--identity-model", "TEXT", "model text of the identity reply (an unknown model)",
         [](const std::string& v, RqSimOptions& o) {
             o.identityModel = v;
             return std::string();
         }},
        {"--memory", "KB", "loader memory in thousands of bytes (default 512 for RQ1600, 960 for RQ2600)",
         [](const std::string& v, RqSimOptions& o) { return Number(v, o.memoryKb); }},
        {"--silent", nullptr, "answer nothing at all",
         [](const std::string&, RqSimOptions& o) {
             o.silent = true;
             return std::string();
         }},
        {"--echo-fail-at", "N", "load mode: byte N (from 0, since power-on or RESET) comes back changed",
         [](const std::string& v, RqSimOptions& o) {
             uint32_t index = 0;
             std::string problem = Number(v, index);
             o.echoFailAt = static_cast<int>(index);
             return problem;
         }},
        {"--verdict", "TEXT", "send TEXT after \"load \" instead of the loader's own verdict",
         [](const std::string& v, RqSimOptions& o) {
             o.verdict = v;
             return std::string();
         }},
        {"--no-verdict", nullptr, "send neither \"load \" nor a verdict",
         [](const std::string&, RqSimOptions& o) {
             o.noVerdict = true;
             return std::string();
         }},
        {"--loader-silent", nullptr, "the loader program starts but never greets",
         [](const std::string&, RqSimOptions& o) {
             o.loaderSilent = true;
             return std::string();
         }},
        {"--loader-no-start", nullptr, "the loader greets but never sends XMODEM start characters",
         [](const std::string&, RqSimOptions& o) {
             o.loaderNoStart = true;
             return std::string();
         }},
        {"--noise", "PPM", "damage bytes on the line, PPM in a million, both directions",
         [](const std::string& v, RqSimOptions& o) { return Number(v, o.noisePpm); }},
        {"--noise-seed", "N", "seed of the noise (default 1)",
         [](const std::string& v, RqSimOptions& o) { return Number(v, o.noiseSeed); }},
        {"--program-ms", "MS", "time the loader takes to program a received file (default 1500)",
         [](const std::string& v, RqSimOptions& o) { return Number(v, o.programMs); }},
    };
    return arguments;
}

}  // namespace

std::string ParseSimArguments(const std::vector<std::string>& args, RqSimOptions& options,
                              std::vector<std::string>& rest) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        if (const size_t equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
            inlineValue = true;
        }
        const Argument* known = nullptr;
        for (const auto& argument : Arguments()) {
            if (name == argument.name) {
                known = &argument;
            }
        }
        if (known == nullptr) {
            rest.push_back(args[i]);
            continue;
        }
        if (known->value != nullptr && !inlineValue) {
            if (i + 1 == args.size()) {
                return name + " needs a value (" + known->value + ")";
            }
            value = args[++i];
        } else if (known->value == nullptr && inlineValue) {
            return name + " takes no value";
        }
        if (std::string problem = known->apply(value, options); !problem.empty()) {
            return name + ": " + problem;
        }
    }
    return CheckOptions(options);
}

std::string SimArgumentsHelp() {
    std::string help;
    for (const auto& argument : Arguments()) {
        std::string head = std::string("  ") + argument.name + (argument.value ? std::string(" ") + argument.value : "");
        head.resize(std::max<size_t>(head.size() + 1, 24), ' ');
        std::string text = argument.help;
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
            text.insert(at + 1, std::string(24, ' '));
            at += 24;
        }
        help += head + text + "\n";
    }
    return help;
}
