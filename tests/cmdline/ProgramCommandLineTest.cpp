// The conventions every program's command line keeps: --help and --version
// on standard output with status 0, a wrong command line told on standard
// error with the option as it was typed, and status 2.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cmdline/ProgramCommandLine.h"

namespace {

// The status Parse returned, what it printed on each stream, and the values the options were bound
// to.
struct Outcome {
    std::optional<int> status;
    std::string out;
    std::string err;
    std::string port;
    std::string file;
    bool verbose = false;
};

// Parses `args` as the command line of a small program with a port, a flag,
// a validated count and one file.
Outcome Parse(std::vector<std::string> args) {
    // A version is given so that --version has something to print.
    ProgramCommandLine commandLine("prog", "Does what a program does.", "9.9");
    CLI::App& app = commandLine.App();
    Outcome outcome;
    app.add_option("-p,--port", outcome.port, "the port")->type_name("PORT");
    app.add_flag("-v,--verbose", outcome.verbose, "say more");
    // --count is bound to no variable. Its validator accepts only "3" and returns the message for
    // any other value; an empty string means the value is valid.
    app.add_option("--count", "how many")
        ->type_name("N")
        ->check(CLI::Validator(
            [](std::string& text) { return text == "3" ? std::string() : "'" + text + "' is not three"; }, ""));
    app.add_option("FILE", outcome.file, "the file");

    // The program name is put in front to stand as argv[0].
    args.insert(args.begin(), "prog");
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which live until Parse returns.
    for (std::string& arg : args) argv.push_back(arg.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Both streams are captured only around Parse, so the outcome holds just what parsing printed.
    outcome.status = commandLine.Parse(static_cast<int>(argv.size()), argv.data());
    outcome.out = testing::internal::GetCapturedStdout();
    outcome.err = testing::internal::GetCapturedStderr();
    return outcome;
}

TEST(ProgramCommandLine, WrongCommandLinesAreToldWithTheNameTypedAndEndWithTwo) {
    const struct {
        std::vector<std::string> args;
        const char* problem;
    } cases[] = {
        {{"-p"}, "-p needs a value (PORT)"},
        {{"--port"}, "--port needs a value (PORT)"},
        {{"-v", "--port"}, "--port needs a value (PORT)"},
        {{"--bogus=1"}, "unknown option --bogus"},
        {{"-x", "file"}, "unknown option -x"},
        {{"one", "two"}, "unexpected argument \"two\""},
        {{"--count", "4"}, "--count: '4' is not three"},
        {{"--count=5"}, "--count: '5' is not three"},
        {{"--verbose=2"}, "--verbose takes no value"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = Parse(c.args);
        // The first argument identifies the failing case in the output.
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(outcome.status, std::optional<int>(ProgramCommandLine::kExitUsage));
        EXPECT_EQ(outcome.err, "prog: " + std::string(c.problem) + "\nTry 'prog --help'.\n");
        EXPECT_EQ(outcome.out, "");
    }
}

TEST(ProgramCommandLine, HelpAndVersionGoToStandardOutputAndEndWithZero) {
    const Outcome version = Parse({"--version"});
    EXPECT_EQ(version.status, std::optional<int>(0));
    EXPECT_EQ(version.out, "prog 9.9\n");
    EXPECT_EQ(version.err, "");

    // -h still prints help and ends with 0 even when it follows a complete --port option.
    const Outcome help = Parse({"--port", "COM1", "-h"});
    EXPECT_EQ(help.status, std::optional<int>(0));
    // rfind with position 0 checks that the help text begins with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: prog", 0), 0u) << help.out;
    for (const char* text : {"Does what a program does.", "-p,--port PORT", "--count N", "--version", "--help"}) {
        EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
    }
    EXPECT_EQ(help.err, "");
}

TEST(ProgramCommandLine, GoodCommandLinesGoOn) {
    // "-vp COM1" combines short options: -v sets the flag, and -p takes the next word as its
    // value.
    Outcome outcome = Parse({"-vp", "COM1", "--count=3", "update.bin"});
    // nullopt means parsing succeeded and the program goes on.
    EXPECT_EQ(outcome.status, std::nullopt) << outcome.err;
    EXPECT_EQ(outcome.port, "COM1");
    EXPECT_TRUE(outcome.verbose);
    EXPECT_EQ(outcome.file, "update.bin");

    // After "--" a word that looks like an option is a file.
    outcome = Parse({"--", "-name"});
    EXPECT_EQ(outcome.status, std::nullopt) << outcome.err;
    EXPECT_EQ(outcome.file, "-name");
}

TEST(ProgramCommandLine, AProblemFoundAfterParsingIsToldTheSameWay) {
    // Built without a version and with an empty description. Refuse alone is checked.
    ProgramCommandLine commandLine("prog", "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(commandLine.Refuse("--a and --b do not go together"), ProgramCommandLine::kExitUsage);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "prog: --a and --b do not go together\nTry 'prog --help'.\n");
}

}  // namespace
