// rqflash: the RQ-Series Update Utility's desktop window, with which a
// technician brings new software into an RQ1600 or RQ2600 telephone system
// over a serial port.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <cstdlib>

#include "app/UpdateApp.h"
#include "gui/AppIcon.h"
#include "gui/LibraryErrorBox.h"
#include "gui/QtUpdateWindow.h"
#include "platform/PortMap.h"

namespace {

const char* const kDescription =
    "RQ-Series Update Utility: replaces the software of an RQ1600 or RQ2600 telephone system\n"
    "over a serial cable. Connect finds the system on the chosen port, Read picks the update\n"
    "file (*.bin), Start sends it.\n"
    "\n"
    "The utility folder holds RQFlash.cfg (port and last folder), the images Rq16boot.bin,\n"
    "Rq16load.bin and Rq26load.bin, and the port map ports.map: $RQFLASH_HOME, else\n"
    "$XDG_CONFIG_HOME/orvane/rq-update-utility (see --home).\n"
    "\n"
    "Ports are shown as COM1 to COM20. RQ_PORTMAP=\"COM1=/dev/ttyUSB0;COM2=...\" or the map file\n"
    "choose the device behind a name; without an entry, serial devices that exist are numbered\n"
    "in order (/dev/ttyS*, then /dev/ttyUSB*, then /dev/ttyACM*). Pause on the port list to see\n"
    "the device behind an entry.";

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rqflash"));
    QApplication::setApplicationVersion(QStringLiteral("02.02.05"));
    QGuiApplication::setDesktopFileName(QStringLiteral("rqflash"));
    QApplication::setWindowIcon(gui::AppIcon());

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption home(QStringLiteral("home"),
                                  QStringLiteral("Use FOLDER as the utility folder instead of the default."),
                                  QStringLiteral("FOLDER"));
    parser.addOption(home);
    parser.process(app);

    if (parser.isSet(home)) qputenv("RQFLASH_HOME", QDir(parser.value(home)).absolutePath().toLocal8Bit());

    gui::InstallLibraryErrorBox();
    UpdateApp application;
    gui::QtUpdateWindow window;
    application.Run(window);
    return EXIT_SUCCESS;
}
