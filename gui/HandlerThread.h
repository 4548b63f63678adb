// The thread on which the window's handlers run. The update logic's handlers
// block for seconds at a time (the connection dialogue, the preparation of a
// download); run on the GUI thread they would freeze the window until the
// desktop offers to kill it. Here each handler runs on this thread while the
// GUI thread waits in an event loop that keeps painting and answering the
// desktop but holds user input back until the handler is done, as a busy
// window does.
#pragma once

#include <QObject>
#include <QThread>

#include <functional>

namespace gui {

class HandlerThread {
public:
    HandlerThread();
    // Stops the thread; no handler may be running.
    ~HandlerThread();
    HandlerThread(const HandlerThread&) = delete;
    HandlerThread& operator=(const HandlerThread&) = delete;

    // Runs `handler` on the handler thread and returns when it has finished,
    // processing the GUI thread's events meanwhile (user input excepted).
    // Call on the GUI thread. Returns false without running `handler` while
    // another handler is still running (a call that arrives through a nested
    // event loop, for instance while a handler's message box is open).
    bool Run(const std::function<void()>& handler);

    // True while a handler runs.
    bool Busy() const { return busy_; }

    // True when called on the handler thread.
    bool IsCurrent() const { return QThread::currentThread() == &thread_; }

private:
    QThread thread_;
    QObject* worker_;  // lives on thread_, deleted with it
    bool busy_ = false;
};

}  // namespace gui
