/*
 * Runs posted functions one at a time on a dedicated QThread by queueing them as calls on a
 * context object that lives on that thread.
 */
#include "platform/SerialQueue.h"

#include <QThread>
#include <QTimer>

SerialQueue::SerialQueue(const QString& label) : label_(label) {
    thread_ = new QThread;
    thread_->setObjectName(label);
    context_ = new QObject;
    context_->moveToThread(thread_);
    thread_->start();
}

SerialQueue::~SerialQueue() {
    QObject* context = context_;
    // Run synchronously so that the context and its children are deleted on their own thread,
    // after everything queued before.
    sync([context] { delete context; });
    context_ = nullptr;
    thread_->quit();
    thread_->wait();
    delete thread_;
}

void SerialQueue::async(std::function<void()> fn) {
    QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
}

void SerialQueue::asyncAfter(int ms, std::function<void()> fn) {
    QObject* context = context_;
    async([context, ms, fn = std::move(fn)]() mutable {
        // The timer is started on the queue's thread with the context as its receiver, so it is
        // dropped if the context goes first.
        QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(fn));
    });
}

void SerialQueue::sync(const std::function<void()>& fn) {
    // A blocking queued call from the queue's own thread would deadlock.
    if (isCurrent()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(context_, fn, Qt::BlockingQueuedConnection);
}

bool SerialQueue::isCurrent() const {
    return QThread::currentThread() == thread_;
}
