/*
 * Tracks requests that wait for an answer and turns answers into results. CordwirePendingReplies
 * keeps reply callbacks and their timers in two maps under one mutex. take and takeAll move
 * entries out under the lock and cancel timers after releasing it. The FromAnswer functions read
 * the payload: an "error" string from the hub becomes a CordwireError, and anything else is a
 * success.
 */
#include "cordwire/CordwireRequests.h"

void postCallback(const QPointer<QObject>& context, std::function<void()> fn) {
    // QPointer gives null once the object is deleted. Otherwise the queued connection runs fn
    // later, in the event loop of target's thread.
    if (QObject* target = context.data()) {
        QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
    }
}

void CordwirePendingReplies::add(const QString& id, ReplyCallback reply, ClockTimerHandle timer) {
    std::lock_guard lock(mutex_);
    // A second add with the same id replaces the earlier callback. The earlier timer stays when
    // the new one is null.
    replies_[id] = std::move(reply);
    if (timer) {
        timers_[id] = std::move(timer);
    }
}

std::optional<CordwirePendingReplies::ReplyCallback>
CordwirePendingReplies::take(const QString& id) {
    std::optional<ReplyCallback> reply;
    ClockTimerHandle timer;
    {
        std::lock_guard lock(mutex_);
        if (auto it = replies_.find(id); it != replies_.end()) {
            reply = std::move(it->second);
            replies_.erase(it);
        }
        if (auto it = timers_.find(id); it != timers_.end()) {
            timer = std::move(it->second);
            timers_.erase(it);
        }
    }
    // The timer is cancelled after the lock is released, so whatever cancel does runs without
    // mutex_ held.
    if (timer) {
        timer->cancel();
    }
    return reply;
}

std::vector<CordwirePendingReplies::ReplyCallback> CordwirePendingReplies::takeAll() {
    std::map<QString, ReplyCallback> replies;
    std::map<QString, ClockTimerHandle> timers;
    {
        std::lock_guard lock(mutex_);
        replies.swap(replies_);
        timers.swap(timers_);
    }
    for (auto& [id, timer] : timers) {
        timer->cancel();
    }
    // The callbacks come out in id order, since std::map sorts by key.
    std::vector<ReplyCallback> result;
    result.reserve(replies.size());
    for (auto& [id, reply] : replies) {
        result.push_back(std::move(reply));
    }
    return result;
}

size_t CordwirePendingReplies::size() const {
    std::lock_guard lock(mutex_);
    return replies_.size();
}

// The error for a request made while no connection is up; it carries no hub word and no detail.
CordwireError notConnectedError() {
    return {CordwireError::Code::notConnected, std::nullopt, "client not connected", std::nullopt};
}

CordwireError queryTimeoutError(int64_t localTimeoutMs) {
    return {CordwireError::Code::timeout, std::nullopt,
            "query timed out locally after " + QString::number(localTimeoutMs) +
                "ms (no reply from hub or recipient)",
            std::nullopt};
}

CordwireError pingTimeoutError(int64_t timeoutMs) {
    return {CordwireError::Code::timeout, std::nullopt,
            "ping timed out after " + QString::number(timeoutMs) + "ms", std::nullopt};
}

// It comes from kHubName with an "error" word, so queryResultFromAnswer, pingResultFromAnswer and
// stateGetResultFromAnswer all turn it into a hubError.
CordwireMessage connectionLostAnswer(const QString& reason) {
    QJsonObject payload;
    payload.insert("error", "connection_lost");
    payload.insert("detail", reason);
    return CordwireMessage("reply", kHubName, std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, payload);
}

namespace {

std::optional<QString> errorWord(const QJsonObject& payload) {
    const QJsonValue error = payload.value("error");
    if (error.isString()) {
        return error.toString();
    }
    return std::nullopt;
}

QString quoted(const QString& text) {
    return '"' + text + '"';
}

} // namespace

StateGetResult stateGetResultFromAnswer(const CordwireMessage& answer) {
    const QJsonObject& payload = answer.payload;
    // An "error" string wins over every other field and is checked before "exists".
    if (const auto word = errorWord(payload)) {
        return {CordwireError{CordwireError::Code::hubError, word,
                              "hub returned error " + quoted(*word) + " for state-get", payload}};
    }
    const QJsonValue exists = payload.value("exists");
    if (!exists.isBool()) {
        return {CordwireError{CordwireError::Code::malformedReply, std::nullopt,
                              "state-get reply missing 'exists' field", payload}};
    }
    if (exists.toBool()) {
        const QJsonValue value = payload.value("value");
        // exists true with no "value" key gives Found with null, the same as a stored null.
        return {StateGetResult::Found{value.isUndefined() ? QJsonValue(QJsonValue::Null) : value}};
    }
    return {StateGetResult::NotFound{}};
}

CordwireQueryResult queryResultFromAnswer(const CordwireMessage& answer) {
    if (answer.from == kHubName) {
        if (const auto word = errorWord(answer.payload)) {
            // Only the word "timeout" maps to Code::timeout; any other word, such as
            // "connection_lost", gives hubError.
            const auto code =
                *word == "timeout" ? CordwireError::Code::timeout : CordwireError::Code::hubError;
            return CordwireError{code, word, "hub error reply: " + quoted(*word), answer.payload};
        }
    }
    // An answer from the recipient is a success, whatever its payload holds.
    return answer;
}

// Works like queryResultFromAnswer, but the code is always hubError and no detail is kept; any
// other answer counts as answered.
CordwirePingResult pingResultFromAnswer(const CordwireMessage& answer) {
    if (answer.from == kHubName) {
        if (const auto word = errorWord(answer.payload)) {
            return {CordwireError{CordwireError::Code::hubError, word,
                                  "ping hub error: " + quoted(*word), std::nullopt}};
        }
    }
    return {};
}
