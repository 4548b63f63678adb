// The transmit queue of a device over a descriptor (a tty, or descriptors
// another program handed over), with the one thread that drains it: writes
// never wait, take what fits, and reach the line in the background as it
// accepts them, also while nobody calls into the device. While nothing is
// queued, bytes may go straight to the line and only what it refuses is
// queued; single bytes written one after another are queued instead, so
// that the thread sends them in batches rather than one system call each.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class TransmitQueue {
public:
    // What holds transmission back for now.
    enum class Hold {
        kNone,
        kQueue,  // queued bytes wait, bytes sent ahead still go (DSR flow control)
        kAll,    // everything waits (a break is on the line)
    };

    // The line the queue drains into.
    class Line {
    public:
        virtual ~Line() = default;
        // Hands bytes to the system without waiting: the count it took (0
        // when it takes none now), or -errno when the line failed.
        virtual ssize_t Put(const uint8_t* data, size_t length) = 0;
        // The descriptor that reports room for more (POLLOUT) and a hang-up.
        virtual int Fd() const = 0;
        // What holds transmission back now. Called by the thread without the
        // queue's lock; a hold on the queue only is looked at again every
        // few milliseconds, the end of a break is told through Nudge.
        virtual Hold Holding() = 0;
    };

    // Starts the thread; `line` must outlive the queue.
    TransmitQueue(Line& line, size_t capacity);
    // Stops the thread; what is still queued is dropped.
    ~TransmitQueue();
    TransmitQueue(const TransmitQueue&) = delete;
    TransmitQueue& operator=(const TransmitQueue&) = delete;

    // Takes up to `length` bytes, as many as fit in the capacity less what
    // is queued and less `below` (bytes the system still holds beneath the
    // queue). With `direct`, and nothing queued, they go straight to the
    // line and only what it refuses is queued. Returns the count taken.
    size_t Add(const uint8_t* data, size_t length, size_t below, bool direct);
    // Sends `byte` ahead of everything queued: at once when `direct` and the
    // line takes it, else first in line for the thread.
    void AddUrgent(uint8_t byte, bool direct);
    // Reads and waits on the device call this: bytes written after it are
    // no longer a stream of single bytes.
    void Paused();
    // Drops what is queued (a chunk the thread is writing still goes).
    void Purge();
    // Bytes queued, urgent ones and those the thread is writing included.
    size_t Count() const;
    void SetCapacity(size_t capacity);
    // Wakes the thread to look at the holds again.
    void Nudge();
    // True when the queue ran empty since the last call.
    bool TakeEmptied();
    // The errno with which the line failed, 0 while it has not; the queue
    // is empty from then on and takes nothing more.
    int Failure() const;
    // Waits until the queue is empty or the line failed, at most `limit`.
    void WaitUntilEmpty(std::chrono::milliseconds limit);

private:
    void Drain();
    // With the lock held.
    size_t CountLocked() const { return queue_.size() + urgent_.size(); }
    void Fail(int error);
    void Wake();

    Line& line_;
    int wake_ = -1;

    mutable std::mutex mutex_;
    std::condition_variable drained_;  // the queue ran empty, or the line failed
    std::deque<uint8_t> queue_;
    std::string urgent_;         // bytes sent ahead that the line did not take at once
    size_t capacity_;
    uint64_t purges_ = 0;        // purges so far: a chunk written across one is not taken off again
    bool stream_ = false;        // a write since the last Paused
    bool emptied_ = false;
    bool sleeping_ = false;      // the thread waits in poll for a wake-up
    bool stop_ = false;
    int failure_ = 0;
    std::thread thread_;
};

}  // namespace platform
