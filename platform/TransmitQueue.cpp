/*
 * A byte queue in front of a non-blocking line, drained by its own thread. Add and AddUrgent may
 * write straight to the line when nothing waits; otherwise they append under the mutex and wake
 * the thread through an eventfd. Drain sends urgent bytes first, writes without holding the lock,
 * and polls when it cannot progress. The first write error latches in failure_ and empties both
 * queues.
 */
#include "platform/TransmitQueue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace platform {
namespace {

// Bytes the thread hands to the line per write.
constexpr size_t kChunkSize = 4096;
// How often a hold on the queue alone is looked at again: the line that
// lifts it (DSR) tells nobody.
constexpr int kHoldLookMs = 10;

}  // namespace

TransmitQueue::TransmitQueue(Line& line, size_t capacity) : line_(line), capacity_(capacity) {
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { Drain(); });
}

TransmitQueue::~TransmitQueue() {
    {
        // stop_ is set under the lock before the eventfd is signalled, so a Drain sleeping in poll
        // wakes and sees it.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    Wake();
    thread_.join();
    close(wake_);
}

size_t TransmitQueue::Add(const uint8_t* data, size_t length, size_t below, bool direct) {
    std::lock_guard lock(mutex_);
    if (failure_ != 0) {
        return 0;
    }
    // `below` counts extra bytes against the capacity: with capacity 100, 30 queued and below 50,
    // at most 20 are accepted.
    const size_t used = CountLocked() + below;
    const size_t accepted = used >= capacity_ ? 0 : std::min(length, capacity_ - used);
    // A one-byte Add straight after another Add, with no Paused in between, is queued instead of
    // written directly, so that bytes sent singly go out in batches.
    const bool stream = length == 1 && stream_;
    stream_ = true;
    size_t written = 0;
    // A direct write needs an empty queue, or the new bytes would overtake those already queued.
    if (accepted != 0 && CountLocked() == 0 && direct && !stream) {
        const ssize_t n = line_.Put(data, accepted);
        if (n < 0) {
            Fail(static_cast<int>(-n));
            return 0;
        }
        written = static_cast<size_t>(n);
    }
    queue_.insert(queue_.end(), data + written, data + accepted);
    if (written != 0 && CountLocked() == 0) {
        emptied_ = true;
    }
    // A thread that is busy finds the bytes on its next turn; one that
    // sleeps is woken. Bytes written one at a time while the line is full
    // thus go out in batches.
    if (!queue_.empty() && sleeping_) {
        Wake();
    }
    return accepted;
}

void TransmitQueue::AddUrgent(uint8_t byte, bool direct) {
    std::lock_guard lock(mutex_);
    if (failure_ != 0) {
        return;
    }
    if (direct) {
        const ssize_t n = line_.Put(&byte, 1);
        if (n == 1) {
            return;
        }
        if (n < 0) {
            Fail(static_cast<int>(-n));
            return;
        }
    }
    // A byte the line did not take waits in urgent_, which Drain sends ahead of the queue.
    urgent_.push_back(static_cast<char>(byte));
    Wake();
}

void TransmitQueue::Paused() {
    std::lock_guard lock(mutex_);
    stream_ = false;
}

void TransmitQueue::Purge() {
    std::lock_guard lock(mutex_);
    queue_.clear();
    urgent_.clear();
    ++purges_;
}

size_t TransmitQueue::Count() const {
    std::lock_guard lock(mutex_);
    return CountLocked();
}

void TransmitQueue::SetCapacity(size_t capacity) {
    std::lock_guard lock(mutex_);
    capacity_ = capacity;
    // Shrinking drops bytes from the end, newest first.
    while (queue_.size() > capacity_) {
        queue_.pop_back();
    }
}

void TransmitQueue::Nudge() { Wake(); }

bool TransmitQueue::TakeEmptied() {
    std::lock_guard lock(mutex_);
    return std::exchange(emptied_, false);
}

int TransmitQueue::Failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void TransmitQueue::WaitUntilEmpty(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    drained_.wait_for(lock, limit, [this] { return failure_ != 0 || CountLocked() == 0; });
}

void TransmitQueue::Fail(int error) {
    failure_ = error;
    queue_.clear();
    urgent_.clear();
    drained_.notify_all();
}

void TransmitQueue::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = write(wake_, &one, sizeof one);
}

void TransmitQueue::Drain() {
    uint8_t chunk[kChunkSize];
    std::unique_lock lock(mutex_);
    while (!stop_) {
        lock.unlock();
        const Hold hold = line_.Holding();
        lock.lock();
        if (stop_) {
            break;
        }
        bool wantRoom = false;
        // Hold kAll stops even urgent bytes, and any hold stops the ordinary queue. A chunk
        // carries at most 4096 bytes, with urgent bytes taking their share first.
        const size_t urgent = hold == Hold::kAll ? 0 : std::min(urgent_.size(), sizeof chunk);
        const size_t queued = hold != Hold::kNone ? 0 : std::min(queue_.size(), sizeof chunk - urgent);
        if (urgent + queued != 0) {
            // Urgent bytes first. The write runs without the lock, so that
            // writers keep queueing meanwhile; a purge in between leaves the
            // queue alone afterwards.
            std::copy_n(urgent_.begin(), urgent, chunk);
            std::copy_n(queue_.begin(), queued, chunk + urgent);
            const uint64_t purges = purges_;
            lock.unlock();
            const ssize_t n = line_.Put(chunk, urgent + queued);
            lock.lock();
            if (n > 0) {
                // After a purge during the write, the sent bytes are not erased: the queues were
                // already cleared, and new bytes may have arrived since.
                if (purges == purges_) {
                    const size_t fromUrgent = std::min(static_cast<size_t>(n), urgent);
                    urgent_.erase(0, fromUrgent);
                    queue_.erase(queue_.begin(), queue_.begin() + (n - static_cast<ssize_t>(fromUrgent)));
                }
                if (CountLocked() == 0) {
                    emptied_ = true;
                    drained_.notify_all();
                }
                continue;
            }
            if (n < 0) {
                Fail(static_cast<int>(-n));
                continue;
            }
            // Zero bytes taken means the line is full, so the poll below also waits for POLLOUT.
            wantRoom = true;
        }
        // A hold on the queue alone is retried every kHoldLookMs, since no event lifts it.
        // Otherwise the poll waits without limit for the eventfd or for room.
        const bool lookAgain = hold == Hold::kQueue && !queue_.empty();
        sleeping_ = true;
        lock.unlock();
        pollfd watch[2] = {{wake_, POLLIN, 0}, {line_.Fd(), static_cast<short>(wantRoom ? POLLOUT : 0), 0}};
        poll(watch, wantRoom ? 2 : 1, lookAgain ? kHoldLookMs : -1);
        if (watch[0].revents & POLLIN) {
            uint64_t count = 0;
            // Reading the eventfd resets its counter, so the next poll does not return at once.
            [[maybe_unused]] ssize_t ignored = read(wake_, &count, sizeof count);
        }
        lock.lock();
        sleeping_ = false;
        // A hangup or error on the line while waiting for room fails the queue with EIO.
        if (wantRoom && (watch[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            Fail(EIO);
        }
    }
}

}  // namespace platform
