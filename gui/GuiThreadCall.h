// Runs a function on the thread that owns a Qt object and waits for its
// result: how the update logic's threads (the handler thread, the download
// thread) reach the window, whose widgets may only be touched by the GUI
// thread.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <optional>
#include <type_traits>
#include <utility>

namespace gui {

// Calls `fn` on the thread of `context` and returns its result. On that thread
// already, calls it directly (a blocking queued call to oneself would never
// return). `context` must live, and its thread must process events, until the
// call returns.
template <typename Fn>
auto CallOnThreadOf(QObject* context, Fn&& fn) -> std::invoke_result_t<Fn&> {
    using Result = std::invoke_result_t<Fn&>;
    if (QThread::currentThread() == context->thread()) return fn();
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(context, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
    } else {
        std::optional<Result> result;
        QMetaObject::invokeMethod(context, [&fn, &result] { result.emplace(fn()); }, Qt::BlockingQueuedConnection);
        return std::move(*result);
    }
}

}  // namespace gui
