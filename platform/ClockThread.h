// A thread that takes part in the clock in use (a ClockParticipant) from
// before its starter goes on until its body returns, so that a simulated
// clock cannot move time past it while it starts; and a join that lets time
// move until the thread has ended, since a thread that waits on a simulated
// clock ends only when time moves.
//
//   platform::ClockThread worker([this] { Serve(); });
//   ... stopRequested_ = true;
//   worker.Join();
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

class ClockThread {
public:
    // No thread.
    ClockThread() = default;
    // Starts `body` on a new thread and returns once that thread takes part
    // in the clock.
    explicit ClockThread(std::function<void()> body);
    // Joins.
    ~ClockThread();
    ClockThread(ClockThread&& other) noexcept = default;
    ClockThread& operator=(ClockThread&& other) noexcept;
    ClockThread(const ClockThread&) = delete;
    ClockThread& operator=(const ClockThread&) = delete;

    // True from the start until Join.
    bool Joinable() const { return thread_.joinable(); }
    // True once the body has returned.
    bool Ended() const;

    // Waits for the body to return, taking part in the clock meanwhile, and
    // joins the thread. Not from the thread itself.
    void Join();

private:
    // What the thread and its joiner share; it outlives a moved handle.
    struct State {
        mutable std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace platform
