// The window's threads: operations called from other threads take effect on
// the GUI thread and return when done, and a handler that blocks its thread
// leaves the window painting while user input waits for it to finish.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gui/ButtonPictures.h"
#include "gui/GuiThreadCall.h"
#include "gui/QtUpdateWindow.h"
#include "gui/WindowTemplate.h"

using namespace gui;

namespace {

QString Text(QtUpdateWindow& window, int id) { return qobject_cast<QLineEdit*>(window.Control(id))->text(); }

int Progress(QtUpdateWindow& window) { return qobject_cast<QProgressBar*>(window.Control(kIdProgressBar))->value(); }

// Waits (processing events) until `done` holds, at most 10 s of real time.
template <typename Pred>
bool WaitUntil(Pred done) {
    return QTest::qWaitFor(done, 10000);
}

}  // namespace

TEST(WindowThreads, CallsFromAnotherThreadTakeEffectBeforeTheyReturn) {
    QtUpdateWindow window;
    window.show();
    std::atomic<bool> finished{false};
    std::atomic<bool> sawEffects{true};
    std::thread worker([&] {
        window.SetFieldText(FIELD_STATUS, "CONNECTED");
        window.SetPicture(BUTTON_START, PICTURE_STOP);
        window.SetProgressStep(2);
        for (int i = 0; i < 49; ++i) window.StepProgress();
        window.InsertPort(0, "COM2", "/dev/ttyUSB0");
        window.SetPortSelection(0);
        // Each call has returned only after the GUI thread carried it out.
        sawEffects = window.ShownPicture(BUTTON_START) == PICTURE_STOP && window.PortSelection() == 0;
        finished = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(sawEffects);
    EXPECT_EQ(Text(window, FIELD_STATUS), QStringLiteral("CONNECTED"));
    EXPECT_EQ(Progress(window), 98);
    auto* ports = qobject_cast<QComboBox*>(window.Control(kIdPortList));
    EXPECT_EQ(ports->currentText(), QStringLiteral("COM2"));
    EXPECT_EQ(ports->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyUSB0"));
}

TEST(WindowThreads, ProgressStaysWithinItsRange) {
    QtUpdateWindow window;
    window.SetProgress(150);
    EXPECT_EQ(Progress(window), 100);
    window.SetProgressStep(2);
    window.StepProgress();
    EXPECT_EQ(Progress(window), 100);
    window.SetProgress(-3);
    EXPECT_EQ(Progress(window), 0);
}

TEST(WindowThreads, PortSelectionPastTheEntriesShowsNone) {
    QtUpdateWindow window;
    window.InsertPort(0, "COM3", "");
    window.InsertPort(0, "COM1", "");
    window.SetPortSelection(1);
    EXPECT_EQ(window.PortSelection(), 1);
    window.SetPortSelection(2);
    EXPECT_EQ(window.PortSelection(), -1);
}

TEST(WindowThreads, WindowKeepsPaintingWhileAHandlerBlocks) {
    QtUpdateWindow window;
    window.show();
    // The handler waits until the GUI thread has run a timer and painted a
    // change the handler made: with the handler on the GUI thread this would
    // never happen.
    std::atomic<bool> timerRan{false};
    std::atomic<bool> handlerSawTimer{false};
    QTimer::singleShot(20, &window, [&] { timerRan = true; });
    const bool ran = window.RunHandler([&] {
        window.SetFieldText(FIELD_STATUS, "CONNECTING.");
        window.Repaint();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!timerRan && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        handlerSawTimer = timerRan.load();
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(handlerSawTimer);
}

TEST(WindowThreads, NoSecondHandlerRunsBesideARunningOne) {
    // Input from the desktop waits in its queue while a handler runs; a click
    // that reaches the window all the same (delivered directly, as from a
    // nested event loop) must not start a second handler beside the first.
    QtUpdateWindow window;
    window.show();
    std::atomic<int> connects{0}, reads{0};
    WindowHandlers handlers;
    handlers.connect = [&] {
        CallOnThreadOf(&window, [&] {
            QTest::mouseClick(qobject_cast<QPushButton*>(window.Control(BUTTON_READ)), Qt::LeftButton);
        });
        ++connects;
    };
    handlers.read = [&] { ++reads; };
    window.SetHandlers(handlers);
    QTest::mouseClick(qobject_cast<QPushButton*>(window.Control(BUTTON_CONNECT)), Qt::LeftButton);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(reads, 0);
    QTest::mouseClick(qobject_cast<QPushButton*>(window.Control(BUTTON_READ)), Qt::LeftButton);
    EXPECT_EQ(reads, 1);
}

TEST(WindowThreads, EscapeAndTheCloseBoxAskTheCancelHandler) {
    QtUpdateWindow window;
    window.show();
    int cancels = 0;
    WindowHandlers handlers;
    handlers.cancel = [&] { ++cancels; };
    window.SetHandlers(handlers);
    QTest::keyClick(&window, Qt::Key_Escape);
    window.close();
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(window.isVisible());  // only EndDialog closes it
    window.RunHandler([&] { window.EndDialog(QDialog::Accepted); });
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Accepted);
}
