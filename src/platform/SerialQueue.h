#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QThread;

// One worker thread with its own event loop; blocks posted to it run one after another in
// order. Objects the queue owns (sockets, timers) are created on it and live on it.
class SerialQueue {
public:
    explicit SerialQueue(const QString& label);
    ~SerialQueue(); // runs what is queued, deletes the context's children on the thread, joins

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> fn);
    void asyncAfter(int ms, std::function<void()> fn);
    // Runs fn on the queue and waits for it; runs it at once when already on the queue.
    void sync(const std::function<void()>& fn);
    bool isCurrent() const;

    // Parent for objects owned by the queue; it lives on the queue's thread.
    QObject* context() const { return context_; }
    const QString& label() const { return label_; }

private:
    QString label_;
    QThread* thread_ = nullptr;
    QObject* context_ = nullptr;
};
