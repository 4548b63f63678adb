// Whole updates clicked through the window against a simulated RQ system, as
// an operator would: the buttons, the file dialog and every message box, with
// the fields, pictures and progress checked on the way. Time is simulated, so
// the 5-second pauses and the connection dialogue's time-outs pass at once.
//
// With RQ_SCREENSHOT_DIR set, the Rq2600 flow saves the window at start,
// connected, file read, during the download and after success there, and
// the stopped download its abort question (scripts/screenshots uses it).
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "ModalAnswerer.h"
#include "SimulatedSite.h"
#include "update/Messages.h"
#include "update/UpdateApp.h"
#include "gui/QtUpdateWindow.h"
#include "gui/WindowTemplate.h"
#include "platform/SimulatedClock.h"

using namespace gui;

namespace {

std::string Field(QtUpdateWindow& window, FieldId field) {
    return qobject_cast<QLineEdit*>(window.Control(field))->text().toStdString();
}

int Progress(QtUpdateWindow& window) {
    return qobject_cast<QProgressBar*>(window.Control(kIdProgressBar))->value();
}

// The order is Connect, Read, Start, Exit; the tests compare the picture numbers as shown.
std::vector<int> Pictures(QtUpdateWindow& window) {
    return {window.ShownPicture(BUTTON_CONNECT), window.ShownPicture(BUTTON_READ), window.ShownPicture(BUTTON_START),
            window.ShownPicture(BUTTON_EXIT)};
}

void Click(QtUpdateWindow& window, ButtonId button) {
    QTest::mouseClick(qobject_cast<QPushButton*>(window.Control(button)), Qt::LeftButton);
}

// Saves the window as NAME.png into $RQ_SCREENSHOT_DIR when that is set,
// with `box` (an open message box) drawn over its middle when given.
void Screenshot(QtUpdateWindow& window, const char* name, QWidget* box = nullptr) {
    const QString dir = qEnvironmentVariable("RQ_SCREENSHOT_DIR");
    // Without RQ_SCREENSHOT_DIR no picture is taken, so the tests run the same with or without it.
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QPixmap shot = window.grab();
    if (box) {
        const QPixmap boxShot = box->grab();
        QPainter painter(&shot);
        // The box is centred using the two shots' sizes: a 400×300 window shot and a 200×100 box
        // shot put the box's corner at (100, 100).
        const QRect where(QPoint((shot.width() - boxShot.width()) / 2, (shot.height() - boxShot.height()) / 2),
                          boxShot.deviceIndependentSize().toSize());
        // A translucent shadow is drawn 4 px down and right, before the box, so the box covers all
        // of it but the offset edge.
        painter.fillRect(where.translated(4, 4), QColor(0, 0, 0, 60));
        painter.drawPixmap(where.topLeft(), boxShot);
        painter.setPen(QColor(90, 90, 90));
        painter.drawRect(where.adjusted(0, 0, -1, -1));
    }
    shot.save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

std::string ReadWhole(const std::string& path) {
    // The file is read in binary so that its bytes can be compared exactly; a file that cannot be
    // opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the utility in `window` with `script`, which starts once the window is
// up and idle and must end the dialog (Exit or Escape). Returns Run's result.
int RunWithScript(UpdateApp& app, QtUpdateWindow& window, const std::function<void()>& script) {
    QTimer starter;
    bool started = false;
    // app.Run blocks while the window is up, and this timer fires inside Run's event loop. It
    // waits until the window is shown and no handler is busy.
    QObject::connect(&starter, &QTimer::timeout, &window, [&] {
        if (started || !window.isVisible() || window.HandlerRunning()) return;
        // started is set and the timer stopped before the script runs. The script waits in nested
        // event loops where the timer would fire again.
        started = true;
        starter.stop();
        script();
    });
    starter.start(10);
    return app.Run(window);
}

// An answerer for the file dialog (choosing `file`) and the message boxes
// (pressing `press` in questions, OK otherwise); `onBox` sees each box first.
ModalAnswerer::Script Operator(const std::string& file, QMessageBox::StandardButton press,
                               std::function<void(const std::string&, QWidget*)> onBox = {}) {
    // Everything is captured by value because the returned script outlives this call.
    return [=](QWidget* open) {
        if (qobject_cast<QFileDialog*>(open)) return ModalAnswerer::ChooseFile(open, QString::fromStdString(file));
        auto* box = qobject_cast<QMessageBox*>(open);
        if (!box) return false;
        if (onBox) onBox(box->text().toStdString(), box);
        // press is used when the box has that button, otherwise OK: with press Yes, an OK-only box
        // still gets OK.
        if (box->button(press)) return ModalAnswerer::Press(open, press);
        return ModalAnswerer::Press(open, QMessageBox::Ok);
    };
}

}  // namespace

TEST(WindowFlow, UpdatesAnRq2600FoundRunning) {
    // Simulated time is active for the whole test, so the pauses and time-outs pass without real
    // waiting.
    platform::ScopedSimulatedClock clock;
    RqSimOptions options;
    options.model = RqModel::Rq2600;
    options.startState = RqStartState::Running;
    options.promptBaud = 19200;
    SimulatedSite site(options);
    const std::string file = site.AddUpdateFile("RQ2600 V02.02.00.bin", RqModel::Rq2600, "V02.02.00", 200 * 1024);

    UpdateApp app(site.UtilityFolder());
    QtUpdateWindow window;
    window.SetUseNativeFileDialog(false);
    int progressAtSuccess = -1;
    ModalAnswerer answerer(Operator(file, QMessageBox::Ok, [&](const std::string& text, QWidget* box) {
        if (text == kTextDownloadDone) {
            progressAtSuccess = Progress(window);
            Screenshot(window, "5-success", box);
        }
    }));

    bool sawStop = false, sawGreyedConnect = false;
    int mostProgress = 0;
    const int result = RunWithScript(app, window, [&] {
        Screenshot(window, "1-start");
        EXPECT_EQ(Field(window, FIELD_STATUS), "NOT CONNECTED");
        // At start, Read shows 136 and Start 135. Connecting turns Read to 132, and reading the
        // file turns Start to 133.
        EXPECT_EQ(Pictures(window), (std::vector<int>{131, 136, 135, 130}));
        EXPECT_EQ(qobject_cast<QComboBox*>(window.Control(kIdPortList))->currentText(), QStringLiteral("COM1"));

        Click(window, BUTTON_CONNECT);
        EXPECT_EQ(Field(window, FIELD_STATUS), "CONNECTED");
        EXPECT_EQ(Field(window, FIELD_SYSTEM_TYPE), "RQ2600");
        EXPECT_FALSE(Field(window, FIELD_SYSTEM_VERSION).empty());
        EXPECT_EQ(Pictures(window), (std::vector<int>{131, 132, 135, 130}));
        Screenshot(window, "2-connected");

        Click(window, BUTTON_READ);
        EXPECT_EQ(Field(window, FIELD_FILE_NAME), "RQ2600 V02.02.00.bin");
        // The file type field keeps two trailing blanks.
        EXPECT_EQ(Field(window, FIELD_FILE_TYPE), "RQ2600  ");
        EXPECT_EQ(Field(window, FIELD_FILE_VERSION), "02.02.00");
        EXPECT_EQ(Pictures(window), (std::vector<int>{131, 132, 133, 130}));
        Screenshot(window, "3-file-read");

        Click(window, BUTTON_START);
        bool shotTaken = false;
        // While progress is below 100, the poll records whether Start showed Stop and Connect was
        // greyed, and it keeps the highest progress seen.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const int progress = Progress(window);
            mostProgress = std::max(mostProgress, progress);
            if (progress < 100) {
                sawStop |= window.ShownPicture(BUTTON_START) == PICTURE_STOP;
                sawGreyedConnect |= window.ShownPicture(BUTTON_CONNECT) == PICTURE_CONNECT_GREY;
            }
            if (!shotTaken && progress >= 40 && progress < 100) {
                Screenshot(window, "4-download");
                shotTaken = true;
            }
            // The wait ends once the transfer has ended and no handler is running, or after 60 s
            // of real time.
            return app.State().transferState == TRANSFER_ENDED && !window.HandlerRunning();
        }, 60000));
        EXPECT_EQ(Field(window, FIELD_STATUS), "NOT CONNECTED");
        EXPECT_EQ(Pictures(window), (std::vector<int>{131, 132, 135, 130}));
        // After a finished download the window is back to NOT CONNECTED with the Start picture and
        // progress at 0.
        EXPECT_EQ(Progress(window), 0);
        Click(window, BUTTON_EXIT);
    });

    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(sawStop);
    EXPECT_TRUE(sawGreyedConnect);
    EXPECT_EQ(mostProgress, 100);
    EXPECT_EQ(progressAtSuccess, 100);
    // A successful Rq2600 update shows just two boxes: the backup notice on connecting and the
    // done message.
    EXPECT_EQ(answerer.Texts(), (std::vector<std::string>{kTextRq2600Backup, kTextDownloadDone}));
    EXPECT_EQ(site.System().LastVerdict(), "OK");
    // The system received the file as it is on disk (XMODEM pads the last
    // block).
    const std::vector<uint8_t> received = site.System().ReceivedFile();
    const std::string sent = ReadWhole(file);
    // The system may have received more bytes than were sent because of padding, so only the sent
    // length is compared, from the start.
    ASSERT_GE(received.size(), sent.size());
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), received.begin(),
                           [](char a, uint8_t b) { return uint8_t(a) == b; }));
    // Exit wrote the configuration: port COM1 and the update file's folder.
    EXPECT_EQ(ReadWhole(site.UtilityFolder() + "/RQFlash.cfg"), "0\r\n" + site.UpdatesFolder() + "\r\n");
}

TEST(WindowFlow, ResetAfterAnUpdateBringsTheSimulatedSystemBackWithItsNewSoftware) {
    platform::ScopedSimulatedClock clock;
    RqSimOptions options;
    options.model = RqModel::Rq2600;
    options.startState = RqStartState::Running;
    SimulatedSite site(options);
    const std::string file = site.AddUpdateFile("rq2600.bin", RqModel::Rq2600, "V02.05.00", 20 * 1024);

    UpdateApp app(site.UtilityFolder());
    QtUpdateWindow window;
    window.SetUseNativeFileDialog(false);
    // The offered reset presses RESET on the simulator itself.
    window.OfferSimulatedReset([&site] { site.System().PressReset(); });
    ModalAnswerer answerer(Operator(file, QMessageBox::Ok));

    std::string versionBefore, statusAfter, versionAfter;
    const int result = RunWithScript(app, window, [&] {
        Click(window, BUTTON_CONNECT);
        ASSERT_EQ(Field(window, FIELD_STATUS), "CONNECTED");
        versionBefore = Field(window, FIELD_SYSTEM_VERSION);
        Click(window, BUTTON_READ);
        Click(window, BUTTON_START);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return app.State().transferState == TRANSFER_ENDED && !window.HandlerRunning(); }, 60000));
        // The updated system waits for its RESET button before it answers.
        window.findChild<QAction*>(QStringLiteral("simulatedReset"))->trigger();
        Click(window, BUTTON_CONNECT);
        statusAfter = Field(window, FIELD_STATUS);
        versionAfter = Field(window, FIELD_SYSTEM_VERSION);
        Click(window, BUTTON_EXIT);
    });

    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(statusAfter, "CONNECTED");
    EXPECT_NE(versionAfter, versionBefore);
    EXPECT_NE(versionAfter.find("02.05.00"), std::string::npos) << versionAfter;
    // Connecting again shows the backup notice a second time.
    EXPECT_EQ(answerer.Texts(), (std::vector<std::string>{kTextRq2600Backup, kTextDownloadDone, kTextRq2600Backup}));
}

TEST(WindowFlow, StopDuringTheDownloadAbortsItAfterTheQuestion) {
    platform::ScopedSimulatedClock clock;
    RqSimOptions options;
    options.model = RqModel::Rq1600;
    options.startState = RqStartState::Running;
    // Bytes cross at the line rate, so the transfer takes long enough in
    // simulated time to be interrupted.
    SimulatedSite site(options, /*paced=*/true);
    // 300 KiB at the paced line rate keeps the download running long enough to stop it at 10 %.
    const std::string file = site.AddUpdateFile("rq1600.bin", RqModel::Rq1600, "V01.04.00", 300 * 1024);

    UpdateApp app(site.UtilityFolder());
    QtUpdateWindow window;
    window.SetUseNativeFileDialog(false);
    QMessageBox::Icon questionIcon = QMessageBox::NoIcon;
    bool noIsDefault = false;
    ModalAnswerer answerer(Operator(file, QMessageBox::Yes, [&](const std::string& text, QWidget* open) {
        if (text != kTextAbortRq1600) return;
        auto* box = qobject_cast<QMessageBox*>(open);
        questionIcon = box->icon();
        noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
        Screenshot(window, "6-abort-question", box);
    }));

    const int result = RunWithScript(app, window, [&] {
        Click(window, BUTTON_CONNECT);
        ASSERT_EQ(Field(window, FIELD_STATUS), "CONNECTED");
        Click(window, BUTTON_READ);
        Click(window, BUTTON_START);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Progress(window) >= 10; }, 60000));

        // Escape and Exit do not end a running download.
        QTest::keyClick(&window, Qt::Key_Escape);
        Click(window, BUTTON_EXIT);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(app.State().transferState, TRANSFER_RUNNING);

        // The answerer presses Yes on the abort question, so the download is aborted.
        Click(window, BUTTON_START);  // shows Stop: asks, and Yes aborts
        EXPECT_TRUE(QTest::qWaitFor([&] { return app.State().transferState == TRANSFER_ENDED; }, 60000));
        EXPECT_EQ(Field(window, FIELD_STATUS), "NOT CONNECTED");
        EXPECT_EQ(Pictures(window), (std::vector<int>{131, 132, 135, 130}));
        EXPECT_EQ(Progress(window), 0);
        QTest::keyClick(&window, Qt::Key_Escape);
    });

    // The run ends with Escape, so Run returns IDCANCEL.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(answerer.Texts(), (std::vector<std::string>{kTextTransferInProgress, kTextAbortRq1600,
                                                          "Transfer Aborted by User", kTextDownloadFailed}));
    // An aborted transfer leaves the simulator with no verdict.
    EXPECT_TRUE(site.System().LastVerdict().empty());
    EXPECT_EQ(questionIcon, QMessageBox::Warning);
    // The abort question must default to No, so Enter does not abort.
    EXPECT_TRUE(noIsDefault);
}

TEST(WindowFlow, AbortQuestionStillOpenWhenTheDownloadEndsIsClosed) {
    platform::ScopedSimulatedClock clock;
    RqSimOptions options;
    options.model = RqModel::Rq2600;
    options.startState = RqStartState::BootLoader;
    // A system started in its boot loader connects in load mode and shows no backup notice, as the
    // texts below confirm.
    SimulatedSite site(options, /*paced=*/true);
    const std::string file = site.AddUpdateFile("rq2600.bin", RqModel::Rq2600, "V02.03.00", 40 * 1024);

    UpdateApp app(site.UtilityFolder());
    QtUpdateWindow window;
    window.SetUseNativeFileDialog(false);
    bool questionClosedFirst = false;
    QPointer<QWidget> question;
    // The operator leaves the abort question open; every other box gets OK.
    ModalAnswerer answerer([&](QWidget* open) {
        if (qobject_cast<QFileDialog*>(open)) return ModalAnswerer::ChooseFile(open, QString::fromStdString(file));
        auto* box = qobject_cast<QMessageBox*>(open);
        if (!box) return false;
        if (box->text().toStdString() == kTextAbortRq2600) {
            // Returning true leaves the question untouched. The QPointer turns null once the
            // window destroys the box.
            question = box;
            return true;
        }
        // questionClosedFirst is true only if the question was already destroyed when the done box
        // appeared.
        if (box->text().toStdString() == kTextDownloadDone) questionClosedFirst = question.isNull();
        return ModalAnswerer::Press(open, QMessageBox::Ok);
    });

    const int result = RunWithScript(app, window, [&] {
        Click(window, BUTTON_CONNECT);
        ASSERT_EQ(Field(window, FIELD_STATUS), "CONNECTED - LOAD MODE");
        Click(window, BUTTON_READ);
        Click(window, BUTTON_START);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Progress(window) >= 10; }, 60000));
        Click(window, BUTTON_START);  // the question opens and stays
        EXPECT_TRUE(QTest::qWaitFor([&] { return app.State().transferState == TRANSFER_ENDED; }, 60000));
        Click(window, BUTTON_EXIT);
    });

    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(answerer.Texts(), (std::vector<std::string>{kTextAbortRq2600, kTextDownloadDone}));
    EXPECT_TRUE(questionClosedFirst);
    // The download finished although the question was opened during it, so it counts as a success.
    EXPECT_EQ(app.State().downloadSucceeded, 1);
    EXPECT_EQ(site.System().LastVerdict(), "OK");
}

// A silent system never answers, so connecting times out into the operator help box. Cancel there
// leaves the window unconnected.
TEST(WindowFlow, SilentSystemLeadsToTheOperatorHelpAndCancelLeavesItUnconnected) {
    platform::ScopedSimulatedClock clock;
    RqSimOptions options;
    options.silent = true;
    SimulatedSite site(options);

    UpdateApp app(site.UtilityFolder());
    QtUpdateWindow window;
    std::string statusAtHelp;
    ModalAnswerer answerer(Operator("", QMessageBox::Cancel, [&](const std::string& text, QWidget*) {
        if (text == kTextOperatorHelp) statusAtHelp = Field(window, FIELD_STATUS);
    }));

    const int result = RunWithScript(app, window, [&] {
        Click(window, BUTTON_CONNECT);
        EXPECT_EQ(Field(window, FIELD_STATUS), "NOT CONNECTED");
        EXPECT_EQ(Field(window, FIELD_SYSTEM_TYPE), "");
        EXPECT_EQ(Field(window, FIELD_SYSTEM_VERSION), "");
        EXPECT_EQ(Pictures(window), (std::vector<int>{131, 136, 135, 130}));
        // Read and Start refuse without a connection.
        Click(window, BUTTON_READ);
        Click(window, BUTTON_START);
        // Closing the window ends the run with IDCANCEL.
        window.close();
    });

    EXPECT_EQ(result, IDCANCEL);
    // rfind from position 0 checks that the status begins with "CONNECTING." at the moment the
    // help box is shown.
    EXPECT_EQ(statusAtHelp.rfind("CONNECTING.", 0), 0u) << statusAtHelp;
    // Read and Start refuse without a box of their own, so the help box is the only text.
    EXPECT_EQ(answerer.Texts(), std::vector<std::string>{kTextOperatorHelp});
}
