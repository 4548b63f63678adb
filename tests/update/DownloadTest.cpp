// The Start button and the download thread against the simulated system:
// complete updates from every connection state, the preparation failures,
// the transfer's endings, the abort offer, the progress bar and the verdicts.
#include <algorithm>
#include <functional>

#include "update/Messages.h"
#include "update/ProgressMonitor.h"
#include "sim/LoaderImage.h"
#include "sim/UpdateImage.h"
#include "UpdateFixture.h"

namespace {

// Fixture for the download tests; each test starts with a dialog already open, and the
// table-driven tests below destroy it, give it a fresh ScriptedWindow and reopen it per case so
// events and messages start empty.
class DownloadTest : public UpdateFixture {
protected:
    // The fixture's own setup has to run before OpenDialog, which opens the dialog on the
    // fixture's window.
    void SetUp() override {
        UpdateFixture::SetUp();
        OpenDialog();
    }

    // Connects to a system with `options`, reads `file`, presses Start and
    // waits for the download thread.
    void Update(const RqSimOptions& options, const std::string& file) {
        StartSystem(options);
        ConnectAndRead(file);
        dialog_->OnStart();
        // OnStart only launches the download thread, so the checks callers make on the shared
        // state and the window come after this wait.
        WaitForDownload();
    }

    // Counts every window event beginning with "step ", one per progress step, to bound how often
    // the bar moved (40 to 49 steps for a complete update).
    int ProgressSteps() const { return static_cast<int>(window_->EventsStartingWith("step ").size()); }
    // True once any event starting with "progress=100" was logged, even if the bar was later reset
    // to 0.
    bool ProgressReached100() const { return !window_->EventsStartingWith("progress=100").empty(); }

    // The pictures every ending leaves: Connect, Read and Exit shown normally and Start greyed.
    void ExpectEndPictures() {
        EXPECT_EQ(window_->Picture(BUTTON_CONNECT), PICTURE_CONNECT);
        EXPECT_EQ(window_->Picture(BUTTON_READ), PICTURE_READ);
        EXPECT_EQ(window_->Picture(BUTTON_START), PICTURE_START_GREY);
        EXPECT_EQ(window_->Picture(BUTTON_EXIT), PICTURE_EXIT);
    }

    // The shared state after any ending, preparation failures included: transfer and outcome
    // ended, link closed and gone, both load-mode flags cleared and the Start click guard back to
    // 0.
    void ExpectEnded() {
        EXPECT_EQ(state_.transferState, TRANSFER_ENDED);
        EXPECT_EQ(state_.downloadOutcome, OUTCOME_ENDED);
        EXPECT_EQ(state_.linkOpen, 0);
        EXPECT_FALSE(state_.link);
        EXPECT_EQ(state_.loadMode, 0);
        EXPECT_EQ(state_.loadModeConfirmed, 0);
        EXPECT_EQ(state_.startClicks, 0);
    }
};

// Only model and start state are set; every other option keeps its RqSimOptions default.
RqSimOptions Options(RqModel model, RqStartState state) {
    RqSimOptions options;
    options.model = model;
    options.startState = state;
    return options;
}

TEST_F(DownloadTest, CompleteUpdateFromEveryConnectionState) {
    struct Case {
        const char* name;
        RqSimOptions options;
        const char* file;
        bool operatorHelp;  // the system is found only after the operator's help
        std::vector<std::string> messages;
        std::string endStatus;
    };
    // The silent system is found only after the box handler replaces it with a load-mode RQ1600.
    RqSimOptions silent = Options(RqModel::Rq1600, RqStartState::Running);
    silent.silent = true;
    // The end status carries "LOAD MODE" when the system finally reached started in load mode or
    // the boot loader, and the RQ2600 running case is told about a backup before the completion
    // message.
    const Case cases[] = {
        {"load mode from the echo test", Options(RqModel::Rq1600, RqStartState::LoadMode), "rq1600-small.bin",
         false, {kTextDownloadDoneReturnSwitch}, "NOT CONNECTED - LOAD MODE"},
        {"RQ2600 boot banner", Options(RqModel::Rq2600, RqStartState::BootLoader), "rq2600-small.bin", false,
         {kTextDownloadDone}, "NOT CONNECTED - LOAD MODE"},
        {"normal RQ1600", Options(RqModel::Rq1600, RqStartState::Running), "rq1600-small.bin", false,
         {kTextDownloadDone}, "NOT CONNECTED"},
        {"normal RQ2600", Options(RqModel::Rq2600, RqStartState::Running), "rq2600-small.bin", false,
         {kTextRq2600Backup, kTextDownloadDone}, "NOT CONNECTED"},
        {"load mode after operator help", silent, "rq1600-small.bin", true, {kTextOperatorHelp, kTextDownloadDone},
         "NOT CONNECTED - LOAD MODE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog goes before the window it was opened on is replaced.
        dialog_.reset();
        window_ = std::make_unique<ScriptedWindow>();
        OpenDialog();
        if (c.operatorHelp) {
            // Answers only the operator-help message by starting a load-mode RQ1600 and returning
            // IDOK; any other box gets 0 from this handler.
            window_->SetBoxHandler([this](const std::string& text, int) {
                if (text != kTextOperatorHelp) return 0;
                StartSystem(Options(RqModel::Rq1600, RqStartState::LoadMode));
                return static_cast<int>(IDOK);
            });
        }
        Update(c.options, c.file);
        std::vector<uint8_t> sent = FileBytes(Sample(c.file));
        // The first sent.size() bytes the system received must equal the file byte for byte; the
        // line transcript is printed on failure.
        EXPECT_EQ(Received(sent.size()), sent) << Transcript();
        EXPECT_EQ(system_->LastVerdict(), "OK");
        EXPECT_EQ(window_->Messages(), c.messages);
        EXPECT_EQ(window_->FieldText(FIELD_STATUS), c.endStatus);
        // 40 to 49 steps, a visit to 100, then a reset to 0 at the end.
        EXPECT_LE(ProgressSteps(), 49);
        EXPECT_GE(ProgressSteps(), 40);
        EXPECT_TRUE(ProgressReached100());
        EXPECT_EQ(window_->Progress(), 0);
        // Each counter is exactly 1 after one complete download.
        EXPECT_EQ(state_.programmedThisSession, 1);
        EXPECT_EQ(state_.transferFinished, 1);
        EXPECT_EQ(state_.downloadSucceeded, 1);
        ExpectEndPictures();
        ExpectEnded();

        // Every ending drops the connection: Start does nothing until a new Connect.
        window_->ClearEvents();
        dialog_->OnStart();
        EXPECT_TRUE(window_->Events().empty());
        EXPECT_FALSE(dialog_->DownloadRunning());
    }
}

TEST_F(DownloadTest, SecondDownloadAfterReconnectWithoutNewRead) {
    Update(Options(RqModel::Rq1600, RqStartState::Running), "rq1600-small.bin");
    ASSERT_EQ(window_->Messages().back(), kTextDownloadDone);
    // The previous ending dropped the link, so a fresh system is started and connected again.
    StartSystem(Options(RqModel::Rq1600, RqStartState::Running));
    dialog_->OnConnect();
    // Connect clears the session's programmed flag and the transfer state, while the file read
    // before stays loaded and is used without a second Read.
    EXPECT_EQ(state_.programmedThisSession, 0);
    EXPECT_EQ(state_.transferState, TRANSFER_NONE);
    dialog_->OnStart();
    WaitForDownload();
    EXPECT_EQ(window_->Messages().back(), kTextDownloadDone);
    EXPECT_EQ(system_->LastVerdict(), "OK");
}

TEST_F(DownloadTest, StartRefusesWithoutConnectAndFile) {
    // Neither connected nor read: Start does nothing, not even a message.
    dialog_->OnStart();
    EXPECT_EQ(state_.transferState, TRANSFER_NONE);
    EXPECT_TRUE(window_->Messages().empty());
    StartSystem(Options(RqModel::Rq1600, RqStartState::Running));
    dialog_->OnConnect();
    dialog_->OnStart();  // no file read: the models differ ("" against RQ1600)
    EXPECT_EQ(window_->Messages(), std::vector<std::string>{kTextStartIncompatible});
    EXPECT_EQ(state_.transferState, TRANSFER_NONE);
    // The refusal also gives the click guard back.
    EXPECT_EQ(state_.startClicks, 0);
    // The scripted window hands this path to the following Read.
    window_->Choose(Sample("rq1600-small.bin"));
    dialog_->OnRead();
    dialog_->OnStart();
    WaitForDownload();
    EXPECT_EQ(window_->Messages().back(), kTextDownloadDone);
}

TEST_F(DownloadTest, PreparationFailures) {
    struct Row {
        const char* name;
        RqSimOptions options;
        const char* message;
    };
    RqSimOptions silentLoader = Options(RqModel::Rq1600, RqStartState::Running);
    silentLoader.loaderSilent = true;
    RqSimOptions smallMemory = Options(RqModel::Rq2600, RqStartState::Running);
    // One kilobyte short of the 60 the file needs.
    smallMemory.memoryKb = 59;  // the 60000-byte file needs 60
    RqSimOptions noStart = Options(RqModel::Rq1600, RqStartState::LoadMode);
    noStart.loaderNoStart = true;
    const Row rows[] = {
        {"no loader greeting", silentLoader, kTextNotResponding},
        {"file larger than the memory", smallMemory, kTextInsufficientMemory},
        {"no start characters", noStart, kTextFailedToRespond},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dialog_.reset();
        window_ = std::make_unique<ScriptedWindow>();
        OpenDialog();
        StartSystem(row.options);
        // Each row reads the sample file of its own model, so only the row's option makes Start
        // fail.
        ConnectAndRead(row.options.model == RqModel::Rq1600 ? "rq1600-small.bin" : "rq2600-small.bin");
        // Clears the Connect and Read events so that the picture check below sees only what Start
        // did.
        window_->ClearEvents();
        dialog_->OnStart();
        // Each of these failures is found before any download thread is left running.
        EXPECT_FALSE(dialog_->DownloadRunning());
        EXPECT_EQ(window_->Messages(), std::vector<std::string>{row.message});
        EXPECT_EQ(window_->FieldText(FIELD_STATUS), kStatusNotConnected);
        // The pictures stay as they were: Start greyed.
        EXPECT_EQ(window_->Picture(BUTTON_START), PICTURE_START_GREY);
        EXPECT_TRUE(window_->EventsStartingWith("picture Connect").empty());
        // Every wait cursor Start showed was taken down again.
        EXPECT_EQ(window_->WaitCursorDepth(), 0);
        ExpectEnded();
    }
}

// The memory limit compares in thousands of bytes: 60 KB here allows exactly 60 × 1000 = 60000
// bytes, where 59 in PreparationFailures refuses the same size.
TEST_F(DownloadTest, MemoryLimitAllowsAFileOfExactlyItsSize) {
    RqSimOptions options = Options(RqModel::Rq2600, RqStartState::Running);
    options.memoryKb = 60;
    std::vector<uint8_t> image = BuildUpdateImage(RqModel::Rq2600, "V03.09.00", 60000, 5);
    // The image is written under the test's home folder and then read by its bare name.
    std::ofstream(home_ / "exact.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    Update(options, "exact.bin");
    EXPECT_EQ(window_->Messages().back(), kTextDownloadDone);
}

// Each row gives the system a verdict other than OK, or none at all, and the answer to the debug
// question that follows every one of them.
TEST_F(DownloadTest, Verdicts) {
    struct Row {
        const char* name;
        std::optional<std::string> verdict;
        bool noVerdict;
        int debugAnswer;
        std::vector<std::string> afterDebugQuestion;
    };
    const Row rows[] = {
        // The verdict shows as read, with the system's line end.
        {"lower-case ok, debugged", std::string("ok"), false, IDYES, {"ok\r\n"}},
        {"error verdict, not debugged", std::string("ERR 7"), false, IDNO, {}},
        {"empty verdict", std::string(""), false, IDYES, {"\r\n"}},
        {"no load and no verdict", std::nullopt, true, IDYES, {kTextNeverAcknowledged}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dialog_.reset();
        window_ = std::make_unique<ScriptedWindow>();
        OpenDialog();
        RqSimOptions options = Options(RqModel::Rq1600, RqStartState::Running);
        options.verdict = row.verdict;
        options.noVerdict = row.noVerdict;
        // Sets the answer the window gives to its boxes, here the debug question asked in every
        // row.
        window_->Answer(row.debugAnswer);
        Update(options, "rq1600-small.bin");
        std::vector<std::string> expected = {kTextDebugQuestion};
        expected.insert(expected.end(), row.afterDebugQuestion.begin(), row.afterDebugQuestion.end());
        EXPECT_EQ(window_->Messages(), expected);
        // A bad verdict never brings the bar to 100, but the bar is still reset to 0.
        EXPECT_FALSE(ProgressReached100());
        EXPECT_EQ(window_->Progress(), 0);
        // A bad verdict leaves the status text as it was.
        EXPECT_EQ(window_->FieldText(FIELD_STATUS), kStatusConnected);
        // The session counts as programmed even though the download did not succeed.
        EXPECT_EQ(state_.programmedThisSession, 1);
        EXPECT_EQ(state_.downloadSucceeded, 0);
        ExpectEndPictures();
        ExpectEnded();
    }
}

// The damaged sample is sent as is, and the loader's own checksum verdict is shown raw after a Yes
// to the debug question.
TEST_F(DownloadTest, DamagedFileGetsTheLoadersOwnVerdict) {
    window_->Answer(IDYES);
    Update(Options(RqModel::Rq1600, RqStartState::Running), "rq1600-damaged.bin");
    EXPECT_EQ(window_->Messages(), (std::vector<std::string>{kTextDebugQuestion, "ERR CHECKSUM\r\n"}));
}

TEST_F(DownloadTest, AbortOfferedByStartDuringTheTransfer) {
    // No first, then Yes; each answer gets a fresh dialog, window and RQ2600.
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
        dialog_.reset();
        window_ = std::make_unique<ScriptedWindow>();
        OpenDialog();
        StartSystem(Options(RqModel::Rq2600, RqStartState::Running));
        ConnectAndRead("rq2600-small.bin");
        dialog_->OnStart();
        while (dialog_->DownloadRunning() && state_.blocksDone < 10) platform::Pause(1);
        // The abort offer below needs the transfer still running after 10 blocks.
        ASSERT_TRUE(dialog_->DownloadRunning());
        // While the transfer runs, Start shows the Stop picture.
        EXPECT_EQ(window_->Picture(BUTTON_START), PICTURE_STOP);

        // A click while the question is up is dropped, also after the
        // transfer's progress has cleared the click guard meanwhile.
        window_->SetBoxHandler([this, answer](const std::string& text, int) {
            if (text != kTextAbortRq2600) return 0;
            state_.startClicks = 0;
            dialog_->OnStart();
            return answer;
        });
        // This click puts up the abort question, and the handler's nested click runs while that
        // question is showing.
        dialog_->OnStart();
        // Removed so the outcome boxes that follow are not handled by it.
        window_->SetBoxHandler(nullptr);
        WaitForDownload();

        std::vector<std::string> messages = window_->Messages();
        // Exactly one abort question: the nested click asked nothing.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), kTextAbortRq2600), 1);
        // Whatever was answered, the outcome comes after any abort offer
        // still open was withdrawn.
        const std::vector<std::string> events = window_->Events();
        // If no "withdraw question" event exists, withdrawn equals end, which is never less than
        // outcome, so both answers demand the withdrawal.
        const auto withdrawn = std::find(events.begin(), events.end(), "withdraw question");
        const auto outcome = std::find_if(events.begin(), events.end(), [](const std::string& line) {
            // rfind with position 0 is a starts-with test on the event line.
            return line.rfind("box ok error: Transfer Aborted", 0) == 0 ||
                   line.rfind("box ok information: Download Completed", 0) == 0;
        });
        EXPECT_LT(withdrawn, outcome);
        EXPECT_NE(outcome, events.end());
        if (answer == IDNO) {
            EXPECT_EQ(messages.back(), kTextDownloadDone);
        } else {
            // Yes: backup notice, the question, the abort reason, then the failure message.
            EXPECT_EQ(messages, (std::vector<std::string>{kTextRq2600Backup, kTextAbortRq2600,
                                                          "Transfer Aborted by User", kTextDownloadFailed}));
            EXPECT_EQ(window_->FieldText(FIELD_STATUS), "NOT CONNECTED");
            EXPECT_EQ(window_->Progress(), 0);
            ExpectEndPictures();
        }
        ExpectEnded();
    }
}

TEST_F(DownloadTest, RQ1600AbortQuestionNamesTheSwitch) {
    StartSystem(Options(RqModel::Rq1600, RqStartState::Running));
    ConnectAndRead("rq1600-small.bin");
    dialog_->OnStart();
    while (dialog_->DownloadRunning() && state_.blocksDone < 5) platform::Pause(1);
    // Set before the click so the abort question Start puts up is answered Yes.
    window_->Answer(IDYES);
    dialog_->OnStart();
    WaitForDownload();
    std::vector<std::string> messages = window_->Messages();
    // Question, abort reason and one more message; only the first two are checked here.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], kTextAbortRq1600);
    EXPECT_EQ(messages[1], "Transfer Aborted by User");
}

TEST_F(DownloadTest, TransferEndings) {
    struct Row {
        const char* name;
        std::function<void()> during;  // done once 5 blocks went out
        std::function<void()> before;  // done before Start
        const char* first;
    };
    const Row rows[] = {
        {"system cancels", [this] { system_->Stop(); }, nullptr, "Remote Cancelled"},
        // The simulator goes on waiting on the dead line: it must keep
        // pausing there, or simulated time would stop for everybody.
        {"cable pulled", [this] { line_->Disconnect(); }, nullptr, "Unknown Error."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dialog_.reset();
        window_ = std::make_unique<ScriptedWindow>();
        // A system left from the previous case is stopped before a new line is created for this
        // one.
        if (system_) system_->Stop();
        CreateLine();
        // The sample files are written again into the home folder; an empty string means no error
        // text came back.
        ASSERT_EQ(WriteSampleFiles(home_.string()), "");
        OpenDialog();
        StartSystem(Options(RqModel::Rq1600, RqStartState::Running));
        ConnectAndRead("rq1600-small.bin");
        if (row.before) row.before();
        dialog_->OnStart();
        if (row.during) {
            while (dialog_->DownloadRunning() && state_.blocksDone < 5) platform::Pause(1);
            row.during();
        }
        WaitForDownload();
        // The row's own reason comes first, and the general failure message follows it.
        EXPECT_EQ(window_->Messages(), (std::vector<std::string>{row.first, kTextDownloadFailed}));
        EXPECT_EQ(window_->FieldText(FIELD_STATUS), "NOT CONNECTED");
        EXPECT_EQ(state_.programmedThisSession, 1);
        EXPECT_EQ(state_.downloadSucceeded, 0);
        ExpectEndPictures();
        ExpectEnded();
    }
}

TEST_F(DownloadTest, StartRefusesAFileOfNoValidType) {
    // The model tag matches, the type lacks its two blanks: Read only
    // reports it, Start must not send it.
    std::vector<uint8_t> image = BuildUpdateImage(RqModel::Rq1600, "V03.09.00", kUpdateMinSize, 5);
    // These are the two blanks the comment speaks of; the model tag before them is left intact.
    image[6] = 0;
    image[7] = 0;
    std::ofstream(home_ / "nul.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    StartSystem(Options(RqModel::Rq1600, RqStartState::Running));
    dialog_->OnConnect();
    window_->Choose(Sample("nul.bin"));
    dialog_->OnRead();
    ASSERT_EQ(window_->Messages(), std::vector<std::string>{kTextNotValidApplication});
    // Read marks the file as read despite its complaint, so only Start's own check can refuse it.
    ASSERT_EQ(state_.fileOk, 1);
    window_->ClearEvents();
    // What the utility had sent so far, so that the check below can show Start added nothing to
    // the line.
    const std::string sentBefore = UtilitySent();
    dialog_->OnStart();
    // Taken before the wait so that even a briefly launched thread would be caught.
    const bool launched = dialog_->DownloadRunning();
    WaitForDownload();
    EXPECT_FALSE(launched);
    EXPECT_EQ(window_->Messages(), std::vector<std::string>{kTextStartIncompatible});
    EXPECT_EQ(state_.transferState, TRANSFER_NONE);
    EXPECT_EQ(state_.startClicks, 0);
    EXPECT_EQ(UtilitySent(), sentBefore);
    EXPECT_EQ(system_->State(), RqSimState::Running);
}

// Each row changes or removes the file on disk between Read and Start; the download must still
// send the bytes captured at Read.
TEST_F(DownloadTest, SendsTheFileAsReadWhateverBecomesOfItOnDisk) {
    const std::filesystem::path file = home_ / "update.bin";
    auto replaceWith = [&file](const std::vector<uint8_t>& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    const struct {
        const char* name;
        std::function<void()> change;  // between Read and Start
    } rows[] = {
        // 600000 bytes do not fit the RQ1600's 512000.
        {"replaced by a larger file",
         [&] { replaceWith(BuildUpdateImage(RqModel::Rq1600, "V03.09.00", 600000, 9)); }},
        {"replaced by the other model's file",
         [&] { replaceWith(BuildUpdateImage(RqModel::Rq2600, "V03.09.00", kUpdateMinSize, 9)); }},
        {"emptied", [&] { replaceWith({}); }},
        {"removed", [&] { std::filesystem::remove(file); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        dialog_.reset();
        window_ = std::make_unique<ScriptedWindow>();
        OpenDialog();
        // copy_file with default options fails if the target exists, so the previous case's file
        // is removed first.
        std::filesystem::remove(file);
        std::filesystem::copy_file(Sample("rq1600-small.bin"), file);
        // The bytes as Read will see them, captured before the row's change.
        const std::vector<uint8_t> read = FileBytes(file.string());
        StartSystem(Options(RqModel::Rq1600, RqStartState::Running));
        ConnectAndRead(file.string());
        row.change();
        dialog_->OnStart();
        WaitForDownload();
        EXPECT_EQ(window_->Messages(), std::vector<std::string>{kTextDownloadDone});
        EXPECT_EQ(Received(read.size()), read);
        EXPECT_EQ(system_->LastVerdict(), "OK");
    }
}

TEST_F(DownloadTest, ClickDuringAMessageOfStartIsDropped) {
    StartSystem(Options(RqModel::Rq1600, RqStartState::Running));
    dialog_->OnConnect();
    int nested = 0;
    window_->SetBoxHandler([&](const std::string& text, int) {
        // Only the first showing of the message clicks Start again, so an undropped click could
        // not recurse without end.
        if (text == kTextStartIncompatible && nested++ == 0) dialog_->OnStart();
        return 0;
    });
    dialog_->OnStart();
    EXPECT_EQ(window_->Messages(), std::vector<std::string>{kTextStartIncompatible});
    // The dropped click also leaves the guard at 0.
    EXPECT_EQ(state_.startClicks, 0);
}

TEST_F(DownloadTest, FileWhosePathHoldsBlanksAndQuotes) {
    std::filesystem::path folder = home_ / "my updates; 2026";
    std::filesystem::create_directories(folder);
    std::filesystem::path file = folder / "rq1600 \"small\", final.bin";
    std::filesystem::copy_file(Sample("rq1600-small.bin"), file);
    Update(Options(RqModel::Rq1600, RqStartState::Running), file.string());
    EXPECT_EQ(window_->Messages().back(), kTextDownloadDone);
    std::vector<uint8_t> sent = FileBytes(file.string());
    EXPECT_EQ(Received(sent.size()), sent);
    // The folder of the file read is remembered as it stands, blanks and semicolon included.
    EXPECT_EQ(state_.lastDirectory, folder.string());
}

TEST_F(DownloadTest, LoaderLargerThanTheTransmitQueueArrivesWhole) {
    std::vector<uint8_t> body(kLoaderMaxBody);
    // A position-dependent pattern, so a lost, repeated or reordered chunk breaks the substring
    // match below.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
    std::vector<uint8_t> loader = BuildLoaderImage(RqModel::Rq1600, body);
    // Larger than 32767 bytes, as the test name needs.
    ASSERT_GT(loader.size(), 32767u);
    // Overwrites the sample loader that Start sends to the system.
    std::ofstream(Sample("Rq16load.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(loader.data()), static_cast<std::streamsize>(loader.size()));
    Update(Options(RqModel::Rq1600, RqStartState::Running), "rq1600-small.bin");
    EXPECT_EQ(window_->Messages().back(), kTextDownloadDone) << Transcript();
    std::string sent = UtilitySent();
    // The whole loader must appear as one unbroken run in what the utility sent.
    EXPECT_NE(sent.find(std::string(loader.begin(), loader.end())), std::string::npos);
}

TEST_F(DownloadTest, LargeLoaderIsWrittenForAsLongAsTheLineNeeds) {
    // 440000 bytes take 458 s at 9600 baud: more than a limit computed in
    // 32 bits (which wraps above about 430 KB) would allow.
    std::vector<uint8_t> loader(440000);
    // Patterned for the same reason as the loader in the test above.
    for (std::size_t i = 0; i < loader.size(); ++i) loader[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    std::ofstream(Sample("Rq16load.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(loader.data()), static_cast<std::streamsize>(loader.size()));
    CreateLine(true);
    StartSystem(Options(RqModel::Rq1600, RqStartState::Running));
    ConnectAndRead("rq1600-small.bin");
    // No wait: the failure is reported by Start itself, as in PreparationFailures.
    dialog_->OnStart();
    // The system knows no such loader and never greets.
    EXPECT_EQ(window_->Messages(), std::vector<std::string>{kTextNotResponding});
    EXPECT_NE(UtilitySent().find(std::string(loader.begin(), loader.end())), std::string::npos);
}

TEST_F(DownloadTest, SecondClickIgnoredUntilTheTransferReportsProgress) {
    // As a launched download leaves it: the click that started it still counts.
    state_.connectedOk = 1;
    state_.fileOk = 1;
    state_.linkOpen = 1;
    state_.fileModel = state_.systemType = "RQ1600";
    state_.transferState = TRANSFER_RUNNING;
    state_.startClicks = 1;
    // The click that launched the transfer still counts, so this one is ignored and the guard
    // stays 1.
    dialog_->OnStart();
    EXPECT_TRUE(window_->Messages().empty());
    EXPECT_EQ(state_.startClicks, 1);

    ProgressMonitor monitor(state_, *window_);
    // The transfer's first progress report clears the click guard.
    monitor.Update(0);
    window_->Answer(IDNO);
    // Now Start offers the abort; the No answer leaves abortRequested at 0 and the guard cleared.
    dialog_->OnStart();
    EXPECT_EQ(window_->Messages(), std::vector<std::string>{kTextAbortRq1600});
    EXPECT_EQ(state_.abortRequested, 0);
    EXPECT_EQ(state_.startClicks, 0);
    // The hand-set running state is put back to a closed link and an ended transfer before the
    // test ends.
    state_.linkOpen = 0;
    state_.transferState = TRANSFER_ENDED;
}

}  // namespace
