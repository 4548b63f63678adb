// The waits of the library, written once. A wait asks its condition, and
// between two asks gives the processor away through the link's IdleUntil:
// under the system clock the thread sleeps in the kernel until the link has
// something new (input arrived, input was taken, the device failed) or the
// turn ends; under a simulated clock time moves on a millisecond per turn,
// unless the caller is busy with input that came.
//
// How to wait for something on a link:
//
//   int c = LINK_TIMEOUT;
//   const int end = WaitUntil(link, platform::Deadline(ms), [&] {
//       c = link.ReadChar();
//       return c >= 0;
//   });
//   if (end < 0) return end;          // the link failed: Idle's code
//   if (end == kWaitExpired) ...;     // the deadline passed first
//
// The link wakes a wait only for its input. A condition that changes
// without the link telling (room in the transmit queue, a flag another
// thread sets, a monitor's abort poll) is seen only when a turn ends: give
// such a wait a turn of the latency it can bear (kQueueLookMs for the
// transmit queue). The deadline is read anew before every turn, so a
// condition may move it (a wait for a quiet line restarts it on every byte).
#pragma once

#include <algorithm>
#include <cstdint>

#include "comm/ComLink.h"
#include "platform/Deadline.h"

// What WaitUntil and the waits on it return besides a link's negative code.
constexpr int kWaitExpired = 0;
constexpr int kWaitMet = 1;

// How often a wait for the transmit queue looks again: the queue drains, and
// makes room, without telling anybody.
constexpr uint32_t kQueueLookMs = 4;

// Asks `met` until it returns true; between asks idles through the link for
// at most `turnMs` and at most until `deadline`. `met` is asked first, so a
// condition that holds already costs no wait, and asked again after every
// turn before the deadline is checked. Returns kWaitMet, kWaitExpired, or
// the negative result of IdleUntil that ended the wait.
template <typename Condition>
int WaitUntil(ComLink& link, const platform::Deadline& deadline, Condition met, uint32_t turnMs = UINT32_MAX) {
    for (;;) {
        if (met()) {
            return kWaitMet;
        }
        if (deadline.Expired()) {
            return kWaitExpired;
        }
        const int idle = link.IdleUntil(platform::Deadline(std::min(deadline.Remaining(), turnMs)));
        if (idle < 0) {
            return idle;
        }
    }
}

// Lets `ms` milliseconds pass, idling through the link at least once.
// Returns kWaitExpired (0), or the negative Idle result that ended it.
int IdleFor(ComLink& link, uint32_t ms);

// Waits until the link's transmit queue is empty, for as long as it keeps
// draining: gives up once it has not gone down for `stallMs`. Returns
// kWaitMet, kWaitExpired, or a negative code of the link.
int WaitUntilSent(ComLink& link, uint32_t stallMs);
