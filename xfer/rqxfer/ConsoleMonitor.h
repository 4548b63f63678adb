// The monitor of rqxfer: the protocol log on standard error when asked for,
// a progress line when standard error is a terminal, and Ctrl-C (SIGINT) or
// SIGTERM as the operator's abort, which the transfer then tells the far end.
#pragma once

#include <cstdint>
#include <cstdio>

#include "xfer/TransferMonitor.h"

class ConsoleMonitor : public TransferMonitor {
public:
    // `log`: print every protocol message; `progress`: keep a progress line
    // up to date. Both go to `out` (standard error in rqxfer).
    ConsoleMonitor(std::FILE* out, bool log, bool progress);

    void Reset(int isSending) override;
    int Update(int currentStatus) override;
    int ShowMessage(const char* text) override;
    int UserAbort() override;

    // Draws the progress line a last time and ends it.
    void EndProgress();

    // Milliseconds since the last Reset.
    uint32_t ElapsedMs() const;

    // Makes SIGINT and SIGTERM request an abort instead of ending the process.
    static void CatchAbortSignals();

private:
    void DrawProgress();
    void ClearProgress();

    std::FILE* out_;
    bool log_;
    bool progress_;
    bool lineShown_ = false;
    uint32_t startTick_ = 0;
    uint32_t lastDrawTick_ = 0;
};
