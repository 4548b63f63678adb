/*
 * Waits built on WaitUntil: a fixed-length idle, and a wait for the transmit queue to drain.
 */
#include "comm/Wait.h"

// Idles at least once even for 0 ms, because the deadline is checked only after a turn.
int IdleFor(ComLink& link, uint32_t ms) {
    const platform::Deadline deadline(ms);
    do {
        const int idle = link.IdleUntil(deadline);
        if (idle < 0) {
            return idle;
        }
    } while (!deadline.Expired());
    return kWaitExpired;
}

// `queued` starts at -1, so the first nonempty count always restarts the stall deadline; later
// restarts happen only when the count changes. A status failure ends the wait and is returned in
// place of WaitUntil's result.
int WaitUntilSent(ComLink& link, uint32_t stallMs) {
    int status = SUCCESS;
    int queued = -1;
    platform::Deadline stall(stallMs);
    const int end = WaitUntil(
        link, stall,
        [&] {
            QueueStatus queue;
            status = link.GetQueueStatus(queue, QUEUE_TRANSMIT);
            if (status < 0 || queue.txCount == 0) {
                return true;
            }
            if (queue.txCount != queued) {
                queued = queue.txCount;
                stall = platform::Deadline(stallMs);
            }
            return false;
        },
        kQueueLookMs);
    return status < 0 ? status : end;
}
