// A terminal without a display: a terminal of a chosen emulation on a
// MemoryScreen, whose line is the near end of an in-process virtual line.
// What the far end sends (Feed) the terminal receives and shows; what the
// terminal sends (its replies, the keys pressed) arrives at the far end
// (TakeSent). rqscreen, the tests and the fuzz targets run the emulations
// this way, through the same link layer as a real port.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "comm/Win32Port.h"
#include "platform/VirtualLine.h"
#include "term/Emulation.h"
#include "term/MemoryScreen.h"

class HeadlessTerminal {
public:
    // A terminal on a `rows` x `columns` screen, on a line of its own.
    // Open() tells whether it all came up.
    HeadlessTerminal(Emulation emulation, int rows, int columns);
    ~HeadlessTerminal();
    HeadlessTerminal(const HeadlessTerminal&) = delete;
    HeadlessTerminal& operator=(const HeadlessTerminal&) = delete;

    // The link's status after opening: SUCCESS when the terminal is on the line.
    int Open() const { return status_; }

    // Feed, TakeSent and PressKey do nothing (PressKey returns the status)
    // unless Open() is SUCCESS.
    //
    // Sends `bytes` from the far end and lets the terminal read them all,
    // one ReadChar each, then once more with nothing waiting.
    void Feed(std::string_view bytes);
    // What the terminal sent since the last call.
    std::string TakeSent();
    // Queues `key` on the screen and lets the terminal process it; returns
    // the terminal's ProcessKey result.
    int PressKey(int key);

    MemoryScreen& Screen() { return screen_; }
    Terminal& Term() { return *terminal_; }

private:
    std::shared_ptr<platform::VirtualLine> line_;
    std::unique_ptr<platform::SerialDevice> far_;
    std::unique_ptr<Win32Port> port_;
    MemoryScreen screen_;
    std::unique_ptr<Terminal> terminal_;
    int status_ = LINK_OPEN_FAILED;
};
