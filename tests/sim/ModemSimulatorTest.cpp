// The modem driver against the simulated AT modem on a virtual line, under
// the simulated clock: replies, echo, dialling, the escape and hang-up, and
// the party behind the call.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/HayesModem.h"
#include "comm/LineControl.h"
#include "comm/ModemReply.h"
#include "comm/SerialClient.h"
#include "comm/Win32Port.h"
#include "platform/PortMap.h"
#include "platform/SimulatedClock.h"
#include "platform/VirtualLine.h"
#include "sim/ModemSimulator.h"
#include "sim/RqSimulator.h"
#include "sim/SystemBehindModem.h"
#include "support/DeviceIo.h"
#include "RqsimProcess.h"

namespace {

using platform::TickCount;
using platform::TickDifference;

constexpr int kPort = 30;  // COM31
constexpr long kReplyMs = 2000;

// Reads reply lines until one ends a dial; its text.
std::string DialOutcome(HayesModem& modem, long ms = 60000) {
    char line[256];
    long budget = ms;
    while (budget > 0) {
        budget = modem.ReadResponse(line, sizeof line, budget);
        if (budget > 0 && EndsDial(ClassifyModemReply(line).result)) return line;
    }
    return "(none)";
}

class ModemSimulatorTest : public ::testing::Test {
protected:
    // The modem on line "<test name>"; `remote` puts a second line behind it
    // whose far end the test plays.
    void Start(AtModemOptions options = {}, bool remote = false) {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        line_ = platform::VirtualLine::Create(name, platform::VirtualLineOptions{.farFollowsNear = true});
        ASSERT_TRUE(line_);
        sim_ = std::make_unique<ModemSimulator>(options);
        if (remote) {
            remoteLine_ = platform::VirtualLine::Create(name + "-remote");
            std::unique_ptr<platform::SerialDevice> near;
            ASSERT_EQ(remoteLine_->Open(platform::LineSide::kNear, near), platform::kDeviceOk);
            ASSERT_EQ(remoteLine_->Open(platform::LineSide::kFar, party_), platform::kDeviceOk);
            sim_->SetRemote(std::move(near));
        }
        ASSERT_EQ(sim_->StartOnVirtualLine(name), "");
        assignment_ = platform::AssignPort(platform::ComName(kPort), "virtual:" + name);
        port_ = std::make_unique<Win32Port>(kPort, 4096, 4096, 0);
        ASSERT_EQ(port_->GetStatus(), SUCCESS);
        client_ = std::make_unique<SerialClient>(*port_);
    }

    void TearDown() override {
        client_.reset();
        port_.reset();
        if (sim_) sim_->Stop();
        sim_.reset();
    }

    int Dcd() { return LineControl(*client_).Dcd(); }

    platform::ScopedSimulatedClock clock_;
    platform::ClockParticipant participant_;
    std::shared_ptr<platform::VirtualLine> line_;
    std::shared_ptr<platform::VirtualLine> remoteLine_;
    std::unique_ptr<platform::SerialDevice> party_;
    std::unique_ptr<ModemSimulator> sim_;
    platform::PortAssignment assignment_;
    std::unique_ptr<Win32Port> port_;
    std::unique_ptr<SerialClient> client_;
    HayesModem modem_;
};

TEST_F(ModemSimulatorTest, InitializeFindsTheEchoOnlyWhereTheModemEchoes) {
    Start();
    ASSERT_EQ(modem_.Initialize(client_.get()), SUCCESS);
    EXPECT_TRUE(modem_.Echoes());
    modem_.SetResponseWait(kReplyMs, "OK");
    ASSERT_EQ(modem_.EchoOff(), SUCCESS);
    // The simulated modem's reset turns the echo back on: a reset text that
    // keeps it off leaves a modem that does not echo.
    HayesModem quiet;
    ModemProfile profile = HayesCompatibleProfile();
    std::snprintf(profile.reset, sizeof profile.reset, "E0");
    ASSERT_EQ(quiet.Initialize(client_.get(), &profile), SUCCESS);
    EXPECT_FALSE(quiet.Echoes());
}

TEST_F(ModemSimulatorTest, VerboseAndNumericRepliesMeetTheExpectedReply) {
    Start();
    ASSERT_EQ(modem_.Initialize(client_.get()), SUCCESS);
    client_->FlushInput(0);
    modem_.SetResponseWait(kReplyMs, "OK");
    EXPECT_EQ(modem_.SpeakerMode(1), SUCCESS);
    EXPECT_EQ(modem_.ResultCodeSet(4), SUCCESS);

    // An unknown command: ERROR, and the wait for OK runs out.
    uint32_t start = TickCount();
    EXPECT_EQ(modem_.SendCommand("Y9", true), LINK_MODEM_NO_OK);
    EXPECT_GE(TickDifference(start, TickCount()), kReplyMs);

    // Numeric replies: OK is now "0".
    EXPECT_EQ(modem_.NumericResults(), LINK_MODEM_NO_OK);
    modem_.SetResponseWait(kReplyMs, "0");
    start = TickCount();
    EXPECT_EQ(modem_.EchoOff(), SUCCESS);
    EXPECT_LT(TickDifference(start, TickCount()), 200);
    EXPECT_EQ(modem_.SendCommand("Y9", true), LINK_MODEM_NO_OK);  // "4"
    // A fixed wait instead: the replies stay unread.
    modem_.SetCommandDelay(300);
    EXPECT_EQ(modem_.SpeakerMode(0), SUCCESS);
    char line[64];
    EXPECT_GT(modem_.ReadResponse(line, sizeof line, 100), 0);
    EXPECT_STREQ(line, "0");
}

TEST_F(ModemSimulatorTest, RegistersAreSetAndQueried) {
    Start();
    ASSERT_EQ(modem_.Initialize(client_.get()), SUCCESS);
    ASSERT_TRUE(modem_.Echoes());
    client_->FlushInput(0);
    modem_.SetResponseWait(kReplyMs, "OK");
    EXPECT_EQ(modem_.SetRegister(7, 60), SUCCESS);
    const char* reply = modem_.QueryRegister(7);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(std::string(reply).substr(0, 5), "060\r\n");
    EXPECT_EQ(modem_.SetRegister(7, 300), LINK_GENERAL_ERROR);  // ERROR: out of range
    reply = modem_.QueryRegister(2);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(std::string(reply).substr(0, 3), "043");  // '+'
}

TEST_F(ModemSimulatorTest, ADialConnectsRaisesCarrierAndHangUpDropsIt) {
    AtModemOptions options;
    options.connectRate = 28800;
    options.dialMs = 3000;
    Start(options);
    modem_.SetResponseWait(kReplyMs, "OK");
    ASSERT_EQ(modem_.Initialize(client_.get()), SUCCESS);
    EXPECT_EQ(Dcd(), 0);
    const uint32_t start = TickCount();
    ASSERT_EQ(modem_.Dial("5551234"), SUCCESS);
    EXPECT_EQ(DialOutcome(modem_), "CONNECT 28800");
    EXPECT_GE(TickDifference(start, TickCount()), 3000);
    EXPECT_EQ(sim_->LastDial(), "T5551234");
    EXPECT_EQ(Dcd(), 1);

    // Nobody else on the line: the loop-back returns the data.
    client_->FlushInput(0);  // the line feed after CONNECT
    client_->WriteBuffer("hello", 5);
    char echo[8];
    EXPECT_EQ(client_->ReadBuffer(echo, 5, 1000), 5);
    EXPECT_STREQ(echo, "hello");

    // Another driver, bound without a word to the modem, ends the call.
    HayesModem later;
    ASSERT_EQ(later.Attach(client_.get()), SUCCESS);
    EXPECT_EQ(sim_->State(), AtModem::State::kOnline);
    EXPECT_EQ(later.HangUp(), SUCCESS);
    EXPECT_EQ(Dcd(), 0);
    EXPECT_EQ(sim_->State(), AtModem::State::kCommand);
}

TEST_F(ModemSimulatorTest, AnEscapeWithoutItsGuardTimesLeavesTheCarrierUp) {
    Start();
    ASSERT_EQ(modem_.Initialize(client_.get()), SUCCESS);
    ASSERT_EQ(modem_.Dial("5551234"), SUCCESS);
    ASSERT_EQ(DialOutcome(modem_), "CONNECT 33600");
    client_->FlushInput(0);
    // No silence around "+++": the modem takes it for data and stays on line.
    ModemProfile hasty = HayesCompatibleProfile();
    std::snprintf(hasty.hangUp, sizeof hasty.hangUp, "+++ATH0");
    HayesModem modem;
    ASSERT_EQ(modem.Initialize(client_.get(), &hasty), SUCCESS);
    EXPECT_EQ(modem.HangUp(), LINK_GENERAL_ERROR);
    EXPECT_EQ(sim_->State(), AtModem::State::kOnline);
    // The built-in text waits out the guard time: it hangs up.
    EXPECT_EQ(modem_.HangUp(), SUCCESS);
    EXPECT_EQ(sim_->State(), AtModem::State::kCommand);
    // A longer guard time (S12 = 2 s) than the profile's pauses: no escape.
    modem_.SetResponseWait(kReplyMs, "OK");
    ASSERT_EQ(modem_.SetRegister(12, 100), SUCCESS);
    ASSERT_EQ(modem_.Redial(), SUCCESS);
    ASSERT_EQ(DialOutcome(modem_), "CONNECT 33600");
    EXPECT_EQ(modem_.HangUp(), LINK_NOT_SUPPORTED);  // no OK came
    EXPECT_EQ(Dcd(), 1);
}

TEST_F(ModemSimulatorTest, DialOutcomesFollowTheResultSet) {
    AtModemOptions options;
    options.outcomes = {{"5550001", ModemResult::kBusy},
                        {"5550002", ModemResult::kNoAnswer},
                        {"5550003", ModemResult::kNoDialtone},
                        {"5550004", ModemResult::kNoCarrier}};
    Start(options);
    modem_.SetResponseWait(kReplyMs, "OK");
    ASSERT_EQ(modem_.Initialize(client_.get()), SUCCESS);  // X1
    struct Case {
        int resultSet;
        const char* number;
        const char* outcome;
    } cases[] = {
        {1, "5550001", "NO CARRIER"}, {4, "5550001", "BUSY"},       {4, "555-0002", "NO ANSWER"},
        {2, "5550003", "NO DIALTONE"}, {3, "5550003", "NO CARRIER"}, {4, "5550004", "NO CARRIER"},
        {0, "5559999", "CONNECT"},     {1, "5559999", "CONNECT 33600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.number) + " X" + std::to_string(c.resultSet));
        ASSERT_EQ(modem_.ResultCodeSet(c.resultSet), SUCCESS);
        ASSERT_EQ(modem_.Dial(c.number), SUCCESS);
        EXPECT_EQ(DialOutcome(modem_), c.outcome);
        if (sim_->State() == AtModem::State::kOnline) {
            ASSERT_EQ(modem_.HangUp(), SUCCESS);
        }
    }
}

TEST_F(ModemSimulatorTest, PulseDiallingTakesItsTimeAndRedialDialsAgain) {
    Start();
    modem_.SetResponseWait(kReplyMs, "OK");
    ASSERT_EQ(modem_.Initialize(client_.get()), SUCCESS);
    modem_.SetDialMode(HayesModem::kPulseDial);
    uint32_t start = TickCount();
    ASSERT_EQ(modem_.Dial("909"), SUCCESS);
    EXPECT_EQ(DialOutcome(modem_), "CONNECT 33600");
    // 2 s, and 9 + 10 + 9 pulses of 100 ms.
    EXPECT_GE(TickDifference(start, TickCount()), 4800);
    EXPECT_EQ(sim_->LastDial(), "P909");
    ASSERT_EQ(modem_.HangUp(), SUCCESS);
    start = TickCount();
    ASSERT_EQ(modem_.Redial(), SUCCESS);
    EXPECT_EQ(DialOutcome(modem_), "CONNECT 33600");
    EXPECT_EQ(sim_->LastDial(), "P909");
    EXPECT_EQ(sim_->Connections(), 2);
    // A key pressed during a dial abandons it.
    ASSERT_EQ(modem_.HangUp(), SUCCESS);
    ASSERT_EQ(modem_.Redial(), SUCCESS);
    ASSERT_TRUE(sim_->WaitForState(AtModem::State::kDialling, 1000));
    client_->WriteChar('\r');
    EXPECT_EQ(DialOutcome(modem_), "NO CARRIER");
}

TEST_F(ModemSimulatorTest, ThePartyBehindTheCallHearsTheTerminalAtItsRate) {
    Start({}, true);
    modem_.SetResponseWait(kReplyMs, "OK");
    ASSERT_EQ(modem_.Initialize(client_.get()), SUCCESS);
    ASSERT_EQ(modem_.Dial("5551234"), SUCCESS);
    ASSERT_EQ(DialOutcome(modem_), "CONNECT 33600");
    client_->FlushInput(0);
    // The terminal moves to 115200 and sends at once.
    ASSERT_EQ(client_->GetPortSettings()->SetBaud(115200), SUCCESS);
    client_->WriteBuffer("inform\r", 7);
    platform::ControlBlock block;
    block.baudRate = 115200;
    party_->SetControlBlock(block);
    std::string heard;
    for (int turn = 0; turn < 100 && heard.size() < 7; ++turn) {
        platform::Pause(1);
        heard += testsupport::ReadFrom(*party_);
    }
    EXPECT_EQ(heard, "inform\r");
    testsupport::WriteTo(*party_, "RQ2600\r\n");
    char reply[16];
    EXPECT_EQ(client_->ReadBuffer(reply, 8, 1000), 8);
    EXPECT_STREQ(reply, "RQ2600\r\n");

    // The terminal goes away: dropping DTR hangs up.
    client_.reset();
    port_.reset();
    EXPECT_TRUE(sim_->WaitForState(AtModem::State::kCommand, 1000));
}

// Calls the system through the modem on `target` with the driver, and sees
// its prompt answer an escape; `hangUp`: ends the call too.
void CallTheSystem(const std::string& target, bool hangUp) {
    const platform::PortAssignment assignment = platform::AssignPort(platform::ComName(kPort), target);
    Win32Port port(kPort, 4096, 4096, 0);
    ASSERT_EQ(port.GetStatus(), SUCCESS);
    SerialClient client(port);
    HayesModem driver;
    driver.SetResponseWait(kReplyMs, "OK");
    ASSERT_EQ(driver.Initialize(&client), SUCCESS);
    ASSERT_EQ(driver.Dial("5551234"), SUCCESS);
    ASSERT_EQ(DialOutcome(driver, 10000), "CONNECT 33600");
    client.FlushInput(0);
    client.WriteChar(0x1b);
    char prompt[8];
    EXPECT_EQ(client.ReadBuffer(prompt, 3, 2000), 3);
    EXPECT_STREQ(prompt, "\r\n>");
    if (hangUp) {
        EXPECT_EQ(driver.HangUp(), SUCCESS);
    }
}

TEST(ModemToSystem, TheRqSystemAnswersBehindTheCall) {
    platform::ScopedSimulatedClock clock;
    platform::ClockParticipant participant;
    auto line = platform::VirtualLine::Create("modem-to-rq", platform::VirtualLineOptions{.farFollowsNear = true});
    RqSimOptions options;
    options.model = RqModel::Rq2600;
    options.startState = RqStartState::Running;
    RqSimulator system(options);
    ModemSimulator modem(AtModemOptions{});
    std::shared_ptr<platform::VirtualLine> siteLine;
    ASSERT_EQ(PutSystemBehindModem(system, modem, "modem-to-rq-site", siteLine), "");
    ASSERT_EQ(modem.StartOnVirtualLine("modem-to-rq"), "");
    CallTheSystem("virtual:modem-to-rq", true);
    modem.Stop();
    system.Stop();
    // What the system heard: the escape, and the "+++" of the hang-up.
    EXPECT_EQ(system.GetTranscript().AllBytes(TranscriptKind::UtilityData), "\x1b+++");
}

TEST(RqsimModem, TheSystemAnswersBehindTheModemOnThePty) {
    RqsimProcess rqsim({"--model", "rq2600", "--modem"});
    ASSERT_TRUE(rqsim.PtyPath().starts_with("/dev/pts/")) << rqsim.PtyPath();
    CallTheSystem(rqsim.PtyPath(), false);
    EXPECT_EQ(rqsim.Stop(), 0);
}

}  // namespace
