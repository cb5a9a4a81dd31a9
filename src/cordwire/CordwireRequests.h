#pragma once

// Book-keeping of requests that wait for the hub's answer, and how answers are read.

#include "cordwire/CordwireTypes.h"
#include "platform/Clock.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

// Runs fn on context's thread later; dropped when context is gone.
void postCallback(const QPointer<QObject>& context, std::function<void()> fn);

// Requests waiting for an answer, keyed by request id, each with its local time-out timer
// (none for a state-get).
class CordwirePendingReplies {
public:
    using ReplyCallback = std::function<void(const CordwireMessage&)>;

    void add(const QString& id, ReplyCallback reply, ClockTimerHandle timer = nullptr);
    // Removes the request and cancels its timer; empty for an unknown, late or duplicate answer.
    std::optional<ReplyCallback> take(const QString& id);
    // Removes every request and cancels every timer (the connection is gone).
    std::vector<ReplyCallback> takeAll();
    size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<QString, ReplyCallback> replies_;
    std::map<QString, ClockTimerHandle> timers_;
};

// Delivers one value, once: whichever of answer, time-out and connection loss comes first wins.
template <typename T> class OneShot {
public:
    OneShot(std::function<void(const T&)> handler, QPointer<QObject> context)
        : handler_(std::move(handler)), context_(std::move(context)) {}

    void fire(T value) {
        {
            std::lock_guard lock(mutex_);
            if (fired_) {
                return;
            }
            fired_ = true;
        }
        postCallback(context_, [handler = handler_, value = std::move(value)] { handler(value); });
    }

private:
    std::function<void(const T&)> handler_;
    QPointer<QObject> context_;
    std::mutex mutex_;
    bool fired_ = false;
};

CordwireError notConnectedError();
CordwireError queryTimeoutError(int64_t localTimeoutMs);
CordwireError pingTimeoutError(int64_t timeoutMs);

// The answer made locally for every waiting request when the connection ends.
CordwireMessage connectionLostAnswer(const QString& reason);

StateGetResult stateGetResultFromAnswer(const CordwireMessage& answer);
CordwireQueryResult queryResultFromAnswer(const CordwireMessage& answer);
CordwirePingResult pingResultFromAnswer(const CordwireMessage& answer);
