// The Connect button against the simulated system: every way a connection
// ends, the prompt search and its dots, the break attempts and the operator's
// help.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "update/Messages.h"
#include "UpdateFixture.h"

namespace {

// Adds helpers for reading the history of the status field to the shared update fixture.
class ConnectTest : public UpdateFixture {
protected:
    // The texts the status field showed, each change once.
    std::vector<std::string> StatusChanges() const {
        std::vector<std::string> changes;
        for (const std::string& line : window_->EventsStartingWith("Status=")) {
            // The 7 characters of "Status=" are cut off, leaving the shown text. A repeat of the
            // previous text is dropped, so "A", "A", "A." gives two entries.
            std::string text = line.substr(7);
            if (changes.empty() || changes.back() != text) changes.push_back(text);
        }
        return changes;
    }

    // Appends count dots to base, so Dots(base, 3) is base followed by "...".
    std::string Dots(const std::string& base, int count) { return base + std::string(count, '.'); }
};

// One row for a connect that ends connected: the fields the window shows, the flags in the shared
// state and the message boxes expected.
struct EndState {
    const char* name;
    RqSimOptions options;
    std::string status, type, version;
    int loadMode, bootLoaderFound, loadModeConfirmed;
    std::string systemType;
    std::vector<std::string> messages;
};

// Every system built here reports "V02.04.01", which the connected rows expect back in the version
// field. The prompt rate defaults to 9600.
RqSimOptions Options(RqModel model, RqStartState state, int promptBaud = 9600) {
    RqSimOptions options;
    options.model = model;
    options.startState = state;
    options.promptBaud = promptBaud;
    options.version = "V02.04.01";
    return options;
}

TEST_F(ConnectTest, EachConnectedEndState) {
    const EndState cases[] = {
        {"echo test passed at once", Options(RqModel::Rq1600, RqStartState::LoadMode), kStatusConnectedLoadMode,
         "RQ1600", kVersionNotAvailable, 1, 0, 0, "RQ1600", {}},
        {"RQ2600 boot banner", Options(RqModel::Rq2600, RqStartState::BootLoader), kStatusConnectedLoadMode,
         "RQ2600", kVersionNotAvailable, 0, 1, 1, "RQ2600", {}},
        {"RQ1600 prompt and identity", Options(RqModel::Rq1600, RqStartState::Running, 19200), kStatusConnected,
         "RQ1600", "V02.04.01", 0, 0, 0, "RQ1600", {}},
        {"RQ2600 prompt and identity", Options(RqModel::Rq2600, RqStartState::Running, 38400), kStatusConnected,
         "RQ2600", "V02.04.01", 0, 0, 0, "RQ2600", {kTextRq2600Backup}},
    };
    for (const EndState& c : cases) {
        SCOPED_TRACE(c.name);
        StartSystem(c.options);
        // Clearing the events before each row keeps the single "focus Read" check per row.
        // Resetting the dialog at the row's end makes the next row open a fresh one.
        window_->ClearEvents();
        OpenDialog();
        dialog_->OnConnect();
        EXPECT_EQ(window_->FieldText(FIELD_STATUS), c.status) << Transcript();
        EXPECT_EQ(window_->FieldText(FIELD_SYSTEM_TYPE), c.type);
        EXPECT_EQ(window_->FieldText(FIELD_SYSTEM_VERSION), c.version);
        EXPECT_EQ(state_.linkOpen, 1);
        EXPECT_EQ(state_.loadMode, c.loadMode);
        EXPECT_EQ(state_.bootLoaderFound, c.bootLoaderFound);
        EXPECT_EQ(state_.loadModeConfirmed, c.loadModeConfirmed);
        EXPECT_EQ(state_.systemType, c.systemType);
        EXPECT_EQ(state_.connectedOk, 1);
        EXPECT_EQ(state_.connectFailed, 0);
        EXPECT_EQ(window_->Messages(), c.messages);
        EXPECT_EQ(window_->Picture(BUTTON_READ), PICTURE_READ);
        EXPECT_EQ(window_->EventsStartingWith("focus"), std::vector<std::string>{"focus Read"});
        // A depth of 0 means every wait cursor put up during the connect was taken down again.
        EXPECT_EQ(window_->WaitCursorDepth(), 0);
        dialog_.reset();
    }
}

TEST_F(ConnectTest, PromptFoundOnTheFifthRateAfterFourDots) {
    // The system answers only at 2400, so the four rates tried before it each add one dot before
    // the connected text.
    StartSystem(Options(RqModel::Rq1600, RqStartState::Running, 2400));
    OpenDialog();
    dialog_->OnConnect();
    std::vector<std::string> expected = {kStatusNotConnected, kStatusComPortInit, kStatusConnecting,
                                         Dots(kStatusConnecting, 1), Dots(kStatusConnecting, 2),
                                         Dots(kStatusConnecting, 3), Dots(kStatusConnecting, 4), kStatusConnected};
    EXPECT_EQ(StatusChanges(), expected);
    // Escape went out at each rate of the search in turn, then "baud 3" at
    // the rate that answered.
    std::vector<uint32_t> escapeRates;
    uint32_t commandRate = 0;
    for (const platform::LineEvent& event : UtilityEvents(platform::LineEvent::Kind::kSent)) {
        // commandRate stays 0 until "baud 3\r" is seen, so escapes sent after the rate was found
        // are not counted as search rates.
        if (event.bytes == "\x1b" && commandRate == 0) escapeRates.push_back(event.settings.baudRate);
        // rfind with position 0 is a prefix test: it matches only when the sent bytes begin with
        // "baud 3\r".
        if (event.bytes.rfind("baud 3\r", 0) == 0) commandRate = event.settings.baudRate;
    }
    EXPECT_EQ(escapeRates, (std::vector<uint32_t>{38400, 19200, 9600, 4800, 2400}));
    EXPECT_EQ(commandRate, 2400u);
}

TEST_F(ConnectTest, NoAnswerShowsSixDotsThenTwelveThenAsksTheOperator) {
    RqSimOptions options = Options(RqModel::Rq1600, RqStartState::Running);
    options.silent = true;
    StartSystem(options);
    OpenDialog();
    // The preset Cancel answers the operator help box and ends the attempt unconnected.
    window_->Answer(IDCANCEL);
    dialog_->OnConnect();

    std::vector<std::string> expected = {kStatusNotConnected, kStatusComPortInit, kStatusConnecting};
    for (int dots = 1; dots <= 6; ++dots) expected.push_back(Dots(kStatusConnecting, dots));
    // The second run of dots starts again at one, so the status field changes from six dots back
    // to one.
    for (int dots = 1; dots <= 12; ++dots) expected.push_back(Dots(kStatusConnecting, dots));
    expected.push_back(kStatusNotConnected);
    EXPECT_EQ(StatusChanges(), expected);
    // Twelve breaks went out, at 9600 baud.
    std::vector<platform::LineEvent> breaks = UtilityEvents(platform::LineEvent::Kind::kBreakStart);
    EXPECT_EQ(breaks.size(), 12u);
    for (const platform::LineEvent& event : breaks) EXPECT_EQ(event.settings.baudRate, 9600u);

    EXPECT_EQ(window_->Messages(), std::vector<std::string>{kTextOperatorHelp});
    EXPECT_EQ(window_->FieldText(FIELD_SYSTEM_TYPE), "");
    EXPECT_EQ(window_->FieldText(FIELD_SYSTEM_VERSION), "");
    EXPECT_EQ(state_.linkOpen, 0);
    EXPECT_EQ(state_.connectFailed, 1);
    EXPECT_EQ(state_.connectedOk, 0);
    EXPECT_EQ(window_->Picture(BUTTON_READ), PICTURE_READ_GREY);
    EXPECT_FALSE(state_.link);
    EXPECT_EQ(window_->WaitCursorDepth(), 0);
}

TEST_F(ConnectTest, OperatorHelpOkFindsTheSystemInLoadMode) {
    RqSimOptions silent = Options(RqModel::Rq1600, RqStartState::Running);
    silent.silent = true;
    StartSystem(silent);
    OpenDialog();
    // While the box is up the technician sets RUN/LOAD to LOAD and presses
    // RESET: the system now answers in load mode.
    window_->SetBoxHandler([this](const std::string& text, int) {
        if (text != kTextOperatorHelp) return 0;
        StartSystem(Options(RqModel::Rq1600, RqStartState::LoadMode));
        return static_cast<int>(IDOK);
    });
    dialog_->OnConnect();
    EXPECT_EQ(window_->FieldText(FIELD_STATUS), kStatusConnectedLoadMode);
    EXPECT_EQ(window_->FieldText(FIELD_SYSTEM_TYPE), "RQ1600");
    EXPECT_EQ(window_->FieldText(FIELD_SYSTEM_VERSION), kVersionNotAvailable);
    EXPECT_EQ(window_->EventsStartingWith("System Type=N/A").size(), 1u);
    EXPECT_EQ(state_.linkOpen, 1);
    EXPECT_EQ(state_.loadMode, 1);
    EXPECT_EQ(state_.loadModeConfirmed, 1);
    EXPECT_EQ(state_.bootLoaderFound, 0);
    // The echo retry count is back at 0 after the connect succeeds.
    EXPECT_EQ(state_.echoRetries, 0);
    EXPECT_EQ(state_.connectedOk, 1);
}

TEST_F(ConnectTest, SixFailedEchoRetriesGiveUp) {
    RqSimOptions options = Options(RqModel::Rq1600, RqStartState::Running);
    options.silent = true;
    StartSystem(options);
    OpenDialog();
    // OK on the help box starts the echo retries, but the system stays silent, so they run out.
    window_->Answer(IDOK);
    dialog_->OnConnect();
    EXPECT_EQ(window_->Messages(), (std::vector<std::string>{kTextOperatorHelp, kTextEchoRetriesFailed}));
    EXPECT_EQ(window_->FieldText(FIELD_STATUS), kStatusNotConnected);
    EXPECT_EQ(window_->FieldText(FIELD_SYSTEM_TYPE), kTypeUnknown);
    EXPECT_EQ(window_->FieldText(FIELD_SYSTEM_VERSION), kVersionUnknown);
    EXPECT_EQ(state_.linkOpen, 0);
    // After the retries fail, loadMode is still 1 while the link is closed and the fields show the
    // unknown texts.
    EXPECT_EQ(state_.loadMode, 1);
    EXPECT_EQ(state_.echoRetries, 0);
    EXPECT_EQ(state_.connectFailed, 1);
    // The first byte of the boot image went out for the first test and for
    // each of the six retries, and never a second one.
    std::vector<uint8_t> boot = FileBytes(Sample("Rq16boot.bin"));
    std::string sent = UtilitySent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), static_cast<char>(boot[0])), 7) << Transcript();
    EXPECT_EQ(sent.find(static_cast<char>(boot[1])), std::string::npos);
}

TEST_F(ConnectTest, EchoWrongAtTheLastByteFailsTheFirstTest) {
    RqSimOptions options = Options(RqModel::Rq1600, RqStartState::LoadMode);
    // The echo goes wrong at the byte at index 575, so bytes 0 to 575 (576 of them) go out. The
    // escape that starts the prompt search sits at index 576, which is why at least 577 bytes are
    // required.
    options.echoFailAt = 575;
    StartSystem(options);
    OpenDialog();
    window_->Answer(IDCANCEL);
    dialog_->OnConnect();
    // 575 good echoes and a bad one: no load mode, the prompt search ran.
    EXPECT_EQ(window_->Messages(), std::vector<std::string>{kTextOperatorHelp});
    EXPECT_EQ(state_.loadMode, 0);
    std::string sent = UtilitySent();
    std::vector<uint8_t> boot = FileBytes(Sample("Rq16boot.bin"));
    ASSERT_GE(sent.size(), 577u);
    EXPECT_EQ(sent.substr(0, 576), std::string(boot.begin(), boot.begin() + 576));
    EXPECT_EQ(sent[576], '\x1b');
}

// Rows where the link ends closed and connectFailed stays 0, yet connectedOk is 1.
TEST_F(ConnectTest, FailureRows) {
    struct Row {
        const char* name;
        RqSimOptions options;
        std::vector<std::string> messages;
        std::string status, type, version;
        int connectedOk;  // 1: the window treats the attempt as connected
    };
    RqSimOptions unsupported = Options(RqModel::Rq2600, RqStartState::Running);
    // An RQ2600 identity marked with generation '4' is refused with kTextRq2600Unsupported.
    unsupported.generation = '4';
    RqSimOptions unknownModel = Options(RqModel::Rq1600, RqStartState::Running);
    unknownModel.identityModel = "RQ9999";
    const Row rows[] = {
        {"RQ2600 software marked 4", unsupported, {kTextRq2600Unsupported}, kStatusNotConnected, "", "", 1},
        {"unrecognised model", unknownModel, {kTextConnectionFailed}, kStatusNotConnected, "", "", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared before each row, so a 1 left by an earlier row cannot satisfy the check.
        state_.connectedOk = 0;
        StartSystem(row.options);
        window_->ClearEvents();
        OpenDialog();
        dialog_->OnConnect();
        EXPECT_EQ(window_->Messages(), row.messages);
        EXPECT_EQ(window_->FieldText(FIELD_STATUS), row.status);
        EXPECT_EQ(window_->FieldText(FIELD_SYSTEM_TYPE), row.type);
        EXPECT_EQ(state_.linkOpen, 0);
        EXPECT_FALSE(state_.link);
        EXPECT_EQ(state_.connectFailed, 0);
        EXPECT_EQ(state_.connectedOk, row.connectedOk);
        dialog_.reset();
    }
}

TEST_F(ConnectTest, PortHeldByAnotherProgram) {
    std::unique_ptr<platform::SerialDevice> holder;
    // The near side is opened here first, so the dialog's own open finds the line taken. Since the
    // holder is in the same process, the added text says this program holds it.
    ASSERT_EQ(line_->Open(platform::LineSide::kNear, holder), platform::kDeviceOk);
    OpenDialog();
    dialog_->OnConnect();
    // The system's text, and beside it who holds the port.
    EXPECT_EQ(window_->Messages(),
              std::vector<std::string>{std::string(kTextPortInUse) + "\n\nCOM1 (virtual:" + kLineName +
                                       ") is in use by this program"});
    EXPECT_EQ(state_.connectFailed, 1);
    EXPECT_EQ(state_.connectedOk, 0);
    EXPECT_EQ(window_->FieldText(FIELD_STATUS), kStatusNotConnected);
}

TEST_F(ConnectTest, PortThatCannotBeInitialised) {
    const struct {
        const char* name;
        std::string target;
        std::string cause;
    } rows[] = {
        {"a file that is no serial device", Sample("Rq16boot.bin"), " is not a serial device"},
        {"a folder", home_.string(), " is a folder, not a serial device"},
        {"nothing at the path", Sample("no-such-tty"), " does not exist"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row maps COM1 to its own target and gets a new window, so no message from the
        // previous row is counted.
        MapPorts({{1, row.target}});
        window_ = std::make_unique<ScriptedWindow>();
        OpenDialog();
        dialog_->OnConnect();
        EXPECT_EQ(window_->Messages(),
                  std::vector<std::string>{std::string(kTextCannotInitPort) + "\n\nCOM1 (" + row.target + ")" + row.cause});
        EXPECT_EQ(window_->FieldText(FIELD_STATUS), kStatusNoComPort);
        EXPECT_EQ(state_.connectFailed, 1);
        EXPECT_EQ(state_.linkOpen, 0);
    }
}

TEST_F(ConnectTest, PermissionDeniedSaysHowToGetAccess) {
    // A pseudo-terminal that nobody but root may open, tried as another user.
    const int pty = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(pty, 0);
    ASSERT_EQ(grantpt(pty), 0);
    ASSERT_EQ(unlockpt(pty), 0);
    const std::string slave = ptsname(pty);
    // Mode 0 leaves the slave openable only by root. The child below runs as uid and gid 65534
    // when the test runs as root.
    ASSERT_EQ(chmod(slave.c_str(), 0), 0);
    MapPorts({{1, slave}});
    OpenDialog();
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // The connect runs in a forked child so that dropping the user id does not affect the test
    // process. The child reports its first message and the status field through the pipe, joined
    // by "|".
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const uid_t nobody = 65534;
        // Exit code 2 means the user could not be changed, and 3 means the pipe write was short.
        // Only exit code 0 passes the check below.
        if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(2);
        dialog_->OnConnect();
        std::string said = window_->Messages().empty() ? "" : window_->Messages().front();
        said += "|" + window_->FieldText(FIELD_STATUS);
        _exit(write(pipeFds[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 3);
    }
    // The parent closes its write end so the read loop sees end of file once the child has exited.
    close(pipeFds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(pty);
    // The system's own text first, then the cause and the remedy.
    EXPECT_EQ(said.rfind(std::string(kTextCannotInitPort) + "\n\nCOM1: permission denied on " + slave, 0), 0u) << said;
    EXPECT_NE(said.find("add your user to"), std::string::npos) << said;
    EXPECT_NE(said.find("|" + std::string(kStatusNoComPort)), std::string::npos) << said;
}

// A clock that moves a millisecond at every reading: on a paced line the
// far end's characters then keep arriving between any two operations on the
// line, as they do on a cable beside a system that talks without a pause.
class SteppingClock final : public platform::Clock {
public:
    // Each reading advances the clock by 1 ms. TickCount reports milliseconds and Microseconds
    // reports microseconds of the same counter.
    uint32_t TickCount() override { return static_cast<uint32_t>(Step() / 1000); }
    uint64_t Microseconds() override { return Step(); }
    // Wall time is a fixed base plus whole seconds elapsed, and reading it does not advance the
    // clock.
    int64_t WallTime() override { return 1700000000 + static_cast<int64_t>(microseconds_ / 1000000); }
    void Pause(uint32_t ms) override { microseconds_ += uint64_t{ms} * 1000; }
    // The wake callback is tried once with 0, and the clock moves 1 ms only when it returns false.
    void Idle(uint32_t, const Wake& wake) override {
        if (!wake(0)) Pause(1);
    }

private:
    uint64_t Step() { return microseconds_ += 1000; }

    std::atomic<uint64_t> microseconds_{0};
};

TEST_F(ConnectTest, ErrorsCountedWhileThePortOpensDoNotRefuseIt) {
    // For this test only, the fixture's participant is dropped and the stepping clock installed.
    // Both are put back at the end.
    participant_.reset();
    SteppingClock clock;
    platform::InstallClock(&clock);
    {
        platform::VirtualLineOptions paced;
        paced.paced = true;
        auto line = platform::VirtualLine::Create("talking-system", paced);
        ASSERT_TRUE(line);
        MapPorts({{1, "virtual:talking-system"}});
        // A system talking at 115200 while the utility's end listens at
        // 19200 and then 9600: every character arrives with a framing error.
        std::unique_ptr<platform::SerialDevice> far;
        ASSERT_EQ(line->Open(platform::LineSide::kFar, far), platform::kDeviceOk);
        platform::ControlBlock block;
        ASSERT_EQ(far->GetControlBlock(block), platform::kDeviceOk);
        block.baudRate = 115200;
        ASSERT_EQ(far->SetControlBlock(block), platform::kDeviceOk);
        // The queue sizes are big enough that all 8000 characters are accepted by one Write, as
        // the next two checks require.
        ASSERT_EQ(far->SetQueueSizes(4096, 1 << 16), platform::kDeviceOk);
        const std::string talk(8000, 'U');
        std::size_t taken = 0;
        ASSERT_EQ(far->Write(talk.data(), talk.size(), taken), platform::kDeviceOk);
        ASSERT_EQ(taken, talk.size());

        OpenDialog();
        // The connect must still open the port and run its dialogue even though every character it
        // receives is in error.
        dialog_->OnConnect();
        // The port opened, so the dialogue ran: nothing it knows answered,
        // and the operator was asked for help (unanswered here: Cancel).
        EXPECT_EQ(window_->Messages(), std::vector<std::string>{kTextOperatorHelp});
        EXPECT_EQ(window_->FieldText(FIELD_STATUS), kStatusNotConnected);
        dialog_.reset();
    }
    platform::InstallClock(&*clock_);
    participant_.emplace();
}

TEST_F(ConnectTest, MissingBootImageDropsTheLinkButCountsAsConnected) {
    // The system is ready in load mode, but the boot image file is removed before connecting.
    StartSystem(Options(RqModel::Rq1600, RqStartState::LoadMode));
    std::filesystem::remove(Sample("Rq16boot.bin"));
    OpenDialog();
    dialog_->OnConnect();
    // Beside the system's text: where the image was looked for, and how to
    // name another folder.
    EXPECT_EQ(window_->Messages(),
              std::vector<std::string>{std::string(kTextNoBootImage) + "\n\nLooked in " + home_.string() +
                                       ". Another utility folder can be chosen with --home FOLDER or the "
                                       "environment variable RQFLASH_HOME."});
    // Here the link is dropped and fileError is set, while connectFailed stays 0 and connectedOk
    // becomes 1.
    EXPECT_EQ(state_.fileError, 1);
    EXPECT_EQ(state_.linkOpen, 0);
    EXPECT_FALSE(state_.link);
    EXPECT_EQ(state_.connectFailed, 0);
    EXPECT_EQ(state_.connectedOk, 1);
}

TEST_F(ConnectTest, AFailedConnectKeepsAnEarlierConnection) {
    // The first connect succeeds in load mode. The second connect, to a silent system, is
    // cancelled at the help box.
    StartSystem(Options(RqModel::Rq1600, RqStartState::LoadMode));
    OpenDialog();
    dialog_->OnConnect();
    ASSERT_EQ(state_.connectedOk, 1);
    RqSimOptions silent = Options(RqModel::Rq1600, RqStartState::Running);
    silent.silent = true;
    StartSystem(silent);
    window_->Answer(IDCANCEL);
    dialog_->OnConnect();
    EXPECT_EQ(state_.connectFailed, 1);
    EXPECT_EQ(state_.linkOpen, 0);
    // Read stays available after the earlier success.
    EXPECT_EQ(state_.connectedOk, 1);
}

}  // namespace
