// The update over a modem line: the call made through the simulated modem
// before Connect, the utility's whole dialogue through it to the simulated
// system behind the call, and the hang-up at the end, in simulated time.
#include <cstdio>

#include "update/Messages.h"
#include "update/ModemCall.h"
#include "sim/ModemSimulator.h"
#include "sim/SystemBehindModem.h"
#include "UpdateFixture.h"

namespace {

// Name of the line between the modem and the system behind it.
constexpr char kSiteLine[] = "update-test-site";

// Replaces the base fixture's line with one whose far end follows the near end's rate, and keeps a
// temporary log for the modem call.
class ModemUpdateTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        // The modem takes its rate from the utility's end, as from the AT of
        // each command.
        line_->SetTap(nullptr);
        // The base line is untapped and released before a line of the same name is created.
        line_.reset();
        line_ = platform::VirtualLine::Create(kLineName, platform::VirtualLineOptions{.farFollowsNear = true});
        ASSERT_TRUE(line_);
        // A temporary file the ModemCall writes its log into, read back by Log.
        log_ = std::tmpfile();
        ASSERT_NE(log_, nullptr);
    }

    void TearDown() override {
        // The dialog goes first, the modem is stopped before the base teardown, and the log is
        // closed last.
        dialog_.reset();
        if (modem_) modem_->Stop();
        UpdateFixture::TearDown();
        std::fclose(log_);
    }

    // The system with `options` behind a modem whose calls end as `modem`
    // says, on COM1.
    void StartModemAndSystem(const RqSimOptions& options, AtModemOptions modem = {}) {
        system_ = std::make_unique<RqSimulator>(options);
        modem_ = std::make_unique<ModemSimulator>(modem);
        // Links the system to the modem over the site line, which comes back in siteLine_.
        ASSERT_EQ(PutSystemBehindModem(*system_, *modem_, kSiteLine, siteLine_), "");
        ASSERT_EQ(modem_->StartOnVirtualLine(kLineName), "");
    }

    std::string Log() {
        // Flushes and rewinds first, so every call reads the whole log from its start.
        std::fflush(log_);
        std::rewind(log_);
        std::string text;
        char buffer[256];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, log_)) > 0;) text.append(buffer, n);
        return text;
    }

    std::FILE* log_ = nullptr;
    std::unique_ptr<ModemSimulator> modem_;
    std::shared_ptr<platform::VirtualLine> siteLine_;
};

TEST_F(ModemUpdateTest, ACompleteUpdateThroughTheModemArrivesByteForByte) {
    struct Case {
        const char* name;
        RqModel model;
        RqStartState state;
        const char* file;
    } cases[] = {
        {"running RQ2600", RqModel::Rq2600, RqStartState::Running, "rq2600-small.bin"},
        {"RQ1600 in load mode (echo test)", RqModel::Rq1600, RqStartState::LoadMode, "rq1600-small.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RqSimOptions options;
        options.model = c.model;
        options.startState = c.state;
        // Each case starts a fresh system and modem, which the end of the case stops again.
        StartModemAndSystem(options);
        OpenDialog();
        ModemCall call("COM1", log_);
        ASSERT_EQ(call.Dial("5551234"), "");
        EXPECT_EQ(modem_->State(), AtModem::State::kOnline);

        ConnectAndRead(c.file);
        dialog_->OnStart();
        WaitForDownload();
        const std::vector<uint8_t> sent = FileBytes(Sample(c.file));
        EXPECT_EQ(Received(sent.size()), sent) << Transcript();
        EXPECT_EQ(system_->LastVerdict(), "OK");
        // The utility closes its link after the download while the call itself stays up.
        EXPECT_EQ(state_.linkOpen, 0);

        EXPECT_EQ(call.HangUp(), "");
        EXPECT_EQ(modem_->State(), AtModem::State::kCommand);
        // One connection per case, since every case has its own modem.
        EXPECT_EQ(modem_->Connections(), 1);
        EXPECT_NE(Log().find("Modem: dialling 5551234\nModem: CONNECT 33600\n"), std::string::npos) << Log();
        EXPECT_NE(Log().find("Modem: call ended\n"), std::string::npos) << Log();
        dialog_.reset();
        modem_->Stop();
        system_->Stop();
        siteLine_.reset();
    }
}

TEST_F(ModemUpdateTest, ADialThatDoesNotConnectLeavesNothingToHangUp) {
    AtModemOptions busy;
    // NO CARRIER is set for 5550001, and the dial of 555-0001 below meets it.
    busy.outcomes = {{"5550001", ModemResult::kNoCarrier}};
    RqSimOptions options;
    StartModemAndSystem(options, busy);
    ModemCall call("COM1", log_);
    EXPECT_EQ(call.Dial("555-0001"), "the modem answered NO CARRIER");
    EXPECT_FALSE(call.Connected());
    // Hanging up a call that never connected reports no error and logs no hang-up.
    EXPECT_EQ(call.HangUp(), "");
    EXPECT_EQ(Log().find("hanging up"), std::string::npos);

    // Nothing on the port answers: the modem is missing.
    ModemCall nowhere("COM2", log_);
    EXPECT_NE(nowhere.Dial("5551234").find("cannot open COM2"), std::string::npos);
}

TEST_F(ModemUpdateTest, AFailedConnectStillEndsTheCall) {
    RqSimOptions options;
    options.silent = true;
    StartModemAndSystem(options);
    OpenDialog();
    // Every box is answered IDCANCEL, so Connect gives up on the silent system.
    window_->SetBoxHandler([](const std::string&, int) { return static_cast<int>(IDCANCEL); });
    ModemCall call("COM1", log_);
    ASSERT_EQ(call.Dial("5551234"), "");
    dialog_->OnConnect();
    EXPECT_EQ(state_.linkOpen, 0);
    // The failed Connect left the call up; HangUp still returns the modem to command mode.
    EXPECT_EQ(call.HangUp(), "");
    EXPECT_EQ(modem_->State(), AtModem::State::kCommand);
}

}  // namespace
