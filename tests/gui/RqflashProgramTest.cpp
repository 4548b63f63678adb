// The window program's command line, run as a user runs it: what it answers
// needs no display.
#include <gtest/gtest.h>

#include <string>

#include "support/CommandRun.h"

namespace {

testsupport::CommandRun Rqflash(const std::string& arguments) {
    return testsupport::RunCommand(std::string("'") + RQFLASH_PATH + "' " + arguments + " 2>&1");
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
        const testsupport::CommandRun run = Rqflash(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    }
    EXPECT_EQ(Rqflash("--help").output.find("-v,"), std::string::npos);
}

}  // namespace
