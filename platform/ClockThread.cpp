/*
 * Runs a body on a std::thread that joins the clock before the constructor returns, and marks the
 * shared State done only after that participant has left. Join takes part in the clock and idles
 * until it sees that flag, then joins the thread.
 */
#include "platform/ClockThread.h"

#include <chrono>
#include <cstdint>
#include <future>

#include "platform/Clock.h"

namespace platform {

ClockThread::ClockThread(std::function<void()> body) : state_(std::make_shared<State>()) {
    std::promise<void> joined;
    std::future<void> ready = joined.get_future();
    // `joined` is captured by reference: the constructor waits on ready and so does not destroy it
    // before set_value has run, and the thread no longer touches it after that.
    thread_ = std::thread([state = state_, body = std::move(body), &joined] {
        {
            ClockParticipant participant;
            joined.set_value();
            body();
        }
        // The inner block ends first, so by the time Join sees done, this thread no longer holds a
        // simulated clock still.
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->ended.notify_all();
    });
    ready.wait();
}

ClockThread::~ClockThread() { Join(); }

ClockThread& ClockThread::operator=(ClockThread&& other) noexcept {
    if (this != &other) {
        Join();
        state_ = std::move(other.state_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

bool ClockThread::Ended() const {
    if (!state_) {
        return true;
    }
    std::lock_guard lock(state_->mutex);
    return state_->done;
}

void ClockThread::Join() {
    if (!thread_.joinable()) {
        return;
    }
    {
        // The body may be pausing on a simulated clock, which moves only
        // while this thread pauses too.
        ClockParticipant participant;
        while (!Ended()) {
            // Each wake waits on the condition variable for at most bound ms and reports done;
            // under the system clock a single call sleeps until the body ends.
            Idle(UINT32_MAX, [this](uint32_t bound) {
                std::unique_lock lock(state_->mutex);
                return state_->ended.wait_for(lock, std::chrono::milliseconds(bound), [this] { return state_->done; });
            });
        }
    }
    thread_.join();
}

}  // namespace platform
