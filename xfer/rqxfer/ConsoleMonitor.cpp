/*
 * Reports a transfer on a stdio stream through three parts: a redrawn one-line progress display,
 * optional protocol messages, and an abort flag set from SIGINT or SIGTERM. Reset starts the
 * clock, and each Update redraws the line at most every 200 ms. ShowMessage erases the line before
 * printing, and EndProgress draws it once more and closes it. UserAbort only polls the flag.
 */
#include "xfer/rqxfer/ConsoleMonitor.h"

#include <csignal>

#include "comm/Status.h"
#include "platform/Clock.h"

namespace {

// Written only by OnAbortSignal and never cleared, so once it is set, every later UserAbort
// reports the abort.
volatile std::sig_atomic_t abortRequested = 0;

void OnAbortSignal(int) { abortRequested = 1; }

// The progress line is redrawn at most this often.
constexpr uint32_t kDrawIntervalMs = 200;

}  // namespace

ConsoleMonitor::ConsoleMonitor(std::FILE* out, bool log, bool progress)
    : out_(out), log_(log), progress_(progress) {}

void ConsoleMonitor::CatchAbortSignals() {
    struct sigaction action {};
    action.sa_handler = OnAbortSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void ConsoleMonitor::Reset(int isSending) {
    TransferMonitor::Reset(isSending);
    startTick_ = platform::TickCount();
    // Backdating by one interval makes the first Update after Reset draw at once: started at tick
    // 1000, the last draw reads 800, a difference of 200.
    lastDrawTick_ = startTick_ - kDrawIntervalMs;
}

uint32_t ConsoleMonitor::ElapsedMs() const {
    return static_cast<uint32_t>(platform::TickDifference(startTick_, platform::TickCount()));
}

int ConsoleMonitor::Update(int currentStatus) {
    const uint32_t now = platform::TickCount();
    if (progress_ && static_cast<uint32_t>(platform::TickDifference(lastDrawTick_, now)) >= kDrawIntervalMs) {
        lastDrawTick_ = now;
        DrawProgress();
    }
    return currentStatus;
}

int ConsoleMonitor::ShowMessage(const char* text) {
    if (log_) {
        ClearProgress();
        std::fprintf(out_, "%s\n", text);
        std::fflush(out_);
    }
    return 0;
}

int ConsoleMonitor::UserAbort() { return abortRequested ? XFER_USER_ABORT : 0; }

void ConsoleMonitor::DrawProgress() {
    const double seconds = ElapsedMs() / 1000.0;
    const double rate = seconds > 0 ? byteCount / 1024.0 / seconds : 0;
    std::fprintf(out_, "\r%s %s: %u", sending ? "Sending" : "Receiving", fileName, byteCount);
    // The percentage is computed in 64 bits because 50,000,000 bytes times 100 would overflow 32
    // bits.
    if (sending && fileSize > 0) {
        std::fprintf(out_, " of %u bytes (%u%%)", fileSize,
                     static_cast<unsigned>(uint64_t{byteCount} * 100 / fileSize));
    } else {
        std::fprintf(out_, " bytes");
    }
    // The escape sequence erases whatever a longer earlier line left to the right.
    std::fprintf(out_, ", %s, %.1f KiB/s, %d errors\033[K", checkNames[checkKind], rate, errorCount);
    std::fflush(out_);
    lineShown_ = true;
}

void ConsoleMonitor::ClearProgress() {
    if (lineShown_) {
        std::fprintf(out_, "\r\033[K");
        lineShown_ = false;
    }
}

void ConsoleMonitor::EndProgress() {
    if (progress_) {
        DrawProgress();
        std::fprintf(out_, "\n");
        std::fflush(out_);
        lineShown_ = false;
    }
}
