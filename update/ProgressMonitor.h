// The transfer monitor of a download: steps the window's progress bar from
// the block number and answers the transfer's abort polls with the
// operator's decision. It keeps no data of its own; it works on UpdateState.
#pragma once

#include "update/UpdateState.h"
#include "update/UpdateWindow.h"
#include "xfer/TransferMonitor.h"

class ProgressMonitor final : public TransferMonitor {
public:
    // `state` and `window` must outlive the monitor.
    ProgressMonitor(UpdateState& state, UpdateWindow& window) : state_(state), window_(window) {}

    // Called at every abort poll: notes the block number, clears the Start
    // click guard and steps the bar (+2) when half the share of blocks done
    // has passed the steps so far; at most one step per call and at most 49
    // per download. Returns `currentStatus`.
    int Update(int currentStatus) override;

    // XFER_USER_ABORT once the operator confirmed an abort, else 0.
    int UserAbort() override;

private:
    UpdateState& state_;
    UpdateWindow& window_;
};
