// rqflash-icon: writes the application icon as PNG files for the desktop's
// icon theme. The build runs it; it is not installed.
#include <QImage>
#include <QTextStream>

#include "gui/AppIcon.h"

int main(int argc, char** argv) {
    // Help is recognised only as the sole argument. In that case the usage goes to stdout with
    // exit code 0, while any other short command line prints it to stderr and returns 2.
    const bool help = argc == 2 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--help");
    if (help || argc < 3) {
        (help ? QTextStream(stdout) : QTextStream(stderr))
            << "usage: rqflash-icon SIZE FILE.png [SIZE FILE.png ...]\n"
               "Draws the RQ-Series Update Utility's icon at SIZE x SIZE pixels into each FILE.\n";
        return help ? 0 : 2;
    }
    // After the program name the arguments come in SIZE FILE pairs, so argc must be odd. "16 a.png
    // 32" gives argc 4 and is refused.
    if (argc % 2 == 0) {
        QTextStream(stderr) << "rqflash-icon: every SIZE needs a FILE\n";
        return 2;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (!ok || size < 16 || size > 1024) {
            QTextStream(stderr) << "rqflash-icon: size must be 16 to 1024, not " << argv[i] << "\n";
            return 2;
        }
        // A failed write returns 1, while usage mistakes return 2. Files written by earlier pairs
        // stay on disk.
        if (!gui::DrawAppIcon(size).save(QString::fromLocal8Bit(argv[i + 1]), "PNG")) {
            QTextStream(stderr) << "rqflash-icon: cannot write " << argv[i + 1] << "\n";
            return 1;
        }
    }
    return 0;
}
