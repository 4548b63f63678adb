/*
 * Feeds the transfer's block count into the shared state and the 50-step bar, and passes the
 * user's abort request back to the transfer.
 */
#include "update/ProgressMonitor.h"

#include "comm/Status.h"

namespace {

constexpr int32_t kMaxProgressSteps = 49;

}  // namespace

int ProgressMonitor::Update(int currentStatus) {
    int32_t done = blockNumber;
    state_.blocksDone = done;
    state_.startClicks = 0;
    // In 64 bits, so that the largest file size does not wrap to a small count.
    int32_t total = static_cast<int32_t>((static_cast<uint64_t>(state_.updateFileSize) + 1023) / 1024);
    state_.totalBlocks = total;
    if (done >= total && state_.transferFinished) return currentStatus;
    if (total <= 0) return currentStatus;
    // Adds at most one step per report, up to 49 steps. For example, with 200 blocks, block 8
    // gives a share of 2 but adds only one step; later reports catch up.
    int64_t share = static_cast<int64_t>(done) * 50 / total;
    int32_t steps = state_.progressSteps;
    if (share > steps && steps < kMaxProgressSteps) {
        window_.StepProgress();
        state_.progressSteps = steps + 1;
    }
    return currentStatus;
}

int ProgressMonitor::UserAbort() { return state_.abortRequested ? XFER_USER_ABORT : 0; }
