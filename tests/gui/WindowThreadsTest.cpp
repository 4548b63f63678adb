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
#include "gui/PortListPopup.h"
#include "gui/QtUpdateWindow.h"
#include "gui/WindowTemplate.h"

using namespace gui;

namespace {

int Progress(QtUpdateWindow& window) { return qobject_cast<QProgressBar*>(window.Control(kIdProgressBar))->value(); }

// Waits (processing events) until `done` holds, at most 10 s of real time.
template <typename Pred>
bool WaitUntil(Pred done) {
    return QTest::qWaitFor(done, 10000);
}

}  // namespace

// Holds every call carried to the GUI thread back for a while before the
// GUI thread runs it: a call that returned before its effect would then be
// caught by a look straight after it.
class SlowCarrier : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return false;
    }
};

TEST(WindowThreads, CallsFromAnotherThreadTakeEffectBeforeTheyReturn) {
    QtUpdateWindow window;
    window.show();
    auto* status = qobject_cast<QLineEdit*>(window.Control(FIELD_STATUS));
    auto* bar = qobject_cast<QProgressBar*>(window.Control(kIdProgressBar));
    auto* ports = qobject_cast<QComboBox*>(window.Control(kIdPortList));
    auto* start = qobject_cast<QPushButton*>(window.Control(BUTTON_START));
    SlowCarrier carrier;
    qApp->installEventFilter(&carrier);
    std::atomic<bool> finished{false};
    // What the worker saw of the widgets right after each call returned; a
    // blocking call makes the GUI thread's change visible to it.
    QString text, picture, port;
    int progress = -1, portCount = -1;
    std::thread worker([&] {
        window.SetFieldText(FIELD_STATUS, "CONNECTED");
        text = status->text();
        window.SetPicture(BUTTON_START, PICTURE_STOP);
        picture = start->accessibleName();
        window.SetProgressStep(2);
        window.StepProgress();
        progress = bar->value();
        window.InsertPort(0, "COM2", "/dev/ttyUSB0");
        portCount = ports->count();
        window.SetPortSelection(0);
        port = ports->currentText();
        finished = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return finished.load(); }));
    worker.join();
    qApp->removeEventFilter(&carrier);
    EXPECT_EQ(text, QStringLiteral("CONNECTED"));
    EXPECT_EQ(picture, QStringLiteral("Stop"));
    EXPECT_EQ(progress, 2);
    EXPECT_EQ(portCount, 1);
    EXPECT_EQ(port, QStringLiteral("COM2"));
    EXPECT_EQ(ports->itemData(0, kPortDeviceRole).toString(), QStringLiteral("/dev/ttyUSB0"));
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

// Notes when a widget is painted while it shows `text`.
class PaintWatcher : public QObject {
public:
    PaintWatcher(QLineEdit* edit, QString text) : edit_(edit), text_(std::move(text)) { edit_->installEventFilter(this); }
    std::atomic<bool> painted{false};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == edit_ && event->type() == QEvent::Paint && edit_->text() == text_) painted = true;
        return false;
    }

private:
    QLineEdit* edit_;
    QString text_;
};

TEST(WindowThreads, WindowKeepsPaintingWhileAHandlerBlocks) {
    QtUpdateWindow window;
    window.show();
    PaintWatcher watcher(qobject_cast<QLineEdit*>(window.Control(FIELD_STATUS)), QStringLiteral("CONNECTING."));
    // The handler changes the status text and then blocks, asking nothing
    // more of the window, until the field has been painted with the new
    // text: only a GUI thread left free to paint can do that.
    std::atomic<bool> handlerSawPaint{false};
    const bool ran = window.RunHandler([&] {
        window.SetFieldText(FIELD_STATUS, "CONNECTING.");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!watcher.painted && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        handlerSawPaint = watcher.painted.load();
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(handlerSawPaint);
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
