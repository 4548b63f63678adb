/*
 * Creates a pseudo-terminal pair and reads back the line settings other programs set on its slave.
 * OpenPseudoTerminalPair opens the master, unlocks and opens the slave by path, then writes raw
 * default settings onto the slave. ReadSlaveSettings later reads the settings through the master.
 */
#include "platform/PseudoTerminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/TermiosSettings.h"

namespace platform {

DeviceError OpenPseudoTerminalPair(PseudoTerminalPair& pair) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) {
        return errno;
    }
    char name[PATH_MAX];
    // The error is saved before close, which may overwrite errno.
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        const int error = errno;
        close(master);
        return error;
    }
    const int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        const int error = errno;
        close(master);
        return error;
    }
    termios2 settings{};
    ioctl(slave, TCGETS2, &settings);
    MakeRaw(settings);
    // A default ControlBlock lays 9600 8N1 over the raw flags.
    WriteTermios(ControlBlock{}, settings);
    settings.c_cflag |= CLOCAL;
    ioctl(slave, TCSETS2, &settings);
    pair.master = master;
    pair.slave = slave;
    pair.slavePath = name;
    return kDeviceOk;
}

DeviceError ReadSlaveSettings(int master, ControlBlock& block) {
    termios2 settings{};
    if (ioctl(master, TCGETS2, &settings) != 0) {
        return errno;
    }
    block = ReadTermios(settings, -1);
    return kDeviceOk;
}

}  // namespace platform
