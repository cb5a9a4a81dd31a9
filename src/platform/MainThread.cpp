/*
 * Both postToMain overloads queue fn with a queued invocation on an object, so it runs on the
 * event loop of that object's thread. isMainThread is false before a QCoreApplication exists.
 */
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QThread>

void postToMain(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

void postToMain(QObject* context, std::function<void()> fn) {
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

bool isMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
