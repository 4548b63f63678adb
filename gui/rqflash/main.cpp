// rqflash: the RQ-Series Update Utility's desktop window, with which a
// technician brings new software into an RQ1600 or RQ2600 telephone system
// over a serial port.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

#include <cstdlib>
#include <memory>

#include "update/Configuration.h"
#include "update/UpdateApp.h"
#include "gui/AppIcon.h"
#include "gui/LibraryErrorBox.h"
#include "gui/QtUpdateWindow.h"
#include "gui/FirstStart.h"
#include "platform/PortMap.h"
#include "platform/VirtualLine.h"
#include "sim/RqSimulator.h"

namespace {

// The text that --help prints after the usage line and before the table of options.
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
    "--simulate runs a simulated telephone system inside the program, for demonstrations\n"
    "and training, on COM1 (or the first free COM name when the port map names COM1); its\n"
    "line carries bytes at the real line rates. Ctrl+R, the window's context menu and a\n"
    "\"Press RESET\" button in the messages that ask for it press the simulated system's\n"
    "RESET button: after an update it then starts its new software, as the real one does.";

constexpr char kSimulatedLineName[] = "rqflash";
// Printed by --version and set as the application's version.
constexpr char kVersion[] = "02.02.05";

}  // namespace

int main(int argc, char** argv) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and end."));
    const QCommandLineOption version(QStringList{QStringLiteral("version")},
                                     QStringLiteral("Show the version and end."));
    const QCommandLineOption home(QStringLiteral("home"),
                                  QStringLiteral("Use FOLDER as the utility folder instead of the default."),
                                  QStringLiteral("FOLDER"));
    const QCommandLineOption simulate(QStringLiteral("simulate"),
                                      QStringLiteral("Talk to a simulated MODEL (rq1600 or rq2600)."),
                                      QStringLiteral("MODEL"));
    const QCommandLineOption simState(
        QStringLiteral("sim-state"),
        QStringLiteral("Its STATE: running (default), load or bootloader (RQ2600)."),
        QStringLiteral("STATE"));
    const QCommandLineOption simFast(QStringLiteral("sim-fast"),
                                     QStringLiteral("Bytes cross the simulated line at once, not at its rate."));
    // This one list both registers the options and sets the order of the help table.
    const QList<QCommandLineOption> options{help, version, home, simulate, simState, simFast};
    parser.addOptions(options);

    // The command line is read before the window system is reached, so that
    // --help and mistakes are answered also where there is no display.
    QStringList arguments;
    // argv is converted by hand because no QApplication exists yet to supply the arguments.
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    // An unknown option or a missing value ends the program with exit code 2 and a hint.
    if (!parser.parse(arguments)) {
        err << "rqflash: " << parser.errorText() << "\nTry 'rqflash --help'.\n";
        return 2;
    }
    if (parser.isSet(help)) {
        out << "Usage: rqflash [options]\n\n" << kDescription << "\n\nOptions:\n";
        for (const QCommandLineOption& option : options) {
            QStringList names;
            // One-letter names get one dash and longer names get two, so the help option reads
            // "-h, --help".
            for (const QString& name : option.names()) names << (name.size() == 1 ? "-" : "--") + name;
            QString head = names.join(QStringLiteral(", "));
            if (!option.valueName().isEmpty()) head += QLatin1Char(' ') + option.valueName();
            // The head column is padded to 22 characters. A longer head is kept whole and pushes
            // its description to the right.
            out << "  " << head.leftJustified(22) << ' ' << option.description() << "\n";
        }
        return EXIT_SUCCESS;
    }
    if (parser.isSet(version)) {
        out << "rqflash " << kVersion << "\n";
        return EXIT_SUCCESS;
    }
    // Positional arguments are refused with exit code 2.
    if (!parser.positionalArguments().isEmpty()) {
        err << "rqflash: unexpected argument \"" << parser.positionalArguments().constFirst()
            << "\"\nTry 'rqflash --help'.\n";
        return 2;
    }

    // --home takes effect by setting RQFLASH_HOME before UpdateApp is constructed. The path is
    // made absolute against the directory the program started in.
    if (parser.isSet(home)) qputenv("RQFLASH_HOME", QDir(parser.value(home)).absolutePath().toLocal8Bit());
    // The simulator's options on their own are a usage error. The check runs before any line or
    // simulator exists.
    if ((parser.isSet(simState) || parser.isSet(simFast)) && !parser.isSet(simulate)) {
        err << "rqflash: --sim-state and --sim-fast need --simulate MODEL\n";
        return 2;
    }

    std::shared_ptr<platform::VirtualLine> line;
    std::unique_ptr<RqSimulator> simulator;
    platform::PortAssignment simulatorPort;
    if (parser.isSet(simulate)) {
        RqSimOptions system;
        const std::optional<RqModel> model = ParseModel(parser.value(simulate).toStdString());
        if (!model) {
            err << "rqflash: --simulate takes rq1600 or rq2600, not \"" << parser.value(simulate) << "\"\n";
            return 2;
        }
        system.model = *model;
        const QString state = parser.value(simState);
        // An empty STATE, or "running", leaves system.startState as it was constructed.
        if (state == QLatin1String("load")) system.startState = RqStartState::LoadMode;
        else if (state == QLatin1String("bootloader")) system.startState = RqStartState::BootLoader;
        else if (!state.isEmpty() && state != QLatin1String("running")) {
            err << "rqflash: --sim-state takes running, load or bootloader, not \"" << state << "\"\n";
            return 2;
        }
        platform::VirtualLineOptions lineOptions;
        // Bytes are paced at line rates unless --sim-fast is given.
        lineOptions.paced = !parser.isSet(simFast);
        line = platform::VirtualLine::Create(kSimulatedLineName, lineOptions);
        simulator = std::make_unique<RqSimulator>(system);
        // A line that could not be created counts as a failure with its own text. An empty string
        // from StartOnVirtualLine means the simulator is running.
        const std::string failure = line ? simulator->StartOnVirtualLine(kSimulatedLineName) : "no virtual line";
        if (!failure.empty()) {
            err << "rqflash: cannot start the simulated system: " << QString::fromStdString(failure) << "\n";
            return 1;
        }
        // COM1, which a fresh configuration selects, unless an entry of the
        // port map names it.
        simulatorPort = platform::AssignFreePort(std::string("virtual:") + kSimulatedLineName);
        // An empty assignment means every listed COM name is taken, and the program exits with 1
        // before any window opens.
        if (!simulatorPort) {
            err << "rqflash: COM1 to COM" << platform::kListedPortCount
                << " are all mapped: none is left for the simulated system\n";
            return 1;
        }
        err << "rqflash: a simulated " << ModelName(system.model) << " answers on "
            << QString::fromStdString(simulatorPort.ComName()) << "\n";
        // Flushed so the port notice appears before the window opens.
        err.flush();
    }

    // The window system is reached only here, after every answer the command line can get.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rqflash"));
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("rqflash"));
    QApplication::setWindowIcon(gui::AppIcon());

    gui::InstallLibraryErrorBox();
    UpdateApp application;
    // A non-empty result describes a problem. It is reported, and the program goes on.
    const std::string filled = FillUtilityFolderOnFirstStart(application.UtilityFolder(),
                                                             QCoreApplication::applicationDirPath().toStdString());
    if (!filled.empty()) err << "rqflash: " << QString::fromStdString(filled) << "\n";
    gui::QtUpdateWindow window;
    window.SetDefaultFolder(QString::fromStdString(SamplesFolder(QCoreApplication::applicationDirPath().toStdString())));
    // The reset callback captures simulator by reference. That holds because simulator lives until
    // main returns, which is after the window is gone.
    if (simulator) window.OfferSimulatedReset([&simulator] { simulator->PressReset(); });
    application.Run(window);
    const std::string configuration = application.UtilityFolder() + "/" + kConfigurationFileName;
    // A configuration that could not be written only raises a warning, and the exit code stays
    // success.
    if (const std::string problem = ConfigurationWriteProblem(configuration); !problem.empty()) {
        err << "rqflash: warning: the port and folder of this run were not remembered: "
            << QString::fromStdString(problem) << "\n";
    }
    // The simulator is stopped after the run. line, declared before simulator, is destroyed after
    // it.
    if (simulator) simulator->Stop();
    return EXIT_SUCCESS;
}
