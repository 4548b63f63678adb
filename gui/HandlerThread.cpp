#include "gui/HandlerThread.h"

#include <QEventLoop>
#include <QMetaObject>

#include "platform/Clock.h"

namespace gui {

HandlerThread::HandlerThread() : worker_(new QObject) {
    thread_.setObjectName(QStringLiteral("window handlers"));
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

HandlerThread::~HandlerThread() {
    thread_.quit();
    thread_.wait();
}

bool HandlerThread::Run(const std::function<void()>& handler) {
    if (busy_) return false;
    busy_ = true;
    QEventLoop loop;
    QMetaObject::invokeMethod(worker_, [&handler, &loop] {
        {
            // Handlers wait on the clock; under a simulated clock this thread
            // must take part in moving time while it runs one.
            platform::ClockParticipant participant;
            handler();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    busy_ = false;
    return true;
}

}  // namespace gui
