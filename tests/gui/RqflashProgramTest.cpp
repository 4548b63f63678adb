// The window program's command line, run as a user runs it: what it answers
// needs no display.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct ProgramRun {
    std::string output;
    int status = -1;
};

ProgramRun Rqflash(const std::string& arguments) {
    const std::string command = std::string("'") + RQFLASH_PATH + "' " + arguments + " 2>&1; echo \"exit=$?\"";
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
    pclose(pipe);
    const std::string::size_type at = run.output.rfind("exit=");
    if (at != std::string::npos) {
        run.status = std::stoi(run.output.substr(at + 5));
        run.output.erase(at);
    }
    return run;
}

TEST(RqflashProgram, AnswersVersionAndHelpAsTheOtherProgramsDo) {
    const struct {
        const char* arguments;
        int status;
        const char* said;
    } cases[] = {
        {"--version", 0, "rqflash "},
        {"--help", 0, "  --version"},
        // -v is verbose elsewhere; here it is no option at all.
        {"-v", 2, "Try 'rqflash --help'."},
        {"--no-such-option", 2, "no-such-option"},
        {"stray", 2, "unexpected argument \"stray\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramRun run = Rqflash(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    }
    EXPECT_EQ(Rqflash("--help").output.find("-v,"), std::string::npos);
}

}  // namespace
