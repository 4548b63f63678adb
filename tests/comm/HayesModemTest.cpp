/*
 * Tests the Hayes modem driver end to end against a scripted modem on a virtual serial line with
 * simulated time. Every byte that reaches the far end is recorded with the tick it arrived at, so
 * commands are checked byte for byte and pauses and waits can be measured. Serve is registered as
 * an agent of the simulated clock, which calls it with the current tick; Sent and Forget also call
 * it on demand. After each carriage return, Serve writes back whatever the test's answer function
 * returns. Bind and Forget discard earlier traffic so each check sees only its own command.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/HayesModem.h"
#include "comm/SerialClient.h"
#include "comm/Win32Port.h"
#include "platform/SimulatedClock.h"
#include "platform/VirtualLine.h"
#include "support/DeviceIo.h"
#include "support/MappedPorts.h"

namespace {

using platform::LineSide;
using platform::ScopedSimulatedClock;
using platform::TickCount;
using platform::TickDifference;
using platform::VirtualLine;

// A modem driver over a client on COM5, the near end of a virtual line whose
// far end a scripted modem plays: it notes every byte with the tick it
// arrived at, and answers each command line (up to its CR) with what
// `answer` gives for it. Time is simulated.
class ModemOnLine : public ::testing::Test {
protected:
    void SetUp() override {
        line = VirtualLine::Create("hayes");
        // The test holds the far end of the line named "hayes", which the ports mapping connects
        // to COM5.
        ASSERT_EQ(line->Open(LineSide::kFar, far), platform::kDeviceOk);
        port = std::make_unique<Win32Port>(4, 4096, 32767, 0);
        // The port must open with status SUCCESS before any test runs.
        ASSERT_EQ(port->GetStatus(), SUCCESS);
        client = std::make_unique<SerialClient>(*port);
        // The agent id is kept so TearDown can remove the agent, which captures this.
        agent = clock->AddAgent([this](uint32_t now) { Serve(now); });
    }
    void TearDown() override {
        // The agent goes first because it reads the fixture's members. The client is reset before
        // the port it refers to.
        clock->RemoveAgent(agent);
        client.reset();
        port.reset();
    }

    void Serve(uint32_t now) {
        // Each byte is recorded with its tick and added to pending, which holds one command up to
        // its CR.
        for (char c : testsupport::ReadFrom(*far)) {
            wire += c;
            ticks.push_back(now);
            pending += c;
            if (c == '\r') {
                // With no answer set the modem stays silent, and pending is cleared either way.
                if (answer) testsupport::WriteTo(*far, answer(pending));
                pending.clear();
            }
        }
    }

    // Initialize with the built-in profile against a modem that answers
    // nothing; what it sent is forgotten.
    void Bind() {
        ASSERT_EQ(modem.Initialize(client.get()), SUCCESS);
        Forget();
    }
    void Forget() {
        // Draining the line first means bytes still in transit are discarded as well, instead of
        // showing up in a later Sent.
        Serve(TickCount());
        wire.clear();
        ticks.clear();
    }
    std::string Sent() {
        // Drains the line without advancing the clock, so a check can read what a call sent at the
        // current tick.
        Serve(TickCount());
        return wire;
    }

    ScopedSimulatedClock clock;
    testsupport::MappedPorts ports{{"COM5", "virtual:hayes"}};
    std::shared_ptr<VirtualLine> line;
    std::unique_ptr<platform::SerialDevice> far;
    std::unique_ptr<Win32Port> port;
    std::unique_ptr<SerialClient> client;
    HayesModem modem;
    int agent = 0;
    // When empty, the scripted modem answers nothing.
    std::function<std::string(const std::string&)> answer;
    std::string wire;
    std::string pending;
    std::vector<uint32_t> ticks;
};

// Echoes the command and answers OK, as a modem with E1 V1 does.
std::string EchoAndOk(const std::string& command) { return command + "\r\nOK\r\n"; }

TEST_F(ModemOnLine, AttachBindsWithoutAWordToTheModem) {
    // Attach selects the built-in profile without sending anything; only the later OffHook puts
    // bytes on the line.
    EXPECT_EQ(modem.Attach(client.get()), SUCCESS);
    EXPECT_EQ(Sent(), "");
    EXPECT_STREQ(modem.Profile()->name, "Hayes compatible");
    EXPECT_EQ(modem.OffHook(), SUCCESS);
    EXPECT_EQ(Sent(), "ATH1\r");
}

TEST_F(ModemOnLine, ResetSendsPrefixResetTextAndCarriageReturnAndReturnsAtOnce) {
    Bind();
    const uint32_t start = TickCount();
    EXPECT_EQ(modem.Reset(), SUCCESS);
    // Reset does not wait for any reply.
    EXPECT_EQ(TickCount(), start);
    EXPECT_EQ(Sent(), "ATZ\r");
    EXPECT_STREQ(modem.CommandBuffer(), "ATZ\r");
}

TEST_F(ModemOnLine, EachReplyWaitSettingWaitsItsWay) {
    struct Case {
        const char* name;
        std::function<void(HayesModem&)> setting;
        std::string reply;
        int status;
        int32_t least;
        int32_t most;
    } cases[] = {
        {"no wait", [](HayesModem& m) { m.SetCommandDelay(0); }, "\r\nOK\r\n", SUCCESS, 0, 0},
        {"fixed wait", [](HayesModem& m) { m.SetCommandDelay(300); }, "\r\nERROR\r\n", SUCCESS, 300, 301},
        {"echo then OK", [](HayesModem& m) { m.SetResponseWait(2000, "OK"); }, "ATE1\r\r\nOK\r\n", SUCCESS, 100, 110},
        {"only ERROR", [](HayesModem& m) { m.SetResponseWait(2000, "OK"); }, "\r\nERROR\r\n", LINK_MODEM_NO_OK, 2000,
         2060},
        {"silence", [](HayesModem& m) { m.SetResponseWait(2000, "OK"); }, "", LINK_MODEM_NO_OK, 2000, 2060},
        {"OK of another text", [](HayesModem& m) { m.SetResponseWait(500, "READY"); }, "\r\nOK\r\n",
         LINK_MODEM_NO_OK, 500, 560},
    };
    // Each case initialises a fresh driver against an echoing modem and then swaps in the case's
    // reply. A fixed delay is waited in full. An expected reply ends the wait when it arrives. A
    // missing or different reply runs the whole wait and fails with LINK_MODEM_NO_OK.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HayesModem fresh;
        answer = EchoAndOk;
        ASSERT_EQ(fresh.Initialize(client.get()), SUCCESS);
        c.setting(fresh);
        // Drops Initialize's unread replies so they cannot satisfy the case's wait.
        client->FlushInput(0);
        Forget();
        answer = [&](const std::string&) { return c.reply; };
        const uint32_t start = TickCount();
        EXPECT_EQ(fresh.EchoOn(), c.status);
        const int32_t took = TickDifference(start, TickCount());
        EXPECT_GE(took, c.least);
        EXPECT_LE(took, c.most);
        EXPECT_EQ(Sent(), "ATE1\r");
        // Clearing answer keeps the lambda, which refers to c, from outliving the case.
        answer = nullptr;
        client->FlushInput(0);
    }
}

TEST_F(ModemOnLine, AResponseWaitWithoutExpectedReplyDoesNotWait) {
    // With no expected text there is nothing to wait for.
    modem.SetResponseWait(2000, nullptr);
    Bind();
    const uint32_t start = TickCount();
    EXPECT_EQ(modem.OffHook(), SUCCESS);
    EXPECT_EQ(TickCount(), start);
    // A later call without a text keeps the reply given before.
    modem.SetResponseWait(1000, "OK");
    modem.SetResponseWait(400, nullptr);
    // The kept "OK" makes OnHook wait 400 ticks and then fail when no reply comes.
    EXPECT_EQ(modem.ReplyWait(), -400);
    EXPECT_EQ(modem.OnHook(), LINK_MODEM_NO_OK);
    EXPECT_GE(TickDifference(start, TickCount()), 400);
}

TEST_F(ModemOnLine, ThePauseCharacterIsHalfASecondOfSilence) {
    Bind();
    const uint32_t start = TickCount();
    // Each '~' is 500 ticks of silence and is never sent. Two of them give the 1000 ticks between
    // '7' (ticks[3]) and '=' (ticks[4]).
    EXPECT_EQ(modem.SendCommand("S7~~=5", true), SUCCESS);
    EXPECT_GE(TickDifference(start, TickCount()), 1000);
    EXPECT_EQ(Sent(), "ATS7=5\r");
    ASSERT_EQ(ticks.size(), 7u);
    EXPECT_NEAR(TickDifference(ticks[3], ticks[4]), 1000, 1);  // between '7' and '='
    // The bytes after the pause go out within a tick of each other.
    EXPECT_LE(TickDifference(ticks[4], ticks[6]), 1);

    // Another pause character; '~' is then sent as it is.
    modem.SetPauseChar(',');
    Forget();
    const uint32_t again = TickCount();
    // With ',' as the pause character, one pause gives 500 ticks and '~' is sent as an ordinary
    // character.
    EXPECT_EQ(modem.SendRaw("D~,1", true), SUCCESS);
    EXPECT_EQ(TickDifference(again, TickCount()), 500);
    EXPECT_EQ(Sent(), "ATD~1\r");
}

TEST_F(ModemOnLine, PulseAndToneDialAndRedialSendTheSameNumberAgain) {
    Bind();
    EXPECT_EQ(modem.DialMode(), HayesModem::kToneDial);
    // SetDialMode returns the mode it set. Mode 9 dials with the "DP" prefix and mode 10 with
    // "DT".
    EXPECT_EQ(modem.SetDialMode(9), 9);
    const uint32_t start = TickCount();
    EXPECT_EQ(modem.Dial("5551234"), SUCCESS);
    EXPECT_EQ(Sent(), "ATDP5551234\r");
    Forget();
    EXPECT_EQ(modem.Redial(), SUCCESS);
    EXPECT_EQ(Sent(), "ATDP5551234\r");
    EXPECT_EQ(TickCount(), start);  // a dial does not wait for its reply

    EXPECT_EQ(modem.SetDialMode(10), 10);
    Forget();
    EXPECT_EQ(modem.Dial("9,0123"), SUCCESS);
    EXPECT_EQ(Sent(), "ATDT9,0123\r");
    EXPECT_STREQ(modem.LastNumber(), "9,0123");

    // An unknown mode is refused and the previous mode stays.
    EXPECT_EQ(modem.SetDialMode(3), LINK_BAD_ARGUMENT);
    EXPECT_EQ(modem.DialMode(), 10);
    EXPECT_EQ(modem.Dial(""), LINK_BAD_ARGUMENT);
    EXPECT_EQ(modem.Dial(nullptr), LINK_BAD_ARGUMENT);
    // Prefix and number must stay below 40 characters: 2 + 37 fit, 2 + 38 not.
    Forget();
    const std::string longest(37, '7');
    EXPECT_EQ(modem.Dial(longest.c_str()), SUCCESS);
    EXPECT_EQ(Sent(), "ATDT" + longest + "\r");
    Forget();
    // A number that is too long is refused without sending, and LastNumber keeps the previous
    // number.
    EXPECT_EQ(modem.Dial(std::string(38, '8').c_str()), LINK_BAD_ARGUMENT);
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(modem.LastNumber(), longest);
}

TEST_F(ModemOnLine, AProfileWithoutADialPrefixCannotDialThatWay) {
    ModemProfile profile = HayesCompatibleProfile();
    // An empty pulse prefix makes pulse dialling unsupported. With no number dialled yet, Redial
    // is a bad argument.
    profile.pulseDialPrefix[0] = '\0';
    ASSERT_EQ(modem.Initialize(client.get(), &profile), SUCCESS);
    Forget();
    modem.SetDialMode(HayesModem::kPulseDial);
    EXPECT_EQ(modem.Dial("123"), LINK_NOT_SUPPORTED);
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(modem.Redial(), LINK_BAD_ARGUMENT);  // nothing dialled yet
}

TEST_F(ModemOnLine, EveryCommandOfTheProfileGoesOutWithPrefixAndSuffix) {
    Bind();
    struct Case {
        const char* name;
        std::function<int(HayesModem&)> call;
        const char* wire;
    } cases[] = {
        {"EchoOn", [](HayesModem& m) { return m.EchoOn(); }, "ATE1\r"},
        {"EchoOff", [](HayesModem& m) { return m.EchoOff(); }, "ATE0\r"},
        {"Answer", [](HayesModem& m) { return m.Answer(); }, "ATA\r"},
        {"GoOnline", [](HayesModem& m) { return m.GoOnline(); }, "ATO\r"},
        {"OnHook", [](HayesModem& m) { return m.OnHook(); }, "ATH0\r"},
        {"OffHook", [](HayesModem& m) { return m.OffHook(); }, "ATH1\r"},
        {"NumericResults", [](HayesModem& m) { return m.NumericResults(); }, "ATV0\r"},
        {"VerboseResults", [](HayesModem& m) { return m.VerboseResults(); }, "ATV1\r"},
        {"AutoAnswerOn", [](HayesModem& m) { return m.AutoAnswerOn(); }, "ATS0=1\r"},
        {"AutoAnswerOff", [](HayesModem& m) { return m.AutoAnswerOff(); }, "ATS0=0\r"},
        {"SendInitString", [](HayesModem& m) { return m.SendInitString(); }, "ATX1 V1 S0=0\r"},
        {"SetRegister", [](HayesModem& m) { return m.SetRegister(12, 40); }, "ATS12=40\r"},
        {"SpeakerMode 0", [](HayesModem& m) { return m.SpeakerMode(0); }, "ATM0\r"},
        {"SpeakerMode 2", [](HayesModem& m) { return m.SpeakerMode(2); }, "ATM2\r"},
        {"ResultCodeSet 0", [](HayesModem& m) { return m.ResultCodeSet(0); }, "ATX0\r"},
        {"ResultCodeSet 7", [](HayesModem& m) { return m.ResultCodeSet(7); }, "ATX7\r"},
        {"SendCommand without prefix", [](HayesModem& m) { return m.SendCommand("+++", false); }, "+++\r"},
    };
    // Each command of the built-in profile is checked exactly as it goes out. Without the prefix
    // only the CR is added, as the last case shows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forget();
        EXPECT_EQ(c.call(modem), SUCCESS);
        EXPECT_EQ(Sent(), c.wire);
    }
}

TEST_F(ModemOnLine, AbsentOrEmptyTableEntriesAndBadTextsAreRefusedWithoutSending) {
    ModemProfile profile = HayesCompatibleProfile();
    // Emptying entry 1 shows that an empty entry is refused just like an absent one or an index
    // outside the table.
    profile.speaker[1] = "";
    ASSERT_EQ(modem.Initialize(client.get(), &profile), SUCCESS);
    Forget();
    struct Case {
        const char* name;
        std::function<int(HayesModem&)> call;
        int status;
    } cases[] = {
        {"speaker entry 3 absent", [](HayesModem& m) { return m.SpeakerMode(3); }, LINK_BAD_ARGUMENT},
        {"speaker entry 4 absent", [](HayesModem& m) { return m.SpeakerMode(4); }, LINK_BAD_ARGUMENT},
        {"speaker entry 1 empty", [](HayesModem& m) { return m.SpeakerMode(1); }, LINK_BAD_ARGUMENT},
        {"speaker index 5", [](HayesModem& m) { return m.SpeakerMode(5); }, LINK_BAD_ARGUMENT},
        {"speaker index -1", [](HayesModem& m) { return m.SpeakerMode(-1); }, LINK_BAD_ARGUMENT},
        {"result set 8 absent", [](HayesModem& m) { return m.ResultCodeSet(8); }, LINK_BAD_ARGUMENT},
        {"result set 10", [](HayesModem& m) { return m.ResultCodeSet(10); }, LINK_BAD_ARGUMENT},
        {"no text", [](HayesModem& m) { return m.SendCommand(nullptr, true); }, LINK_NOT_SUPPORTED},
        {"empty text", [](HayesModem& m) { return m.SendCommand("", true); }, LINK_NOT_SUPPORTED},
        {"empty raw text", [](HayesModem& m) { return m.SendRaw("", false); }, LINK_NOT_SUPPORTED},
        {"too long for the buffer", [](HayesModem& m) { return m.SendCommand(std::string(253, 'S').c_str(), true); },
         LINK_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(modem), c.status);
        EXPECT_EQ(Sent(), "");
    }
    // 2 + 252 + 1 characters still fit the 256-byte buffer.
    EXPECT_EQ(modem.SendCommand(std::string(252, 'S').c_str(), true), SUCCESS);
    EXPECT_EQ(Sent().size(), 255u);
    // BuildCommand applies the same refusal to empty text.
    EXPECT_EQ(modem.BuildCommand("", true), LINK_NOT_SUPPORTED);
}

TEST_F(ModemOnLine, WithoutAClientNothingIsSent) {
    // With a null client, Initialize and Attach refuse. Every later call then reports that no port
    // is attached, and QueryRegister gives null.
    EXPECT_EQ(modem.Initialize(nullptr), LINK_BAD_ARGUMENT);
    EXPECT_EQ(modem.Attach(nullptr), LINK_BAD_ARGUMENT);
    EXPECT_EQ(modem.Reset(), LINK_NO_PORT_ATTACHED);
    EXPECT_EQ(modem.Dial("123"), LINK_NO_PORT_ATTACHED);
    EXPECT_EQ(modem.HangUp(), LINK_NO_PORT_ATTACHED);
    EXPECT_EQ(modem.SendCommand("Z", true), LINK_NO_PORT_ATTACHED);
    EXPECT_EQ(modem.SetRegister(1, 2), LINK_NO_PORT_ATTACHED);
    EXPECT_EQ(modem.SpeakerMode(0), LINK_NO_PORT_ATTACHED);
    EXPECT_EQ(modem.QueryRegister(7), nullptr);
    char buffer[16];
    EXPECT_EQ(modem.ReadResponse(buffer, sizeof buffer, 100), LINK_NO_PORT_ATTACHED);
    EXPECT_EQ(Sent(), "");
}

TEST_F(ModemOnLine, ThePaceDelayIsOffDuringACommandAndBackAfterAFailedWrite) {
    Bind();
    // Even with a 20-tick pace delay, the command takes no time, so pacing is off while a command
    // is sent. It is back once the command ends.
    client->SetPaceDelay(20);
    uint32_t start = TickCount();
    EXPECT_EQ(modem.SendCommand("S7=60", true), SUCCESS);
    EXPECT_EQ(TickCount(), start);
    EXPECT_EQ(client->PaceDelay(), 20);

    // Fill the far end's receive queue and then the transmit queue: the next
    // character cannot be queued.
    clock->RemoveAgent(agent);
    const std::string lots(1000, 'q');
    for (int n = 1000; n == 1000;) {
        n = client->WriteBuffer(lots.data(), 1000);
    }
    // The failed write still restores the pace delay.
    EXPECT_EQ(modem.SendCommand("S7=60", true), LINK_BUFFER_FULL);
    EXPECT_EQ(client->PaceDelay(), 20);
    // An agent that does nothing gives TearDown a valid id to remove and leaves the far end
    // undrained.
    agent = clock->AddAgent([](uint32_t) {});
}

TEST_F(ModemOnLine, ReadResponseReadsOneLineWithinItsBudget) {
    Bind();
    testsupport::WriteTo(*far, "\nOK\r\nCONNECT 2400\r\nNO CARR");
    char buffer[32];
    uint32_t start = TickCount();
    // The leading "\n" yields no line, and since no time passed the whole budget of 1000 is
    // returned.
    EXPECT_EQ(modem.ReadResponse(buffer, sizeof buffer, 1000), 1000);
    EXPECT_STREQ(buffer, "OK");
    // A buffer of 8 holds seven characters and the terminator, so the rest of the line comes with
    // the next read.
    EXPECT_EQ(modem.ReadResponse(buffer, 8, 1000), 1000);
    EXPECT_STREQ(buffer, "CONNECT");  // the buffer was full
    EXPECT_EQ(modem.ReadResponse(buffer, sizeof buffer, 1000), 1000);
    EXPECT_STREQ(buffer, " 2400");
    EXPECT_EQ(TickCount(), start);
    // The rest of a line that never ends: the budget runs out.
    EXPECT_EQ(modem.ReadResponse(buffer, sizeof buffer, 300), 0);
    EXPECT_STREQ(buffer, "NO CARR");
    EXPECT_GE(TickDifference(start, TickCount()), 300);

    // A line that comes during the wait returns what is left of the budget.
    start = TickCount();
    const int late = clock->AddAgent([&](uint32_t now) {
        if (TickDifference(start, now) == 120) testsupport::WriteTo(*far, "BUSY\r");
    });
    // BUSY arrives 120 ticks into a 1000-tick budget, so about 880 ticks remain.
    const int left = modem.ReadResponse(buffer, sizeof buffer, 1000);
    clock->RemoveAgent(late);
    EXPECT_STREQ(buffer, "BUSY");
    EXPECT_GE(left, 870);
    EXPECT_LE(left, 880);
    // A one-byte buffer has no room for any text, so the call is refused.
    EXPECT_EQ(modem.ReadResponse(buffer, 1, 1000), LINK_BAD_ARGUMENT);
}

// A driver whose owner gives up: CheckAbort's code ends the wait.
class AbortingModem : public HayesModem {
public:
    // Any nonzero code from CheckAbort ends a wait. OnModemChar sees every byte read and passes it
    // on unchanged.
    int CheckAbort() override { return giveUp ? LINK_USER_ABORT : 0; }
    int OnModemChar(int byte) override {
        seen += static_cast<char>(byte);
        return byte;
    }
    bool giveUp = false;
    std::string seen;
};

TEST_F(ModemOnLine, CheckAbortEndsAReplyWaitAndEveryByteReadIsSeen) {
    AbortingModem aborting;
    answer = EchoAndOk;
    ASSERT_EQ(aborting.Initialize(client.get()), SUCCESS);
    EXPECT_EQ(aborting.seen, "ATX1 V1 S0=0");  // the echo Initialize read
    client->FlushInput(0);
    aborting.seen.clear();
    testsupport::WriteTo(*far, "RING\r");
    char buffer[16];
    EXPECT_EQ(aborting.ReadResponse(buffer, sizeof buffer, 5000), 5000);
    // Unlike the echo above, this read includes the CR.
    EXPECT_EQ(aborting.seen, "RING\r");
    aborting.giveUp = true;
    aborting.SetResponseWait(5000, "OK");
    answer = nullptr;
    const uint32_t start = TickCount();
    EXPECT_EQ(aborting.EchoOn(), LINK_USER_ABORT);
    EXPECT_EQ(aborting.ReadResponse(buffer, sizeof buffer, 5000), LINK_USER_ABORT);
    // Both waits end well before their 5000-tick budget.
    EXPECT_LT(TickDifference(start, TickCount()), 500);
}

TEST_F(ModemOnLine, InitializeResetsSendsTheInitStringAndDetectsAnEcho) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> modemAnswer;
        bool echo;
    } cases[] = {
        {"echoing modem", EchoAndOk, true},
        {"quiet modem", [](const std::string&) { return std::string("\r\nOK\r\n"); }, false},
        {"silent modem", [](const std::string&) { return std::string(); }, false},
    };
    // Whatever the modem answers, Initialize sends the same two commands. Echoes() is set only
    // when the command comes back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forget();
        answer = c.modemAnswer;
        HayesModem fresh;
        const uint32_t start = TickCount();
        EXPECT_EQ(fresh.Initialize(client.get()), SUCCESS);
        EXPECT_EQ(fresh.Echoes(), c.echo);
        EXPECT_EQ(Sent(), "ATZ\rATX1 V1 S0=0\r");
        // The 250 ms after the reset, and at most the 150 ms for the echo.
        EXPECT_GE(TickDifference(start, TickCount()), 250);
        EXPECT_LE(TickDifference(start, TickCount()), 400);
        client->FlushInput(0);
    }
}

TEST_F(ModemOnLine, QueryRegisterDropsTheEchoAndKeepsTheExpectedReplyForLater) {
    // An echo shows only when Initialize leaves the replies unread.
    answer = EchoAndOk;
    ASSERT_EQ(modem.Initialize(client.get()), SUCCESS);
    ASSERT_TRUE(modem.Echoes());
    modem.SetResponseWait(2000, "OK");
    client->FlushInput(0);
    answer = [](const std::string& command) {
        return command == "ATS7?\r" ? command + "\r\n050\r\n\r\nOK\r\n" : EchoAndOk(command);
    };
    Forget();
    const char* reply = modem.QueryRegister(7);
    ASSERT_NE(reply, nullptr);
    // The echoed command is dropped and the rest, including the OK, is returned, so the expected
    // reply still applies to later commands.
    EXPECT_STREQ(reply, "050\r\n\r\nOK\r\n");
    EXPECT_EQ(Sent(), "ATS7?\r");
    // The next command waits for OK again.
    answer = [](const std::string&) { return std::string("\r\nERROR\r\n"); };
    // The ERROR-only reply fails because the next command still waits for OK.
    EXPECT_EQ(modem.EchoOff(), LINK_MODEM_NO_OK);
}

TEST_F(ModemOnLine, HangUpEscapesBetweenPausesAndReportsACarrierStillUp) {
    Bind();
    for (bool carrier : {true, false}) {
        SCOPED_TRACE(carrier);
        far->SetDtr(carrier);  // the modem's DTR is our DCD
        Forget();
        const uint32_t start = TickCount();
        // A carrier still present after the hang-up gives LINK_GENERAL_ERROR. '+' (ticks[0] to
        // ticks[2]) is preceded and followed by 1500 ticks of silence before "ATH0" follows.
        EXPECT_EQ(modem.HangUp(), carrier ? LINK_GENERAL_ERROR : SUCCESS);
        EXPECT_EQ(Sent(), "+++ATH0\r");
        ASSERT_EQ(ticks.size(), 8u);
        EXPECT_NEAR(TickDifference(start, ticks[0]), 1500, 1);
        EXPECT_NEAR(TickDifference(ticks[2], ticks[3]), 1500, 1);
        EXPECT_GE(TickDifference(start, TickCount()), 3100);
    }
    // A modem that never confirms the hang-up: the command failed.
    modem.SetResponseWait(1000, "OK");
    // With a silent modem and an expected OK, HangUp reports LINK_NOT_SUPPORTED.
    EXPECT_EQ(modem.HangUp(), LINK_NOT_SUPPORTED);
}

}  // namespace
