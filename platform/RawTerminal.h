// A terminal put in raw mode for the life of the object and given its own
// settings back afterwards: the tty device's line, or a terminal that
// another program handed over as standard input or output. Part of the tty
// backend.
#pragma once

#include <asm/termbits.h>

#include <optional>

namespace platform {

class RawTerminal {
public:
    RawTerminal() = default;
    // Leave.
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    // Saves the settings of the terminal at `fd` and puts it in raw mode
    // (MakeRaw); with `local`, modem control lines are ignored as well
    // (CLOCAL). False, with nothing changed, when `fd` is not a terminal.
    bool Enter(int fd, bool local);
    // Puts the saved settings back; nothing when none are saved.
    void Leave();

    bool Active() const { return saved_.has_value(); }
    // The terminal's descriptor while active, else -1.
    int Fd() const { return Active() ? fd_ : -1; }

private:
    int fd_ = -1;
    std::optional<termios2> saved_;
};

}  // namespace platform
