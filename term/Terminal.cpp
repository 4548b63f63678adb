/*
 * Builds the base terminal and its abstract hooks, and the plain TtyTerminal, which passes each
 * received byte to the screen and each key's low byte to the link.
 */
#include "term/Terminal.h"

#include "comm/Status.h"

namespace {
constexpr const char* kModule = "TERMINAL";
}

Terminal::Terminal(ScreenDriver& screen, ComLink& link, int bufferSize)
    : SerialClient(link), screen_(&screen), bufferSize_(bufferSize) {
    // A size of 0 or less leaves escapeBuffer_ null; TtyTerminal passes 0, so it never has a
    // buffer.
    if (bufferSize > 0) {
        escapeBuffer_ = std::make_unique<char[]>(static_cast<size_t>(bufferSize));
    }
}

Terminal::~Terminal() = default;

// Fixed line numbers, as for every abstract operation of the library.
void Terminal::ExecuteSequence(int, int, const int*) { ReportPureVirtual(kModule, 129); }
int Terminal::ParseSequence(const char*, int*, int) { ReportPureVirtual(kModule, 131); }

TtyTerminal::TtyTerminal(ScreenDriver& screen, ComLink& link) : Terminal(screen, link, 0) {}

int TtyTerminal::ReadChar(long timeoutMs) {
    const int byte = SerialClient::ReadChar(timeoutMs);
    if (byte < 0) {
        return byte;
    }
    // Form feed is handled here instead of reaching PutChar, which would write it into a cell.
    if (byte == '\f') {
        screen_->ClearScreen();
    } else {
        screen_->PutChar(byte);
    }
    return byte;
}

int TtyTerminal::ProcessKey() {
    const int key = screen_->ReadKey();
    if (key >= 0) {
        WriteChar(key & 0xFF);
    }
    return key;
}
