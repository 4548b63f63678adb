// The simulator on a pseudo-terminal, in real time, and the rqsim program.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

#include "Dialogue.h"
#include "ScriptedClient.h"
#include "sim/RqSimulator.h"

namespace {

constexpr int kPort = 30;  // COM31

TEST(PtySimTest, PromptRateMismatchIsGarbageBothWays) {
    RqSimOptions options;
    options.promptBaud = 19200;
    RqSimulator sim(options);
    ASSERT_EQ(sim.StartOnPty(), "");
    ScriptedClient client(kPort, sim.SlavePath());
    ASSERT_TRUE(client.Open());
    client.SetBaud(38400);
    client.Send("\x1b");
    EXPECT_EQ(client.ReadFor(150), "") << "the system drops what it hears garbled";
    client.SetBaud(19200);
    client.Send("\x1b");
    EXPECT_TRUE(client.ReadUntil("\r\n>", 500).ends_with("\r\n>"));
    client.Send("baud 3\r");
    client.ReadUntil("baud 3", 500);
    client.Send("\x1b");
    const std::string garbage = client.ReadFor(150);
    EXPECT_FALSE(garbage.empty());
    EXPECT_EQ(garbage.find('>'), std::string::npos) << "an answer at 9600 reads as garbage at 19200";
    sim.Stop();
}

TEST(PtySimTest, WholeLoadSequenceEndsInLoadOk) {
    RqSimOptions options;
    options.model = RqModel::Rq2600;
    options.programMs = 100;
    RqSimulator sim(options);
    ASSERT_EQ(sim.StartOnPty(), "");
    ScriptedClient client(kPort, sim.SlavePath());
    ASSERT_TRUE(client.Open());
    ASSERT_EQ(FindPrompt(client), 9600);
    client.Send(std::string("wris oe-rwsg\r\0", 14));
    ASSERT_TRUE(client.ReadUntil("RQ2600 PGM", 2000).ends_with("RQ2600 PGM"));
    const LoadResult result = LoadUpdate(client, RqModel::Rq2600, SamplePath("rq2600-small.bin"));
    EXPECT_EQ(result.transferStatus, 0);
    EXPECT_EQ(result.verdict, "OK\r\n");
    EXPECT_EQ(sim.ReceivedFile().size() / 1024, 60000u / 1024 + 1);
    const std::string transcript = sim.GetTranscript().Text();
    EXPECT_NE(transcript.find("utility 115200 8N1"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("\"load OK\\r\\n\""), std::string::npos) << transcript;
    sim.Stop();
}

std::string Run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, n);
    }
    pclose(pipe);
    return output;
}

constexpr const char* kRqsim = RQ_BINARY_DIR "/sim/rqsim/rqsim";

TEST(RqsimProgramTest, HelpNamesTheOptionsAndWhatAPtyCannotDo) {
    const std::string help = Run(std::string(kRqsim) + " --help");
    for (const char* text : {"--model", "--state", "--prompt-baud", "--echo-fail-at", "--verdict", "--noise",
                             "--transcript", "no break"}) {
        EXPECT_NE(help.find(text), std::string::npos) << text;
    }
    EXPECT_NE(Run(std::string(kRqsim) + " --prompt-baud 1234 2>&1").find("1234"), std::string::npos);
}

TEST(RqsimProgramTest, ServesThePtyItPrintsUntilTerminated) {
    const std::string transcript = ::testing::TempDir() + "rqsim-transcript.txt";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(kRqsim, kRqsim, "--model", "rq2600", "--prompt-baud", "4800", "--transcript", transcript.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string path;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') {
        path += c;
    }
    ASSERT_TRUE(path.starts_with("/dev/pts/")) << path;
    {
        ScriptedClient client(kPort, path);
        ASSERT_TRUE(client.Open());
        EXPECT_EQ(FindPrompt(client), 4800);
    }
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    close(out[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(transcript);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("system  4800 8N1"), std::string::npos) << text;
}

}  // namespace
