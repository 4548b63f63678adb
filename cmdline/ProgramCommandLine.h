// The command line of one of the project's programs, parsed by CLI11 with the
// conventions they all share: --help prints the usage on standard output,
// --version prints "PROGRAM VERSION", and a wrong command line is told on
// standard error as "PROGRAM: what is wrong" (naming the option as it was
// typed) followed by "Try 'PROGRAM --help'.", ending the program with exit
// status 2. An option is added in one place: its line on App().
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

class ProgramCommandLine {
public:
    static constexpr int kExitUsage = 2;

    // `version` empty: the project's version.
    ProgramCommandLine(std::string program, std::string description, std::string version = "");

    CLI::App& App() { return app_; }

    // Parses the arguments. Empty when the program goes on; otherwise the
    // exit status it ends with: 0 after --help or --version, kExitUsage after
    // a wrong command line (already told).
    std::optional<int> Parse(int argc, char** argv);

    // Tells `problem`, found after parsing (options that do not go together,
    // a value another option refuses), as Parse tells its own; returns
    // kExitUsage.
    int Refuse(const std::string& problem) const;

    const std::string& Program() const { return program_; }

private:
    std::string Describe(const CLI::ParseError& error) const;
    std::string TypedName(const CLI::Option& option) const;

    std::string program_;
    CLI::App app_;
    std::vector<std::string> args_;
};

// The project's version ("0.1").
const char* ProjectVersion();
