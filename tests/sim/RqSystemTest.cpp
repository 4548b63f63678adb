// The system's state machine on its own: bytes in at given ticks, what it
// sends, at which rate, and the states it passes through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/LoaderImage.h"
#include "sim/RqSystem.h"
#include "sim/SampleFiles.h"
#include "sim/UpdateImage.h"

namespace {

// Records the system's output side. It gathers the bytes sent, logs each send with the rate in
// force at that moment, follows rate and state changes, and reports `far` as the other side's
// rate.
class Recorder : public RqSystemOutput {
public:
    void Send(const std::string& bytes) override {
        sent += bytes;
        // Keeping the rate with each send lets tests check that an echo left before a rate change
        // took effect.
        sentAt.push_back({baud, bytes});
    }
    void SetBaud(int rate) override { baud = rate; }
    void StateChanged(RqSimState state) override { states.push_back(state); }
    uint32_t FarBaud() override { return far; }

    // Hands back and clears what was sent by swapping with an empty string. sentAt is never
    // cleared, so across repeated Boot calls it keeps the whole history of this Recorder.
    std::string Take() {
        std::string taken;
        taken.swap(sent);
        return taken;
    }

    std::string sent;
    std::vector<std::pair<int, std::string>> sentAt;
    int baud = 9600;
    uint32_t far = 0;  // the other side's rate; 0: the line cannot tell
    std::vector<RqSimState> states;
};

class RqSystemTest : public ::testing::Test {
protected:
    void Boot(RqSimOptions options) {
        system_ = std::make_unique<RqSystem>(options, out_);
        system_->PowerOn(now_);
    }
    // Delivers the bytes, then runs one tick at the same time without advancing the clock, so
    // immediate replies are already recorded before the next Take.
    void Feed(const std::string& bytes, bool garbled = false) {
        system_->OnReceived(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), garbled, now_);
        system_->OnTick(now_);
    }
    void Feed(const std::vector<uint8_t>& bytes) {
        system_->OnReceived(bytes.data(), bytes.size(), false, now_);
        system_->OnTick(now_);
    }
    // Lets `ms` pass in steps of one tick.
    void Wait(uint32_t ms) {
        // now_ is raised before each tick, so Wait(5) from 5000 ticks at 5001 through 5005.
        for (uint32_t i = 0; i < ms; ++i) {
            system_->OnTick(++now_);
        }
    }
    RqSimState State() const { return system_->State(); }

    // Runs the system from a freshly sent loader image to the point where it
    // wants the update file, and returns what it sent meanwhile.
    std::string LoadLoader(RqModel model) {
        Feed(LoaderFor(model));
        // With `far` at 0, the start characters come at least 6000 ms after the image and
        // Receiving follows 500 ms later. 7000 ms therefore reaches Receiving, as the verdict test
        // asserts.
        Wait(7000);
        return out_.Take();
    }
    static std::vector<uint8_t> LoaderFor(RqModel model) {
        // Every loader here wraps the same 2000-byte body of 0x5A, so images differ only in the
        // model they are built for.
        return BuildLoaderImage(model, std::vector<uint8_t>(2000, 0x5A));
    }

    Recorder out_;
    std::unique_ptr<RqSystem> system_;
    uint32_t now_ = 5000;
};

// Sets only the model and the prompt rate; every other option keeps its RqSimOptions default.
RqSimOptions Running(RqModel model = RqModel::Rq1600, int baud = 9600) {
    RqSimOptions options;
    options.model = model;
    options.promptBaud = baud;
    return options;
}

// The same Escape is ignored when flagged garbled and answered when clean. After that, an empty
// line repeats the prompt and an unknown command yields nothing.
TEST_F(RqSystemTest, PromptAnswersEscapeOnlyWhenTheBytesArriveClean) {
    Boot(Running(RqModel::Rq1600, 19200));
    EXPECT_EQ(out_.baud, 19200);
    Feed("\x1b", /*garbled=*/true);
    EXPECT_EQ(out_.Take(), "");
    Feed("\x1b");
    EXPECT_EQ(out_.Take(), "\r\n>");
    Feed("\r");
    EXPECT_EQ(out_.Take(), "\r\n>") << "an empty line gives the prompt again";
    Feed("dir\r");
    EXPECT_EQ(out_.Take(), "") << "unknown commands are ignored";
}

// The echo of "baud 3" leaves at 38400 and the line moves to 9600 within 5 ticks. "baud 5" brings
// it back to 38400 within 20 ms.
TEST_F(RqSystemTest, BaudCommandEchoesAtTheOldRateThenMovesTheLine) {
    Boot(Running(RqModel::Rq1600, 38400));
    Feed("baud 3\r");
    EXPECT_EQ(out_.Take(), "baud 3\r\n");
    EXPECT_EQ(out_.baud, 38400) << "the echo must leave before the rate changes";
    Wait(5);
    EXPECT_EQ(out_.baud, 9600);
    EXPECT_EQ(State(), RqSimState::Running);
    Feed("baud 5\r");
    Wait(20);
    EXPECT_EQ(out_.baud, 38400);
}

// A break halfway through "inf" at 2400 forces 9600 at once and answers "9600\r\n>" within 20 ms.
// It also drops "inf", so "orm\r" does not complete "inform".
TEST_F(RqSystemTest, BreakForces9600AndAnswers) {
    Boot(Running(RqModel::Rq2600, 2400));
    Feed("inf");
    system_->OnBreak(now_);
    EXPECT_EQ(out_.baud, 9600);
    Wait(20);
    EXPECT_EQ(out_.Take(), "9600\r\n>");
    Feed("orm\r");
    EXPECT_EQ(out_.Take(), "") << "the break cleared the half-typed command";
}

// What the utility makes of an identity reply (echo included): the model at
// offset 54 and the version from the 19 characters at 64 (RQ2600: 65).
struct Identity {
    std::string model;
    char at64;
    std::string version;
};

// Padding with 300 NULs keeps every substr in range for short replies. The version joins
// characters 1–10 and 10–18 of the 19-character field, so character 10 appears twice. Going
// through c_str cuts the result at its first NUL.
Identity ReadIdentity(const std::string& reply, bool rq2600) {
    std::string padded = reply + std::string(300, '\0');
    const std::string s = padded.substr(rq2600 ? 65 : 64, 19);
    std::string version = s.substr(1, 10) + s.substr(10, 9);
    // at64 is read at offset 64 for both models, so for RQ2600 it is the character just before the
    // version field.
    return {padded.substr(54, 6), padded[64], version.c_str()};
}

TEST_F(RqSystemTest, IdentityReplyPutsModelAndVersionWhereTheUtilityReadsThem) {
    struct Case {
        const char* name;
        RqModel model;
        char generation;
        std::string identityModel;
        std::string version;
        Identity expected;
    };
    // at64 is a blank for RQ1600 and the generation digit for RQ2600, and identityModel replaces
    // the model name read at offset 54.
    const Case cases[] = {
        {"rq1600", RqModel::Rq1600, '3', "", "V01.03.00", {"RQ1600", ' ', "V01.03.00"}},
        {"rq2600", RqModel::Rq2600, '3', "", "V03.02.11", {"RQ2600", '3', "V03.02.11"}},
        {"rq2600 not updatable", RqModel::Rq2600, '4', "", "V02.00.01", {"RQ2600", '4', "V02.00.01"}},
        {"unknown model", RqModel::Rq1600, '3', "RQ9900", "V01.03.00", {"RQ9900", ' ', "V01.03.00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RqSimOptions options = Running(c.model);
        options.generation = c.generation;
        options.identityModel = c.identityModel;
        options.version = c.version;
        Boot(options);
        Feed("inform\r");
        const std::string reply = out_.Take();
        ASSERT_TRUE(reply.starts_with("inform\r\n"));
        EXPECT_LT(reply.size(), 220u);
        const Identity got = ReadIdentity(reply, c.model == RqModel::Rq2600);
        EXPECT_EQ(got.model, c.expected.model);
        EXPECT_EQ(got.at64, c.expected.at64);
        EXPECT_EQ(got.version, c.expected.version);
    }
}

TEST_F(RqSystemTest, BootCommandEntersTheBootLoaderWithItsBanner) {
    Boot(Running(RqModel::Rq2600));
    // The 14-byte command ends in CR and NUL. The echo shows the CR as "\r\n" and leaves out the
    // NUL.
    Feed(std::string("wris oe-rwsg\r\0", 14));
    EXPECT_EQ(out_.Take(), "wris oe-rwsg\r\nBoot Loader V00.00-RQ2600 PGM\r\n");
    EXPECT_EQ(State(), RqSimState::BootLoader);
    Feed("\x1b");
    EXPECT_EQ(out_.Take(), "") << "the boot loader has no prompt";
}

TEST_F(RqSystemTest, WaitingBootLoaderSendsItsBannerAfterTheEchoOfBaud3At9600) {
    RqSimOptions options = Running(RqModel::Rq2600, 19200);
    options.startState = RqStartState::BootLoader;
    Boot(options);
    Feed("\x1b");
    EXPECT_EQ(out_.Take(), "\r\n>");
    Feed("baud 3\r");
    Wait(100);
    // The three sends are the prompt, the echo at the old 19200 rate, and the banner only after
    // the move to 9600.
    ASSERT_EQ(out_.sentAt.size(), 3u);
    EXPECT_EQ(out_.sentAt[1], (std::pair<int, std::string>{19200, "baud 3\r\n"}));
    EXPECT_EQ(out_.sentAt[2], (std::pair<int, std::string>{9600, "Boot Loader V00.00-RQ2600 PGM\r\n"}));
    EXPECT_EQ(State(), RqSimState::BootLoader);
}

TEST_F(RqSystemTest, LoadModeEchoesEveryByteAndFailsOnceAtTheChosenByte) {
    RqSimOptions options;
    options.startState = RqStartState::LoadMode;
    options.promptBaud = 38400;
    // The byte at index 3 is echoed bit-inverted, once per power-on. 0x41 becomes 0xBE; after
    // PowerOn, 'd' (0x64) at index 3 becomes 0x9B.
    options.echoFailAt = 3;
    Boot(options);
    EXPECT_EQ(out_.baud, 9600) << "load mode runs at 9600 whatever the prompt rate";
    Feed(std::string("\x00\x1b\r\x41\xff", 5));
    EXPECT_EQ(out_.Take(), std::string("\x00\x1b\r\xbe\xff", 5));
    Feed("\x41");
    EXPECT_EQ(out_.Take(), "\x41") << "the fault happens once per power-on";
    system_->OnBreak(now_);
    Wait(50);
    EXPECT_EQ(out_.Take(), "") << "the start-up code does not answer breaks";
    // PowerOn on the same RqSystem acts as RESET, keeping its options, so it starts again in load
    // mode.
    system_->PowerOn(now_);
    Feed("abcd");
    EXPECT_EQ(out_.Take(), "abc\x9b") << "RESET starts the count again";
}

// A line that cannot tell the other side's rate: the loader counts on the
// utility's 5-second pause after the image.
TEST_F(RqSystemTest, LoaderImageInLoadModeGreetsThenSwitchesAndStartsReceiving) {
    RqSimOptions options;
    options.startState = RqStartState::LoadMode;
    options.memoryKb = 768;
    Boot(options);
    const uint32_t imageStart = now_;
    Feed(LoaderFor(RqModel::Rq1600));
    // The echo stops one byte short of kLoaderMagic's full length.
    const std::vector<uint8_t> magic(kLoaderMagic.begin(), kLoaderMagic.end() - 1);
    EXPECT_EQ(out_.Take(), std::string(magic.begin(), magic.end())) << "only the magic's first bytes are echoed";
    EXPECT_EQ(State(), RqSimState::LoaderStarting);
    Wait(350);
    EXPECT_EQ(out_.Take(), "Program Loader 0768 KB, line speed 115200\r\n");
    EXPECT_EQ(out_.baud, 9600);
    Wait(300);
    EXPECT_EQ(out_.baud, 115200);
    // Polls one tick at a time, for up to 10 s after the image started, for the first output after
    // the greeting.
    while (out_.sent.empty() && now_ - imageStart < 10000) {
        Wait(1);
    }
    EXPECT_EQ(out_.Take(), "CC");
    EXPECT_GE(now_ - imageStart, 6000u) << "the utility pauses 5 s after sending the image";
    EXPECT_EQ(out_.sentAt.back().first, 115200);
    // Receiving begins exactly 500 ms after the start characters: at 499 ms it is still starting,
    // and at 500 ms it is receiving.
    Wait(499);
    EXPECT_EQ(State(), RqSimState::LoaderStarting);
    Wait(1);
    EXPECT_EQ(State(), RqSimState::Receiving);
}

TEST_F(RqSystemTest, LoaderSendsStartCharactersOnceTheOtherSideListensAt115200) {
    Boot(Running());
    // While `far` reports 9600, the loader holds back its start characters even after 20 s. Once
    // `far` is 115200, "CC" comes on the 101st tick and not within the first 100.
    out_.far = 9600;
    Feed("wris oe-rwsg\r");
    Feed(LoaderFor(RqModel::Rq1600));
    Wait(20000);
    EXPECT_EQ(out_.baud, 115200);
    EXPECT_TRUE(out_.Take().ends_with("115200\r\n")) << "no start characters while the other side is at 9600";
    out_.far = 115200;
    Wait(100);
    EXPECT_EQ(out_.Take(), "");
    Wait(1);
    EXPECT_EQ(out_.Take(), "CC");
    Wait(500);
    EXPECT_EQ(State(), RqSimState::Receiving);
}

TEST_F(RqSystemTest, BootLoaderRefusesBadImagesAndStaysReady) {
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        std::string answer;
    };
    // One flipped bit at offset 100 must be caught as CHECKSUM, one at offset 17 as HEADER, and a
    // cut at 1000 bytes as INCOMPLETE, each answered within 2500 ms.
    auto damaged = LoaderFor(RqModel::Rq1600);
    damaged[100] ^= 1;
    auto badHeader = LoaderFor(RqModel::Rq1600);
    badHeader[17] ^= 1;
    auto truncated = LoaderFor(RqModel::Rq1600);
    truncated.resize(1000);
    const Case cases[] = {
        {"other model", LoaderFor(RqModel::Rq2600), "Loader rejected: MODEL\r\n"},
        {"damaged body", damaged, "Loader rejected: CHECKSUM\r\n"},
        {"damaged header", badHeader, "Loader rejected: HEADER\r\n"},
        {"cut short", truncated, "Loader rejected: INCOMPLETE\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Boot(Running());
        Feed("wris oe-rwsg\r");
        out_.Take();
        Feed(c.image);
        Wait(2500);
        EXPECT_EQ(out_.Take(), c.answer);
        EXPECT_EQ(State(), RqSimState::BootLoader);
    }
    // Still ready: a good image goes through.
    Feed(LoaderFor(RqModel::Rq1600));
    EXPECT_EQ(State(), RqSimState::LoaderStarting);
}

TEST_F(RqSystemTest, LoaderFaultsStopTheDialogueWhereTheyShould) {
    // A silent loader sends nothing at all. A loader without start characters greets and moves to
    // 115200, but sends no 'C' from offset 20 on, and it is still starting 60 s later.
    RqSimOptions silent = Running();
    silent.loaderSilent = true;
    Boot(silent);
    Feed("wris oe-rwsg\r");
    out_.Take();
    EXPECT_EQ(LoadLoader(RqModel::Rq1600), "");
    EXPECT_EQ(State(), RqSimState::LoaderStarting);

    RqSimOptions noStart = Running();
    noStart.loaderNoStart = true;
    Boot(noStart);
    Feed("wris oe-rwsg\r");
    out_.Take();
    const std::string sent = LoadLoader(RqModel::Rq1600);
    EXPECT_TRUE(sent.starts_with("Program Loader ")) << sent;
    EXPECT_EQ(sent.find('C', 20), std::string::npos) << sent;
    EXPECT_EQ(out_.baud, 115200);
    Wait(60000);
    EXPECT_EQ(State(), RqSimState::LoaderStarting);
}

struct VerdictCase {
    const char* name;
    RqModel model;
    std::vector<uint8_t> received;
    int status;
    std::optional<std::string> forced;
    bool noVerdict;
    std::string expected;       // what follows the reception on the line
    RqSimState state;           // after the verdict
    RqSimState afterReset;
};

TEST_F(RqSystemTest, VerdictFollowsTheReceivedFileAndRestartDependsOnIt) {
    const auto good1600 = BuildUpdateImage(RqModel::Rq1600, "V09.08.07", 20000, 1);
    auto padded = good1600;
    // Zeros grow the image to 20480 bytes, which is 20 × 1024, as an XMODEM-1K transfer pads it.
    // damaged flips bit 0x40 of byte 19999.
    padded.resize(20480, 0);
    auto damaged = good1600;
    damaged[19999] ^= 0x40;
    const auto good2600 = BuildUpdateImage(RqModel::Rq2600, "V03.09.00", 30000, 2);
    // The state after RESET follows the verdict: a good file runs the software, a damaged file
    // returns to load mode, another model's file reaches BootPrompt, and a cancelled transfer
    // (-914) fails and returns to load mode.
    const VerdictCase cases[] = {
        {"good, with XMODEM padding", RqModel::Rq1600, padded, 0, {}, false, "load OK\r\n", RqSimState::Finished,
         RqSimState::Running},
        {"damaged", RqModel::Rq1600, damaged, 0, {}, false, "load ERR CHECKSUM\r\n", RqSimState::Finished,
         RqSimState::LoadMode},
        {"other model", RqModel::Rq2600, good1600, 0, {}, false, "load ERR MODEL\r\n", RqSimState::Finished,
         RqSimState::BootPrompt},
        {"forced bad verdict", RqModel::Rq2600, good2600, 0, "ok", false, "load ok\r\n", RqSimState::Finished,
         RqSimState::Running},
        {"forced empty verdict", RqModel::Rq2600, good2600, 0, "", false, "load \r\n", RqSimState::Finished,
         RqSimState::Running},
        {"no verdict", RqModel::Rq1600, good1600, 0, {}, true, "", RqSimState::Finished, RqSimState::Running},
        {"transfer cancelled", RqModel::Rq1600, {}, -914, {}, false, "", RqSimState::Failed, RqSimState::LoadMode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RqSimOptions options = Running(c.model, 4800);
        options.verdict = c.forced;
        options.noVerdict = c.noVerdict;
        Boot(options);
        Feed("wris oe-rwsg\r");
        out_.Take();
        LoadLoader(c.model);
        ASSERT_EQ(State(), RqSimState::Receiving);
        system_->OnUpdateReceived(c.status, c.received, now_);
        // Waits the programming time plus one tick, so the verdict has been sent before it is
        // read.
        Wait(options.programMs + 1);
        EXPECT_EQ(out_.Take(), c.expected);
        EXPECT_EQ(State(), c.state);
        system_->PowerOn(now_);
        EXPECT_EQ(State(), c.afterReset);
        EXPECT_EQ(out_.baud, 9600) << "after a load the system restarts at 9600";
    }
}

// After a load from a 38400 prompt, RESET comes back at 9600, and "inform" reports the version
// carried in the update image.
TEST_F(RqSystemTest, NewSoftwareRunsAt9600AndReportsItsVersion) {
    Boot(Running(RqModel::Rq1600, 38400));
    Feed("wris oe-rwsg\r");
    LoadLoader(RqModel::Rq1600);
    system_->OnUpdateReceived(0, BuildUpdateImage(RqModel::Rq1600, "V07.00.01", 20000, 3), now_);
    Wait(2000);
    system_->PowerOn(now_);
    EXPECT_EQ(out_.baud, 9600);
    out_.Take();
    Feed("inform\r");
    EXPECT_EQ(ReadIdentity(out_.Take(), false).version, "V07.00.01");
}

// Neither Escape, "inform", the boot command nor a break draws any output, and the state stays
// Silent throughout.
TEST_F(RqSystemTest, SilentSystemAnswersNothing) {
    RqSimOptions options = Running();
    options.silent = true;
    Boot(options);
    Feed("\x1b\rinform\rwris oe-rwsg\r");
    system_->OnBreak(now_);
    Wait(1000);
    EXPECT_EQ(out_.Take(), "");
    EXPECT_EQ(State(), RqSimState::Silent);
}

}  // namespace
