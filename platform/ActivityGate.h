// The rule of SerialDevice::WaitForActivity, written once for every device:
// a wait returns at once when input was taken or arrived since the previous
// wait (a caller that is consuming input is not kept waiting); otherwise it
// waits for input, or, while input lies unread, only for the device to go
// (a caller that leaves input unread is not woken over and over by it).
// The gate keeps what the previous wait saw; the device asks it before
// waiting, waits as it says, and tells it what it found. Not thread-safe:
// the device calls it under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class ActivityGate {
public:
    enum class Wait {
        kNone,       // something new: return at once, as activity
        kForInput,   // nothing waits unread: wait for the next byte
        kForHangUp,  // input waits unread: wait only for the device to go
    };

    // A read handed out `count` bytes; 0 when it found nothing to hand out.
    void NoteRead(size_t count) {
        handedOut_ += count;
        foundDry_ = count == 0;
    }

    // Before a wait. `held` counts the unread input the device holds itself
    // (cheap to know); `more()` the unread input beneath it (a system call),
    // asked only when the answer can matter.
    template <typename Count>
    Wait Before(uint32_t held, Count more) {
        const bool dry = foundDry_;
        foundDry_ = false;
        // Input handed out since the last wait: the caller goes on at once,
        // unless a read has since found nothing (then it waits for more).
        if (handedOut_ != handedOutAtWait_) {
            handedOutAtWait_ = handedOut_;
            lastUnread_ = held;
            if (!dry) {
                return Wait::kNone;
            }
        }
        // The last read found nothing: whatever waits now came after it.
        if (dry) {
            lastUnread_ = 0;
        }
        // Input left unread last time or now: taken, or more of it, is news.
        uint32_t unread = held;
        if (lastUnread_ != 0 || held != 0) {
            unread += more();
            if (unread != lastUnread_) {
                lastUnread_ = unread;
                return Wait::kNone;
            }
        }
        return unread == 0 ? Wait::kForInput : Wait::kForHangUp;
    }

    // After a wait that found `unread` bytes waiting.
    void After(uint32_t unread) { lastUnread_ = unread; }

private:
    uint64_t handedOut_ = 0;        // bytes reads have handed out so far
    uint64_t handedOutAtWait_ = 0;  // handedOut_ at the last wait
    bool foundDry_ = false;         // the last read before this wait found nothing to hand out
    uint32_t lastUnread_ = 0;       // unread input at the last wait
};

}  // namespace platform
