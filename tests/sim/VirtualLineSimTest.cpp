// The simulator on a paced virtual line under the simulated clock, driven
// through a Win32Port as the utility drives it: every state and option.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "Dialogue.h"
#include "ScriptedClient.h"
#include "platform/SimulatedClock.h"
#include "platform/VirtualLine.h"
#include "sim/RqSimulator.h"

namespace {

constexpr int kPort = 29;  // COM30

// A file that cannot be opened leaves the stream failed, and the iterator range is then empty, so
// the result is an empty vector.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class VirtualLineSimTest : public ::testing::Test {
protected:
    // The line is named after the running test. It exists before the simulator attaches to it by
    // name, and the client maps COM30 to that name only after the simulator has started.
    // StartOnVirtualLine yields an empty string on success.
    void Start(const RqSimOptions& options) {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        line_ = platform::VirtualLine::Create(name, platform::VirtualLineOptions{.paced = true});
        ASSERT_TRUE(line_);
        sim_ = std::make_unique<RqSimulator>(options);
        ASSERT_EQ(sim_->StartOnVirtualLine(name), "");
        client_ = std::make_unique<ScriptedClient>(kPort, "virtual:" + name);
        ASSERT_TRUE(client_->Open());
    }

    // Tests that loop call this directly between cases so the next Start can create a line under
    // the same name. gtest calls it again at the end, and every step also copes with members
    // already reset.
    void TearDown() override {
        client_.reset();
        if (sim_) {
            sim_->Stop();
        }
        sim_.reset();
        line_.reset();
    }

    std::string Transcript() const { return sim_->GetTranscript().Text(); }

    // Declared first, so the simulated clock is set up before the line, the simulator and the
    // client, and is destroyed after them.
    platform::ScopedSimulatedClock clock_;
    platform::ClockParticipant participant_;
    std::shared_ptr<platform::VirtualLine> line_;
    std::unique_ptr<RqSimulator> sim_;
    std::unique_ptr<ScriptedClient> client_;
};

// Only model, start state and prompt rate are set. Every other option keeps its default, and tests
// change it on the returned copy.
RqSimOptions Options(RqModel model, RqStartState state, int promptBaud = 9600) {
    RqSimOptions options;
    options.model = model;
    options.startState = state;
    options.promptBaud = promptBaud;
    return options;
}

TEST_F(VirtualLineSimTest, PromptIsHeardOnlyAtItsOwnRate) {
    for (int baud : kPromptBauds) {
        SCOPED_TRACE(baud);
        Start(Options(RqModel::Rq1600, RqStartState::Running, baud));
        // FindPrompt gives the rate at which the prompt answered.
        EXPECT_EQ(FindPrompt(*client_), baud);
        // Escapes sent at the other rates reached the system as something else.
        const std::string heard = sim_->GetTranscript().AllBytes(TranscriptKind::UtilityData);
        // Exactly one escape arrived intact, the one sent at the system's own rate.
        EXPECT_EQ(std::count(heard.begin(), heard.end(), '\x1b'), 1) << Transcript();
        // The system answered only once, with a line end and the prompt.
        EXPECT_EQ(sim_->GetTranscript().AllBytes(TranscriptKind::SystemData), "\r\n>") << Transcript();
        TearDown();
    }
}

TEST_F(VirtualLineSimTest, BaudCommandMovesTheLineAndInformIdentifies) {
    RqSimOptions options = Options(RqModel::Rq2600, RqStartState::Running, 19200);
    options.version = "V03.01.04";
    Start(options);
    ASSERT_EQ(FindPrompt(*client_), 19200);
    client_->Send("baud 3\r");
    // The echo comes back at 19200, before the client moves to 9600.
    EXPECT_EQ(client_->ReadUntil("baud 3", 1000), "baud 3");
    client_->SetBaud(9600);
    // In the load test, a system waiting in its boot loader answers the same command with the
    // banner. A running system must not.
    EXPECT_EQ(client_->ReadUntil("Boot", 300).find("Boot"), std::string::npos);
    // Drains what is left after the switch, so the prompt check below reads only fresh bytes.
    client_->ReadFor(50);
    client_->Send("\x1b");
    EXPECT_TRUE(client_->ReadUntil("\r\n>", 1000).ends_with("\r\n>"));
    client_->Send("inform\r");
    // 220 NULs are appended so the fixed offsets stay inside the string even if the reply is
    // short. c_str() + 66 reads up to the first NUL, which the padding guarantees.
    const std::string reply = client_->ReadFor(3000) + std::string(220, '\0');
    EXPECT_EQ(reply.substr(54, 6), "RQ2600");
    EXPECT_EQ(reply[64], '3');
    EXPECT_EQ(std::string(reply.c_str() + 66), "V03.01.04");
}

TEST_F(VirtualLineSimTest, BreakForcesTheSystemTo9600) {
    Start(Options(RqModel::Rq1600, RqStartState::Running, 2400));
    client_->SetBaud(9600);
    client_->Send("\x1b");
    // The system listens at 2400, so an escape sent at 9600 brings no prompt.
    EXPECT_EQ(client_->ReadFor(500).find('>'), std::string::npos);
    client_->Break(1000);
    // After the break the system answers at 9600 with its new rate and the prompt, within 300 ms.
    EXPECT_TRUE(client_->ReadUntil("9600\r\n>", 300).ends_with("9600\r\n>"));
    EXPECT_NE(Transcript().find("utility BREAK"), std::string::npos) << Transcript();
    EXPECT_NE(Transcript().find("line now 9600 8N1"), std::string::npos) << Transcript();
}

struct LoadCase {
    const char* name;
    RqModel model;
    RqStartState state;
    const char* update;
};

TEST_F(VirtualLineSimTest, WholeLoadSequenceEndsInLoadOk) {
    const LoadCase cases[] = {
        {"RQ1600 running", RqModel::Rq1600, RqStartState::Running, "rq1600-small.bin"},
        {"RQ2600 running", RqModel::Rq2600, RqStartState::Running, "rq2600-small.bin"},
        {"RQ1600 load mode", RqModel::Rq1600, RqStartState::LoadMode, "rq1600-small.bin"},
        {"RQ2600 waiting in its boot loader", RqModel::Rq2600, RqStartState::BootLoader, "rq2600-small.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(Options(c.model, c.state, 38400));
        const std::string banner = std::string("Boot Loader V00.00-") + ModelName(c.model) + " PGM";
        // In load mode the system echoes each byte. The first 576 bytes of the boot image go one
        // at a time, and each echo must arrive within 250 ms before the next byte is sent.
        if (c.state == RqStartState::LoadMode) {
            const auto boot = ReadBytes(SamplePath("Rq16boot.bin"));
            const std::string probe(boot.begin(), boot.begin() + 576);
            for (char byte : probe) {
                client_->Send(std::string(1, byte));
                ASSERT_EQ(client_->ReadUntil(std::string(1, byte), 250), std::string(1, byte));
            }
        } else {
            ASSERT_EQ(FindPrompt(*client_), 38400);
            if (c.state == RqStartState::Running) {
                // The explicit length of 14 keeps the trailing NUL, which the constructor taking
                // only a C string would cut off.
                client_->Send(std::string("wris oe-rwsg\r\0", 14));
                EXPECT_TRUE(client_->ReadUntil(banner, 2000).ends_with(banner));
            } else {
                // From the boot loader the baud command is answered at 38400, then the banner
                // follows at 9600.
                client_->Send("baud 3\r");
                client_->ReadUntil("baud 3", 1000);
                client_->SetBaud(9600);
                EXPECT_TRUE(client_->ReadUntil(banner, 300).ends_with(banner));
            }
        }
        const LoadResult result = LoadUpdate(*client_, c.model, SamplePath(c.update));
        // The loader's greeting names the model's memory size, 0512 or 0960.
        const std::string memory = c.model == RqModel::Rq1600 ? "0512" : "0960";
        EXPECT_NE(result.greeting.find("Program Loader " + memory), std::string::npos) << result.greeting;
        EXPECT_EQ(result.transferStatus, 0);
        EXPECT_EQ(result.verdict, "OK\r\n");
        EXPECT_TRUE(sim_->WaitForState(RqSimState::Finished, 100));
        const auto sent = ReadBytes(SamplePath(c.update));
        const auto received = sim_->ReceivedFile();
        // The received data may run past the file's end, so only its first sent.size() bytes are
        // compared.
        ASSERT_GE(received.size(), sent.size());
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), received.begin()));
        TearDown();
    }
}

TEST_F(VirtualLineSimTest, NewSoftwareAnswersAfterReset) {
    Start(Options(RqModel::Rq1600, RqStartState::LoadMode));
    // A whole load from load mode. After a reset the system runs the new software and is heard at
    // 9600.
    ASSERT_EQ(LoadUpdate(*client_, RqModel::Rq1600, SamplePath("rq1600-small.bin")).verdict, "OK\r\n");
    sim_->PressReset();
    ASSERT_TRUE(sim_->WaitForState(RqSimState::Running, 100));
    client_->SetBaud(9600);
    client_->Send("inform\r");
    const std::string reply = client_->ReadFor(1000) + std::string(220, '\0');
    EXPECT_EQ(std::string(reply.c_str() + 65), "V01.04.02");
}

TEST_F(VirtualLineSimTest, SilentSystemAnswersNothingAtAll) {
    RqSimOptions options = Options(RqModel::Rq1600, RqStartState::Running);
    options.silent = true;
    Start(options);
    // FindPrompt gives 0 when no rate brought a prompt.
    EXPECT_EQ(FindPrompt(*client_), 0);
    client_->SetBaud(9600);
    client_->Break(1000);
    client_->Send("\x41\x42\r");
    // Neither a break nor plain bytes bring any answer.
    EXPECT_EQ(client_->ReadFor(1000), "");
}

TEST_F(VirtualLineSimTest, EchoFailsAtTheChosenByte) {
    RqSimOptions options = Options(RqModel::Rq1600, RqStartState::LoadMode);
    // With the failure at 575, bytes 0 to 574 echo as sent, byte 575 echoes as 0xAA, and byte 576
    // echoes normally again. So 577 sends give 575 'U', one 0xAA and one 'U'.
    options.echoFailAt = 575;
    Start(options);
    std::string echoed;
    for (int i = 0; i < 577; ++i) {
        client_->Send("U");
        echoed += client_->ReadFor(5);
    }
    EXPECT_EQ(echoed, std::string(575, 'U') + "\xaa" + "U");
}

// Each case changes only the options it tests, on a fresh copy made from the load-mode defaults.
struct FaultCase {
    const char* name;
    std::function<void(RqSimOptions&)> set;
    std::string greetingHas;  // empty: no greeting at all
    int transferStatus;       // -1: no "CC"
    std::string verdict;
};

TEST_F(VirtualLineSimTest, LoaderFaultsShowWhereTheUtilityLooksForThem) {
    const FaultCase cases[] = {
        {"loader never greets", [](RqSimOptions& o) { o.loaderSilent = true; }, "", -1, ""},
        {"loader never sends start characters", [](RqSimOptions& o) { o.loaderNoStart = true; },
         "Program Loader 0512", -1, ""},
        {"small memory", [](RqSimOptions& o) { o.memoryKb = 30; }, "Program Loader 0030", 0, "ERR MEMORY\r\n"},
        {"lower-case verdict", [](RqSimOptions& o) { o.verdict = "ok"; }, "Program Loader", 0, "ok\r\n"},
        {"empty verdict", [](RqSimOptions& o) { o.verdict = ""; }, "Program Loader", 0, "\r\n"},
        {"no verdict at all", [](RqSimOptions& o) { o.noVerdict = true; }, "Program Loader", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RqSimOptions options = Options(RqModel::Rq1600, RqStartState::LoadMode);
        c.set(options);
        Start(options);
        const LoadResult result = LoadUpdate(*client_, RqModel::Rq1600, SamplePath("rq1600-small.bin"));
        // An empty `greetingHas` asks for no greeting at all, so the check is that "Program
        // Loader" is absent rather than that some text is present.
        if (c.greetingHas.empty()) {
            EXPECT_EQ(result.greeting.find("Program Loader"), std::string::npos) << result.greeting;
        } else {
            EXPECT_NE(result.greeting.find(c.greetingHas), std::string::npos) << result.greeting;
        }
        EXPECT_EQ(result.transferStatus, c.transferStatus);
        EXPECT_EQ(result.verdict, c.verdict);
        TearDown();
    }
}

TEST_F(VirtualLineSimTest, DamagedFileAndWrongModelAreRefused) {
    Start(Options(RqModel::Rq1600, RqStartState::LoadMode));
    EXPECT_EQ(LoadUpdate(*client_, RqModel::Rq1600, SamplePath("rq1600-damaged.bin")).verdict, "ERR CHECKSUM\r\n");
    // The second half needs a fresh line and a system in its boot loader.
    TearDown();
    Start(Options(RqModel::Rq2600, RqStartState::BootLoader));
    client_->SetBaud(9600);
    // The escape and the baud command go out in one write at 9600. Reading up to "PGM" waits for
    // the end of the boot banner.
    client_->Send("\x1b" "baud 3\r");
    client_->ReadUntil("PGM", 1000);
    EXPECT_EQ(LoadUpdate(*client_, RqModel::Rq2600, SamplePath("rq1600-small.bin")).verdict, "ERR MODEL\r\n");
}

TEST_F(VirtualLineSimTest, NoisyLineStillLoadsThroughRetries) {
    RqSimOptions options = Options(RqModel::Rq2600, RqStartState::BootLoader);
    options.noisePpm = 20;
    options.noiseSeed = 7;
    Start(options);
    client_->SetBaud(9600);
    client_->Send("\x1b" "baud 3\r");
    client_->ReadUntil("PGM", 1000);
    // A loader image that noise damaged is refused and the boot loader waits
    // for another; the transfer recovers from damaged blocks by itself.
    LoadResult result;
    // The loop runs only while transferStatus is -1, so LoadResult must start at -1. A refused
    // loader image leaves it at -1, and the whole load is tried again at 9600, at most eight
    // times.
    for (int attempt = 0; attempt < 8 && result.transferStatus == -1; ++attempt) {
        client_->SetBaud(9600);
        result = LoadUpdate(*client_, RqModel::Rq2600, SamplePath("rq2600-small.bin"));
    }
    EXPECT_EQ(result.transferStatus, 0);
    EXPECT_EQ(result.verdict, "OK\r\n") << Transcript();
    const std::string answers = sim_->GetTranscript().AllBytes(TranscriptKind::SystemData);
    EXPECT_NE(answers.find('\x15'), std::string::npos) << "the receiver asked for a damaged block again";
}

TEST_F(VirtualLineSimTest, ResetDuringTransferCancelsItAndLeavesTheSystemToBeLoaded) {
    Start(Options(RqModel::Rq1600, RqStartState::LoadMode));
    ScriptedClient& client = *client_;
    const auto loader = ReadBytes(SamplePath("Rq16load.bin"));
    // The loader image goes out raw. The test waits for the announced rate of 115200, switches to
    // it, then waits for "CC" before the system is known to be receiving.
    client.Send(std::string(loader.begin(), loader.end()));
    client.ReadUntil("115200", 10000);
    client.SetBaud(115200);
    client.ReadUntil("CC", 10000);
    ASSERT_TRUE(sim_->WaitForState(RqSimState::Receiving, 1000));
    sim_->PressReset();
    const std::string copy = PrivateCopy(SamplePath("rq1600-large.bin"));
    // The reset during reception makes the receiver cancel, so the sender reports a remote cancel
    // instead of finishing the large file. The private copy is removed afterwards.
    EXPECT_EQ(client.SendFile(copy), XFER_REMOTE_CANCEL);
    std::remove(copy.c_str());
    // On failure, the state name shows where the system ended up.
    EXPECT_TRUE(sim_->WaitForState(RqSimState::LoadMode, 5000)) << StateName(sim_->State());
}

}  // namespace
