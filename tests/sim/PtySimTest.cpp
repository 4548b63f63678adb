// The simulator on a pseudo-terminal, in real time, and the rqsim program.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>

#include "Dialogue.h"
#include "cmdline/ProgramCommandLine.h"
#include "RqsimProcess.h"
#include "ScriptedClient.h"
#include "sim/RqSimulator.h"
#include "sim/Transcript.h"

namespace {

// Port number handed to every ScriptedClient in this file, together with the pty path that the
// client opens.
constexpr int kPort = 30;  // COM31

// The simulator's prompt listens at 19200. An Escape sent at 38400 reaches it garbled, so nothing
// may come back within 150 ms. Only the Escape sent at the matching rate earns the "\r\n>" prompt.
TEST(PtySimTest, PromptAnswersOnlyAtItsRate) {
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
    sim.Stop();
}

// Load mode echoes whatever arrives. At the client's starting rate "AB" comes back intact. After
// the client moves to 19200, the echo must be non-empty yet contain neither 'A' nor 'B', which
// shows the garbling happens in both directions.
TEST(PtySimTest, BytesAtAnotherRateAreGarbledBothWays) {
    RqSimOptions options;
    options.startState = RqStartState::LoadMode;
    RqSimulator sim(options);
    ASSERT_EQ(sim.StartOnPty(), "");
    ScriptedClient client(kPort, sim.SlavePath());
    ASSERT_TRUE(client.Open());
    client.Send("AB");
    EXPECT_EQ(client.ReadUntil("AB", 500), "AB");
    client.SetBaud(19200);
    client.Send("AB");
    const std::string echo = client.ReadFor(150);
    EXPECT_FALSE(echo.empty()) << "load mode echoes even what it hears garbled";
    EXPECT_EQ(echo.find_first_of("AB"), std::string::npos) << EscapeBytes(echo);
    sim.Stop();
}

// Runs the whole update in real time. FindPrompt must find the prompt at 9600, and the boot
// command must bring the "RQ2600 PGM" banner within 2 s. A programMs of 100 keeps the programming
// wait short.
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
    const auto received = sim.ReceivedFile();
    // The allowed sizes run from 60000 to 60127 bytes. That admits a final 128-byte block padded
    // past the 60000 mark, but never a whole extra block.
    ASSERT_GE(received.size(), 60000u);
    EXPECT_LT(received.size(), 60000u + 128) << "XMODEM-1K ends in 128-byte blocks";
    const std::string transcript = sim.GetTranscript().Text();
    EXPECT_NE(transcript.find("utility 115200 8N1"), std::string::npos) << transcript;
    // The transcript writes sent text quoted and escaped, so the verdict is looked for with
    // literal backslashes.
    EXPECT_NE(transcript.find("\"load OK\\r\\n\""), std::string::npos) << transcript;
    sim.Stop();
}

// Runs `command` through the shell and returns everything it wrote to standard output, read 4096
// bytes at a time until fread returns 0.
std::string Output(const std::string& command) {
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
    const std::string help = Output(std::string(kRqsim) + " --help");
    for (const char* text : {"--model", "--state", "--prompt-baud", "--sw-version", "--echo-fail-at", "--verdict",
                             "--noise", "--transcript", "no break", "SIGUSR1"}) {
        EXPECT_NE(help.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(Output(std::string(kRqsim) + " --version"), "rqsim " + std::string(ProjectVersion()) + "\n");
    // Mistakes end with status 2 and name the option as it was typed.
    for (const auto& [arguments, message] : std::initializer_list<std::pair<const char*, const char*>>{
             {"--prompt-baud 1234", "prompt rate 1234"},
             {"--state boot", "--state: unknown state 'boot' (running, load or bootloader)"},
             {"--memory", "--memory needs a value (KB)"},
         }) {
        // "2>&1" folds the error message into the captured text, and the appended echo prints the
        // exit status, because Output returns only what the shell writes to standard output.
        const std::string output = Output(std::string(kRqsim) + " " + arguments + " 2>&1; echo \"exit=$?\"");
        EXPECT_NE(output.find(message), std::string::npos) << arguments << "\n" << output;
        EXPECT_NE(output.find("exit=2"), std::string::npos) << arguments << "\n" << output;
    }
}

// The client lives in its own block so it is closed before Stop, which must return 0. Only after
// that is the transcript read for the system's 4800 8N1 line.
TEST(RqsimProgramTest, ServesThePtyItPrintsUntilTerminated) {
    const std::string transcript = ::testing::TempDir() + "rqsim-transcript.txt";
    RqsimProcess rqsim({"--model", "rq2600", "--prompt-baud", "4800", "--transcript", transcript});
    ASSERT_TRUE(rqsim.PtyPath().starts_with("/dev/pts/")) << rqsim.PtyPath();
    {
        ScriptedClient client(kPort, rqsim.PtyPath());
        ASSERT_TRUE(client.Open());
        EXPECT_EQ(FindPrompt(client), 4800);
    }
    EXPECT_EQ(rqsim.Stop(), 0);
    std::ifstream in(transcript);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("system  4800 8N1"), std::string::npos) << text;
}

TEST(RqsimProgramTest, TellsHowToPressResetAndStopAndDoesWhatItTells) {
    const std::string transcript = ::testing::TempDir() + "rqsim-reset-transcript.txt";
    RqsimProcess rqsim({"--model", "rq2600", "--transcript", transcript});
    ASSERT_TRUE(rqsim.PtyPath().starts_with("/dev/pts/")) << rqsim.PtyPath();
    const std::string pid = std::to_string(rqsim.Pid());
    // The line rqsim prints next must name its own pid in both the RESET and the stop command. The
    // test then does exactly what that line says.
    EXPECT_EQ(rqsim.NextLine(), "RESET: kill -USR1 " + pid + "    stop: Ctrl-C or kill " + pid);
    {
        ScriptedClient client(kPort, rqsim.PtyPath());
        ASSERT_TRUE(client.Open());
        const int baud = FindPrompt(client);
        ASSERT_NE(baud, 0);
        // Into its boot loader, from which only RESET brings it back.
        client.Send("wris oe-rwsg\r");
        EXPECT_NE(client.ReadUntil("PGM\r\n", 1000).find("Boot Loader V00.00-RQ2600 PGM"), std::string::npos);
        kill(rqsim.Pid(), SIGUSR1);
        // The signal is acted on within a few turns of rqsim's loop; until
        // then the boot loader takes the Escape as image bytes.
        client.SetBaud(baud);
        // Up to 20 tries of 250 ms each give the reset about 5 s to take effect. The loop ends at
        // the first Escape answered with the prompt.
        bool prompted = false;
        for (int attempt = 0; attempt < 20 && !prompted; ++attempt) {
            client.Send("\x1b");
            prompted = client.ReadUntil("\r\n>", 250).ends_with("\r\n>");
        }
        EXPECT_TRUE(prompted);
    }
    EXPECT_EQ(rqsim.Stop(SIGINT), 0);
    std::ifstream in(transcript);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The search for "state running" starts at the boot-loader entry, which proves the reset came
    // after the boot loader and not merely that both lines exist.
    const auto bootLoader = text.find("system  state boot loader");
    ASSERT_NE(bootLoader, std::string::npos) << text;
    EXPECT_NE(text.find("system  state running", bootLoader), std::string::npos) << text;
}

}  // namespace
