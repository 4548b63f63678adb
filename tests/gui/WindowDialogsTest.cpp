// The window's modal boxes: message boxes with the application's title and
// their answers, the open-file dialog and the current directory it leaves,
// the about box reached through F1 and the context menu, the simulated
// system's RESET button, and the Exit button's mnemonic.
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ModalAnswerer.h"
#include "gui/AboutDialog.h"
#include "gui/QtUpdateWindow.h"
#include "update/Messages.h"

using namespace gui;

// Escape must give OK for a plain OK box and the negative answer for the others: IDCANCEL for
// OK/Cancel and IDNO for Yes/No.
TEST(WindowDialogs, MessageBoxesAnswerWithTheButtonPressed) {
    QtUpdateWindow window;
    window.show();
    const struct {
        MessageBoxType kind;
        QMessageBox::StandardButton press;  // NoButton: Escape
        DialogAnswer answer;
    } rows[] = {
        {MB_OK, QMessageBox::Ok, IDOK},
        {MB_OK, QMessageBox::NoButton, IDOK},
        {MB_OKCANCEL, QMessageBox::Ok, IDOK},
        {MB_OKCANCEL, QMessageBox::Cancel, IDCANCEL},
        {MB_OKCANCEL, QMessageBox::NoButton, IDCANCEL},
        {MB_YESNO, QMessageBox::Yes, IDYES},
        {MB_YESNO, QMessageBox::No, IDNO},
        {MB_YESNO, QMessageBox::NoButton, IDNO},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.kind << " " << row.press);
        // A new answerer for each row starts with empty Titles and Texts, so each row sees exactly
        // its own box. Escape is counted as answered, so the box is not handled twice.
        ModalAnswerer answerer([&](QWidget* open) {
            if (row.press != QMessageBox::NoButton) return ModalAnswerer::Press(open, row.press);
            QTest::keyClick(open, Qt::Key_Escape);
            return true;
        });
        // MessageBox blocks in the box's modal loop. The answerer's timer fires inside that loop,
        // so the box is answered before the call returns.
        EXPECT_EQ(window.MessageBox("Do You Really Want To Abort This Download?", row.kind), int(row.answer));
        ASSERT_EQ(answerer.Titles().size(), 1u);
        EXPECT_EQ(answerer.Titles()[0], "RQ-Series Update Utility");
        EXPECT_EQ(answerer.Texts()[0], "Do You Really Want To Abort This Download?");
    }
}

// type combines a box kind and an icon flag with bitwise or. Each row checks the Qt icon shown and
// which answer Return gives through the default button.
TEST(WindowDialogs, BoxesCarryTheIconOfTheirKindAndQuestionsDefaultToNo) {
    QtUpdateWindow window;
    window.show();
    const struct {
        int type;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton defaultButton;  // NoButton: whatever Qt picks
        DialogAnswer onEnter;
    } rows[] = {
        {MB_OK | MB_ICONERROR, QMessageBox::Critical, QMessageBox::NoButton, IDOK},
        {MB_OK | MB_ICONINFORMATION, QMessageBox::Information, QMessageBox::NoButton, IDOK},
        {MB_OKCANCEL | MB_ICONWARNING, QMessageBox::Warning, QMessageBox::NoButton, IDOK},
        // Enter on the abort question must not abort.
        {MB_YESNO | MB_ICONWARNING, QMessageBox::Warning, QMessageBox::No, IDNO},
        {MB_YESNO | MB_ICONERROR, QMessageBox::Critical, QMessageBox::No, IDNO},
        {MB_OK, QMessageBox::NoIcon, QMessageBox::NoButton, IDOK},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QAbstractButton* defaultButton = nullptr;
        QAbstractButton* expectedDefault = nullptr;
        ModalAnswerer answerer([&](QWidget* open) {
            auto* box = qobject_cast<QMessageBox*>(open);
            if (!box) return false;
            icon = box->icon();
            defaultButton = box->defaultButton();
            // The expected button is looked up while the box is still open, because its buttons
            // exist only then. Afterwards only the pointers are compared.
            if (row.defaultButton != QMessageBox::NoButton) expectedDefault = box->button(row.defaultButton);
            QTest::keyClick(box, Qt::Key_Return);
            return true;
        });
        EXPECT_EQ(window.MessageBox("Do You Really Want To Abort This Download?", row.type), int(row.onEnter));
        EXPECT_EQ(icon, row.icon);
        if (row.defaultButton != QMessageBox::NoButton) {
            // Only rows that name a default button check it. For the others, Qt's own choice is
            // accepted.
            ASSERT_NE(expectedDefault, nullptr);
            EXPECT_EQ(defaultButton, expectedDefault);
        }
    }
}

// The script only reports the box as answered and never presses anything. The box can close only
// through WithdrawQuestion, which the other thread calls once it sees boxOpen set.
TEST(WindowDialogs, QuestionOfTheHandlerThreadIsWithdrawnAsNo) {
    QtUpdateWindow window;
    window.show();
    std::atomic<bool> boxOpen{false};
    // Nobody answers: the box stays until it is withdrawn.
    ModalAnswerer answerer([&](QWidget* open) {
        // boxOpen is atomic because the download thread polls it while the GUI thread sets it.
        boxOpen = qobject_cast<QMessageBox*>(open) != nullptr;
        return boxOpen.load();
    });
    std::thread download([&] {
        while (!boxOpen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        window.WithdrawQuestion();
    });
    int answer = 0;
    // A withdrawn question must come back as IDNO and leave no modal widget behind.
    EXPECT_TRUE(window.RunHandler([&] { answer = window.MessageBox("Abort?", MB_YESNO | MB_ICONWARNING); }));
    download.join();
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // With no question open it does nothing.
    window.WithdrawQuestion();
}

// MessageBox is called from a second thread while the main thread keeps processing events inside
// qWaitFor; this lets the box open and the answerer press Yes. 0 stands for "not answered yet";
// the test relies on every answer being non-zero.
TEST(WindowDialogs, MessageBoxFromTheDownloadThreadWaitsForTheAnswer) {
    QtUpdateWindow window;
    window.show();
    ModalAnswerer answerer([](QWidget* open) { return ModalAnswerer::Press(open, QMessageBox::Yes); });
    std::atomic<int> answer{0};
    std::thread download([&] { answer = window.MessageBox("Download Failed to Complete Successfully.", MB_YESNO); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.load() != 0; }, 10000));
    download.join();
    EXPECT_EQ(answer, IDYES);
}

// The folder name contains blanks, and a second file there does not match the filter. Both test
// that the chosen path and the filter come through unchanged.
TEST(WindowDialogs, ChosenFileLeavesTheCurrentDirectoryAtItsFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("updates with blanks")));
    const QString folder = dir.path() + QStringLiteral("/updates with blanks");
    for (const char* name : {"RQ2600 v2.bin", "notes.txt"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString before = QDir::currentPath();
    QtUpdateWindow window;
    // Qt's own dialog is used instead of the native one, so the answerer can find its fileNameEdit
    // widget.
    window.SetUseNativeFileDialog(false);
    window.show();

    QStringList offered;
    QString filter;
    ModalAnswerer answerer([&](QWidget* open) {
        if (auto* dialog = qobject_cast<QFileDialog*>(open)) filter = dialog->nameFilters().join(QLatin1Char(';'));
        // ChooseFile always returns false, so the name is entered again every 10 ms until the
        // dialog closes.
        return ModalAnswerer::ChooseFile(open, folder + QStringLiteral("/RQ2600 v2.bin"));
    });
    std::string chosen;
    ASSERT_TRUE(window.ChooseFile(
        FileChoice{"Binary Data File (*.bin)", "*.bin", "Binary Data File", (folder + "/*.bin").toStdString()},
        chosen));
    EXPECT_EQ(QString::fromStdString(chosen), folder + QStringLiteral("/RQ2600 v2.bin"));
    EXPECT_EQ(filter, QStringLiteral("Binary Data File (*.bin)"));
    // The current directory is left at the chosen file's folder; it is compared canonically
    // because the temporary path may go through symbolic links. It is then restored so later tests
    // start where they expect.
    EXPECT_EQ(QDir::currentPath(), QDir(folder).canonicalPath());
    QDir::setCurrent(before);
}

// Rejecting the dialog must leave both the output string and the current directory as they were.
TEST(WindowDialogs, CancelledFileDialogChoosesNothingAndStaysPut) {
    const QString before = QDir::currentPath();
    QtUpdateWindow window;
    window.SetUseNativeFileDialog(false);
    window.show();
    ModalAnswerer answerer([](QWidget* open) {
        auto* dialog = qobject_cast<QFileDialog*>(open);
        if (!dialog) return false;
        dialog->reject();
        return true;
    });
    std::string chosen = "unchanged";
    EXPECT_FALSE(window.ChooseFile(FileChoice{"Binary Data File (*.bin)", "*.bin", "Binary Data File", "/tmp/*.bin"},
                                   chosen));
    EXPECT_EQ(chosen, "unchanged");
    EXPECT_EQ(QDir::currentPath(), before);
}

// F1 calls handlers.about only after AddAboutCommand has registered the command. The context
// menu's first item then does the same.
TEST(WindowDialogs, AboutCommandOnF1AndInTheContextMenu) {
    QtUpdateWindow window;
    window.show();
    int abouts = 0;
    WindowHandlers handlers;
    handlers.about = [&] { ++abouts; };
    window.SetHandlers(handlers);

    QTest::keyClick(&window, Qt::Key_F1);
    EXPECT_EQ(abouts, 0);  // nothing offered yet
    window.AddAboutCommand("&About RQ Series Update Utility...");
    QTest::keyClick(&window, Qt::Key_F1);
    EXPECT_EQ(abouts, 1);

    QString item;
    ModalAnswerer answerer([&](QWidget* open) {
        auto* menu = qobject_cast<QMenu*>(open);
        // A menu that has no actions yet is looked at again on the next tick.
        if (!menu || menu->actions().isEmpty()) return false;
        item = menu->actions().constFirst()->text();
        menu->actions().constFirst()->trigger();
        // The menu is closed by hand after the trigger, so the menu opened by the event ends and
        // sendEvent can return.
        menu->close();
        return true;
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), window.mapToGlobal(QPoint(5, 5)));
    // sendEvent delivers the event at once. The menu it opens is answered by the timer while it is
    // open, so item and abouts are set when sendEvent returns.
    QApplication::sendEvent(&window, &event);
    EXPECT_EQ(item, QStringLiteral("&About RQ Series Update Utility..."));
    EXPECT_EQ(abouts, 2);
}

TEST(WindowDialogs, AboutBoxShowsCaptionIconLineAndClosesOnOk) {
    QtUpdateWindow window;
    window.show();
    QString caption, line;
    bool hasIcon = false;
    ModalAnswerer answerer([&](QWidget* open) {
        auto* about = qobject_cast<AboutDialog*>(open);
        if (!about) return false;
        caption = about->windowTitle();
        for (QLabel* label : about->findChildren<QLabel*>()) {
            if (!label->pixmap().isNull()) hasIcon = true;
            // When several labels have text, the last one found is kept.
            if (!label->text().isEmpty()) line = label->text();
        }
        QTest::keyClick(about, Qt::Key_Return);
        return true;
    });
    window.ShowAbout(AboutBox{"About RQ Series Update Utility", "RQ Series Update Utility Version 02.02.05"});
    EXPECT_EQ(caption, QStringLiteral("About RQ Series Update Utility"));
    EXPECT_EQ(line, QStringLiteral("RQ Series Update Utility Version 02.02.05"));
    EXPECT_TRUE(hasIcon);
}

// Waits until `window` is the active window, as shortcuts need.
static bool Activate(QtUpdateWindow& window) {
    window.show();
    window.activateWindow();
    // Returns false if the window does not become active within qWaitForWindowActive's timeout,
    // which the callers assert against.
    return QTest::qWaitForWindowActive(&window);
}

// Ctrl+R and the menu item do nothing until OfferSimulatedReset hands over a callback; the about
// item stays in the menu either way.
TEST(WindowDialogs, SimulatedResetOnCtrlRAndInTheContextMenuOnceOffered) {
    QtUpdateWindow window;
    ASSERT_TRUE(Activate(window));
    window.AddAboutCommand("&About RQ Series Update Utility...");
    int presses = 0;
    QStringList items;
    ModalAnswerer answerer([&](QWidget* open) {
        auto* menu = qobject_cast<QMenu*>(open);
        if (!menu) return false;
        items.clear();
        QAction* reset = nullptr;
        for (QAction* action : menu->actions()) {
            items << action->text();
            // The reset item is recognised by its text only; the menu is closed whether or not the
            // item was found.
            if (action->text() == QStringLiteral("Press RESET on the simulated system")) reset = action;
        }
        if (reset) reset->trigger();
        menu->close();
        return true;
    });
    const auto openMenu = [&] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), window.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&window, &event);
    };

    // Without a simulated system there is nothing to press.
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    openMenu();
    // Before the offer the menu holds only the about item.
    EXPECT_EQ(items, QStringList{QStringLiteral("&About RQ Series Update Utility...")});

    window.OfferSimulatedReset([&] { ++presses; });
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    // The count is 1, not 2, so the Ctrl+R pressed before the offer was not counted.
    EXPECT_EQ(presses, 1);
    openMenu();
    EXPECT_EQ(presses, 2);
    EXPECT_TRUE(items.contains(QStringLiteral("&About RQ Series Update Utility...")));
}

// A box asking for the operator's help gets an extra "Press RESET" button. Clicking it calls the
// offered callback and leaves the box open; the download-done box gets no such button.
TEST(WindowDialogs, MessagesAskingForResetOfferTheSimulatedButtonAndStayOpen) {
    QtUpdateWindow window;
    window.show();
    int presses = 0;
    window.OfferSimulatedReset([&] { ++presses; });
    // Presses RESET once where the box offers it, then answers OK.
    std::vector<bool> offered;
    ModalAnswerer answerer([&](QWidget* open) {
        auto* box = qobject_cast<QMessageBox*>(open);
        if (!box) return false;
        QAbstractButton* reset = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Press RESET")) reset = button;
        }
        // presses == 0 makes RESET be clicked only once. On the next look at the same box, the
        // script goes on to OK.
        if (reset && presses == 0) {
            offered.push_back(true);
            reset->click();
            // Returning false leaves the box unanswered, so the next 10 ms tick sees it again.
            return false;  // the same box comes back for its answer
        }
        if (!reset) offered.push_back(false);
        return ModalAnswerer::Press(open, QMessageBox::Ok);
    });
    EXPECT_EQ(window.MessageBox(kTextOperatorHelp, MB_OKCANCEL | MB_ICONWARNING), IDOK);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(window.MessageBox(kTextDownloadDone, MB_OK | MB_ICONINFORMATION), IDOK);
    EXPECT_EQ(presses, 1);
    // Trace: the help box is seen first with RESET, so true is pushed and RESET is clicked. It is
    // then seen again with presses at 1, so nothing is pushed and OK is pressed. The done box has
    // no RESET, so false is pushed. The result is {true, false}.
    EXPECT_EQ(offered, (std::vector<bool>{true, false}));
}

TEST(WindowDialogs, AltXPressesExitWhoseWordCarriesTheMnemonic) {
    QtUpdateWindow window;
    ASSERT_TRUE(Activate(window));
    int exits = 0;
    WindowHandlers handlers;
    handlers.ok = [&] { ++exits; };
    window.SetHandlers(handlers);
    QTest::keyClick(&window, Qt::Key_X, Qt::AltModifier);
    // The Exit handler may still be running after the key click returns, so the test waits until
    // it has both been called and finished.
    EXPECT_TRUE(QTest::qWaitFor([&] { return exits == 1 && !window.HandlerRunning(); }, 5000));
    // The frame around the button is titled without a mnemonic of its own.
    for (QGroupBox* frame : window.findChildren<QGroupBox*>()) EXPECT_FALSE(frame->title().contains(QLatin1Char('&')));
}

// The dialog opens in the folder of initialName when that folder exists, otherwise in the default
// folder. Its first column must be wide enough for the long file name.
TEST(WindowDialogs, FileDialogOpensInTheRememberedFolderElseTheDefaultWithWholeNames) {
    QTemporaryDir dir;
    const QString remembered = dir.path() + QStringLiteral("/updates");
    const QString samples = dir.path() + QStringLiteral("/samples");
    const QString longName = QStringLiteral("RQ2600 V02.02.00 release candidate for the field trial in March.bin");
    for (const QString& folder : {remembered, samples}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + QLatin1Char('/') + longName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString before = QDir::currentPath();
    QtUpdateWindow window;
    window.SetUseNativeFileDialog(false);
    window.SetDefaultFolder(samples);
    window.show();

    QString openedIn;
    bool wholeNameShown = false;
    int looks = 0;
    ModalAnswerer answerer([&](QWidget* open) {
        auto* dialog = qobject_cast<QFileDialog*>(open);
        if (!dialog) return false;
        openedIn = dialog->directory().absolutePath();
        auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        // The folder is read in the background: look again until the column
        // has taken the name's width, for at most 3 s.
        wholeNameShown = tree && tree->header()->sectionSize(0) >= tree->fontMetrics().horizontalAdvance(longName);
        // At 10 ms per look, 300 looks give the 3 s limit. After that the dialog is rejected
        // anyway and the expectation fails.
        if (!wholeNameShown && ++looks < 300) return false;
        dialog->reject();
        return true;
    });
    const struct {
        std::string initialName;
        QString expected;
    } rows[] = {
        {(remembered + QStringLiteral("/*.bin")).toStdString(), remembered},
        {"*.bin", samples},
        {(dir.path() + QStringLiteral("/gone/*.bin")).toStdString(), samples},
    };
    // A path in an existing folder opens that folder. A bare pattern, or a path in a missing
    // folder, opens the default folder.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.initialName);
        // looks is reset for each row, so each dialog gets its own 3 s.
        looks = 0;
        std::string chosen;
        EXPECT_FALSE(window.ChooseFile(FileChoice{"Binary Data File (*.bin)", "*.bin", "Binary Data File", row.initialName},
                                       chosen));
        EXPECT_EQ(openedIn, row.expected);
        EXPECT_TRUE(wholeNameShown);
    }
    // Cancelled dialogs, three in a row, must leave the current directory untouched.
    EXPECT_EQ(QDir::currentPath(), before);
}
