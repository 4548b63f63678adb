/*
 * Keeps one terminal in raw mode until Leave or destruction: Enter saves the settings and applies
 * MakeRaw, and Leave writes the saved copy back once and forgets it.
 */
#include "platform/RawTerminal.h"

#include <sys/ioctl.h>

#include "platform/TermiosSettings.h"

namespace platform {

RawTerminal::~RawTerminal() { Leave(); }

bool RawTerminal::Enter(int fd, bool local) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return false;
    }
    fd_ = fd;
    saved_ = settings;
    MakeRaw(settings);
    if (local) {
        settings.c_cflag |= CLOCAL;
    }
    ioctl(fd, TCSETS2, &settings);
    return true;
}

void RawTerminal::Leave() {
    if (saved_) {
        ioctl(fd_, TCSETS2, &*saved_);
        saved_.reset();
    }
}

}  // namespace platform
