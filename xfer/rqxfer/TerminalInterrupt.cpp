/*
 * Passes reads through unchanged while watching them for a Ctrl-C that follows only typed text.
 */
#include "xfer/rqxfer/TerminalInterrupt.h"

#include <csignal>
#include <cstdint>

namespace {

constexpr uint8_t kInterrupt = 0x03;  // what Ctrl-C types
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kDelete = 0x7F;

// Bytes a person types at a terminal, other than Ctrl-C.
bool Typed(uint8_t byte) {
    // Typed bytes are printable ASCII 0x20 to 0x7E, plus CR, LF, tab, backspace and DEL.
    return (byte >= ' ' && byte < kDelete) || byte == '\r' || byte == '\n' || byte == '\t' || byte == kBackspace ||
           byte == kDelete;
}

}  // namespace

TerminalInterrupt::TerminalInterrupt(std::unique_ptr<platform::SerialDevice> terminal)
    : DeviceDecorator(std::move(terminal)) {}

platform::DeviceError TerminalInterrupt::Read(void* buffer, size_t capacity, size_t& got) {
    const platform::DeviceError error = Inner().Read(buffer, capacity, got);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Scanning stops for good at the first ETX or the first byte that is not typed text; the bytes
    // themselves, ETX included, still reach the caller.
    for (size_t i = 0; watching_ && i < got; ++i) {
        if (bytes[i] == kInterrupt) {
            watching_ = false;
            std::raise(SIGINT);
        } else if (!Typed(bytes[i])) {
            watching_ = false;
        }
    }
    return error;
}
