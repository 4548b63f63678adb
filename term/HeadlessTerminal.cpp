/*
 * Puts a terminal on the near end of an in-process virtual line, so that bytes written at the far
 * end reach it and what it sends can be read back there. The constructor stops at the first step
 * that fails and leaves terminal_ null; Feed and PressKey then do nothing, and status_ tells why.
 */
#include "term/HeadlessTerminal.h"

namespace {
constexpr int kQueueSize = 4096;
}

HeadlessTerminal::HeadlessTerminal(Emulation emulation, int rows, int columns)
    : line_(platform::VirtualLine::Create()), screen_(rows, columns) {
    std::unique_ptr<platform::SerialDevice> near;
    // If either end fails to open, status_ keeps its initial LINK_OPEN_FAILED.
    if (!line_ || line_->Open(platform::LineSide::kFar, far_) != platform::kDeviceOk ||
        line_->Open(platform::LineSide::kNear, near) != platform::kDeviceOk) {
        return;
    }
    port_ = std::make_unique<Win32Port>(std::move(near), kQueueSize, kQueueSize);
    status_ = port_->GetStatus();
    // The terminal is made only on a port whose status is SUCCESS.
    if (status_ != SUCCESS) {
        return;
    }
    terminal_ = MakeTerminal(emulation, screen_, *port_);
}

// The terminal goes before the port it uses, the port before the line.
HeadlessTerminal::~HeadlessTerminal() {
    terminal_.reset();
    port_.reset();
    far_.reset();
}

void HeadlessTerminal::Feed(std::string_view bytes) {
    if (!terminal_) {
        return;
    }
    size_t offset = 0;
    // Write may take fewer bytes than offered. Each pass therefore reads, one ReadChar per byte,
    // everything that arrived before it writes the rest.
    do {
        size_t taken = 0;
        if (far_->Write(bytes.data() + offset, bytes.size() - offset, taken) != platform::kDeviceOk) {
            return;
        }
        offset += taken;
        while (terminal_->InputCount() > 0) {
            terminal_->ReadChar(0);
        }
    } while (offset < bytes.size());
    terminal_->ReadChar(0);
}

std::string HeadlessTerminal::TakeSent() {
    std::string sent;
    if (!far_) {
        return sent;
    }
    char buffer[1024];
    size_t got = 0;
    // Reads until the far end has nothing left (got is 0) or a read fails.
    while (far_->Read(buffer, sizeof buffer, got) == platform::kDeviceOk && got > 0) {
        sent.append(buffer, got);
    }
    return sent;
}

int HeadlessTerminal::PressKey(int key) {
    screen_.QueueKey(key);
    return terminal_ ? terminal_->ProcessKey() : status_;
}
