#include "gui/LibraryErrorBox.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

#include "gui/GuiThreadCall.h"
#include "platform/FatalReport.h"

namespace gui {

namespace {

void ShowLibraryError(const char* title, const char* text) {
    // Also on standard error, for the log of whoever started the program.
    std::fprintf(stderr, "%s: %s\n", title, text);
    QApplication* app = qApp;
    if (!app) return;
    CallOnThreadOf(app, [&] {
        QMessageBox box(QMessageBox::Critical, QString::fromLocal8Bit(title), QString::fromLocal8Bit(text),
                        QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    });
}

}  // namespace

void InstallLibraryErrorBox() { platform::SetFatalHook(&ShowLibraryError); }

}  // namespace gui
