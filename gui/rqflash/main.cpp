// rqflash: the RQ-Series Update Utility's desktop window, with which a
// technician brings new software into an RQ1600 or RQ2600 telephone system
// over a serial port.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

#include <cstdlib>
#include <memory>

#include "app/UpdateApp.h"
#include "gui/AppIcon.h"
#include "gui/LibraryErrorBox.h"
#include "gui/QtUpdateWindow.h"
#include "gui/FirstStart.h"
#include "platform/PortMap.h"
#include "platform/VirtualLine.h"
#include "sim/RqSimulator.h"

namespace {

const char* const kDescription =
    "RQ-Series Update Utility: replaces the software of an RQ1600 or RQ2600 telephone system\n"
    "over a serial cable. Connect finds the system on the chosen port, Read picks the update\n"
    "file (*.bin), Start sends it. F1 or the window's context menu shows the version.\n"
    "\n"
    "The utility folder holds RQFlash.cfg (port and last folder), the images Rq16boot.bin,\n"
    "Rq16load.bin and Rq26load.bin, and the port map ports.map: $RQFLASH_HOME, else\n"
    "$XDG_CONFIG_HOME/orvane/rq-update-utility (see --home). On the first start an\n"
    "installed copy fills it with the images it ships.\n"
    "\n"
    "Ports are shown as COM1 to COM20. RQ_PORTMAP=\"COM1=/dev/ttyUSB0;COM2=...\" or the map\n"
    "file choose the device behind a name; without an entry, serial devices that exist are\n"
    "numbered in order (/dev/ttyS*, then /dev/ttyUSB*, then /dev/ttyACM*). Pause on the port\n"
    "list to see the device behind an entry.\n"
    "\n"
    "--simulate runs a simulated telephone system inside the program, on the first free COM\n"
    "name, for demonstrations and training; its line carries bytes at the real line rates.";

constexpr char kSimulatedLineName[] = "rqflash";

// Makes the first COM name that nothing maps yet reach `target`; returns it.
QString MapFreePort(const std::string& target) {
    for (int n = 0; n < 20; ++n) {
        const std::string name = platform::ComName(n);
        if (!platform::ResolvePortName(name).empty()) continue;
        std::string entries = name + "=" + target;
        if (const char* existing = std::getenv(platform::kPortMapVariable); existing && *existing)
            entries += ";" + std::string(existing);
        setenv(platform::kPortMapVariable, entries.c_str(), 1);
        return QString::fromStdString(name);
    }
    return {};
}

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
    const QCommandLineOption simulate(QStringLiteral("simulate"),
                                      QStringLiteral("Talk to a simulated MODEL (rq1600 or rq2600)."),
                                      QStringLiteral("MODEL"));
    const QCommandLineOption simState(
        QStringLiteral("sim-state"),
        QStringLiteral("The simulated system's STATE: running (default), load (RUN/LOAD switch at LOAD) "
                       "or bootloader (an RQ2600 waiting in its boot loader)."),
        QStringLiteral("STATE"));
    const QCommandLineOption simFast(QStringLiteral("sim-fast"),
                                     QStringLiteral("Bytes cross the simulated line at once, not at its rate."));
    parser.addOptions({home, simulate, simState, simFast});
    parser.process(app);

    QTextStream err(stderr);
    if (parser.isSet(home)) qputenv("RQFLASH_HOME", QDir(parser.value(home)).absolutePath().toLocal8Bit());
    if ((parser.isSet(simState) || parser.isSet(simFast)) && !parser.isSet(simulate)) {
        err << "rqflash: --sim-state and --sim-fast need --simulate MODEL\n";
        return 2;
    }

    std::shared_ptr<platform::VirtualLine> line;
    std::unique_ptr<RqSimulator> simulator;
    if (parser.isSet(simulate)) {
        RqSimOptions options;
        const std::optional<RqModel> model = ParseModel(parser.value(simulate).toStdString());
        if (!model) {
            err << "rqflash: --simulate takes rq1600 or rq2600, not \"" << parser.value(simulate) << "\"\n";
            return 2;
        }
        options.model = *model;
        const QString state = parser.value(simState);
        if (state == QLatin1String("load")) options.startState = RqStartState::LoadMode;
        else if (state == QLatin1String("bootloader")) options.startState = RqStartState::BootLoader;
        else if (!state.isEmpty() && state != QLatin1String("running")) {
            err << "rqflash: --sim-state takes running, load or bootloader, not \"" << state << "\"\n";
            return 2;
        }
        platform::VirtualLineOptions lineOptions;
        lineOptions.paced = !parser.isSet(simFast);
        line = platform::VirtualLine::Create(kSimulatedLineName, lineOptions);
        simulator = std::make_unique<RqSimulator>(options);
        const std::string failure = line ? simulator->StartOnVirtualLine(kSimulatedLineName) : "no virtual line";
        if (!failure.empty()) {
            err << "rqflash: cannot start the simulated system: " << QString::fromStdString(failure) << "\n";
            return 1;
        }
        const QString port = MapFreePort(std::string("virtual:") + kSimulatedLineName);
        err << "rqflash: a simulated " << ModelName(options.model) << " answers on " << port << "\n";
    }

    gui::InstallLibraryErrorBox();
    UpdateApp application;
    const std::string filled = FillUtilityFolderOnFirstStart(application.UtilityFolder(),
                                                             QCoreApplication::applicationDirPath().toStdString());
    if (!filled.empty()) err << "rqflash: " << QString::fromStdString(filled) << "\n";
    gui::QtUpdateWindow window;
    application.Run(window);
    if (simulator) simulator->Stop();
    return EXIT_SUCCESS;
}
