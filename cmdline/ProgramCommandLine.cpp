#include "cmdline/ProgramCommandLine.h"

#include <cstdio>
#include <memory>

namespace {

// Room for the widest option column of the programs' helps.
constexpr std::size_t kOptionColumn = 26;

// The help as the programs print it: the usage line first, then what the
// program does, the options in their groups, and the footer.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        if (mode == CLI::AppFormatMode::Sub) {
            return make_expanded(app);
        }
        return make_usage(app, name) + make_description(app) + make_positionals(app) + make_groups(app, mode) +
               "\n" + make_footer(app);
    }

    // An option's value as its name for the value ("--port PORT"), without
    // the relations between options, which the descriptions tell.
    std::string make_option_opts(const CLI::Option* option) const override {
        return option->get_type_size() != 0 && !option->get_type_name().empty() ? " " + option->get_type_name() : "";
    }
};

}  // namespace

ProgramCommandLine::ProgramCommandLine(std::string program, std::string description, std::string version)
    : program_(std::move(program)), app_(std::move(description), program_) {
    app_.set_version_flag("--version", program_ + " " + (version.empty() ? ProjectVersion() : version),
                          "print the program's name and version, and exit");
    app_.set_help_flag("-h,--help", "print this help, and exit");
    auto formatter = std::make_shared<HelpFormatter>();
    formatter->column_width(kOptionColumn);
    app_.formatter(formatter);
    // Unknown options and stray words are told by Parse, which names them.
    app_.allow_extras();
    // A flag given a value ("--verbose=2") is a mistake, not a setting.
    app_.option_defaults()->disable_flag_override();
}

std::optional<int> ProgramCommandLine::Parse(int argc, char** argv) {
    args_.assign(argv + 1, argv + argc);
    try {
        app_.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            return app_.exit(error);
        }
        return Refuse(Describe(error));
    }
    // CLI11 keeps the "--" that ends the options among what is left.
    std::vector<std::string> rest = app_.remaining(true);
    std::erase(rest, "--");
    if (!rest.empty()) {
        const std::string& first = rest.front();
        if (first.size() > 1 && first[0] == '-') {
            return Refuse("unknown option " + first.substr(0, first.find('=')));
        }
        return Refuse("unexpected argument \"" + first + "\"");
    }
    return std::nullopt;
}

int ProgramCommandLine::Refuse(const std::string& problem) const {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program_.c_str(), problem.c_str(), program_.c_str());
    return kExitUsage;
}

// CLI11 starts the texts of its errors about an option with the option's
// first long name and a colon; the user may have typed another of its names.
std::string ProgramCommandLine::Describe(const CLI::ParseError& error) const {
    const std::string message = error.what();
    static const std::string kFlagValue = " was given a disallowed flag override";
    if (const std::size_t at = message.find(kFlagValue); at != std::string::npos) {
        const std::string name = message.substr(0, at);
        const CLI::Option* flag = app_.get_option_no_throw(name.rfind('-', 0) == 0 ? name : "--" + name);
        return (flag != nullptr ? TypedName(*flag) : name) + " takes no value";
    }
    const std::size_t colon = message.find(':');
    const CLI::Option* option = colon == std::string::npos ? nullptr : app_.get_option_no_throw(message.substr(0, colon));
    if (option == nullptr) {
        return message;
    }
    if (option->get_lnames().empty() && option->get_snames().empty()) {
        // A positional argument: its problem names the word typed.
        return message.substr(message.find_first_not_of(' ', colon + 1));
    }
    const std::string typed = TypedName(*option);
    if (error.get_name() == "ArgumentMismatch" && option->get_type_size() > 0) {
        return typed + " needs a value (" + option->get_type_name() + ")";
    }
    return typed + message.substr(colon);
}

// The name of `option` as the command line spells it: the first of its long
// names or short letters that occurs there.
std::string ProgramCommandLine::TypedName(const CLI::Option& option) const {
    for (const std::string& arg : args_) {
        for (const std::string& name : option.get_lnames()) {
            const std::string spelled = "--" + name;
            if (arg == spelled || arg.rfind(spelled + "=", 0) == 0) {
                return spelled;
            }
        }
        if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-') {
            for (const std::string& letter : option.get_snames()) {
                if (arg.find(letter, 1) != std::string::npos) {
                    return "-" + letter;
                }
            }
        }
    }
    return option.get_name();
}

const char* ProjectVersion() { return RQ_VERSION; }
