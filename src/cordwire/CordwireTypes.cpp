/*
 * Gives the text forms of the client's value types: error codes, disconnect reasons and connection
 * states. rawValue and codeFromRawValue are inverses over the five error codes.
 */
#include "cordwire/CordwireTypes.h"

CordwireMessage::CordwireMessage(QString type, QString from, std::optional<QJsonValue> to,
                                 std::optional<QString> topic, std::optional<QString> id,
                                 std::optional<QString> ref, QJsonObject payload)
    : type(std::move(type)), from(std::move(from)), to(std::move(to)), topic(std::move(topic)),
      id(std::move(id)), ref(std::move(ref)), payload(std::move(payload)) {}

QString CordwireError::description() const {
    // A timeout with hub word late and message x reads CordwireError(timeout, hub=late: x).
    QString text = "CordwireError(" + rawValue(code);
    if (hubErrorCode) {
        text += ", hub=" + *hubErrorCode;
    }
    return text + ": " + message + ")";
}

QString CordwireError::rawValue(Code code) {
    switch (code) {
    case Code::notConnected:
        return "notConnected";
    case Code::timeout:
        return "timeout";
    case Code::hubError:
        return "hubError";
    case Code::wireError:
        return "wireError";
    case Code::malformedReply:
        return "malformedReply";
    }
    // Reached only for a value outside the enum, such as one made by a cast; it gives an empty
    // string.
    return {};
}

std::optional<CordwireError::Code> CordwireError::codeFromRawValue(const QString& raw) {
    // Tries each code in turn with a case-sensitive match; an unknown or empty text gives nullopt.
    for (Code code : {Code::notConnected, Code::timeout, Code::hubError, Code::wireError,
                      Code::malformedReply}) {
        if (rawValue(code) == raw) {
            return code;
        }
    }
    return std::nullopt;
}

QString rawValue(DisconnectReason reason) {
    switch (reason) {
    case DisconnectReason::clean:
        return "clean";
    case DisconnectReason::abrupt:
        return "abrupt";
    case DisconnectReason::unknown:
        return "unknown";
    }
    return {};
}

namespace {

QString dateText(const QDateTime& at) {
    // Converted to UTC with milliseconds, so the same instant prints the same text whatever its
    // time zone.
    return at.toUTC().toString(Qt::ISODateWithMs);
}

QString quoted(const QString& text) {
    return '"' + text + '"';
}

} // namespace

QString CordwireState::toString() const {
    struct Visitor {
        QString operator()(const Disconnected&) const { return "disconnected"; }
        QString operator()(const AwaitingAnnounce&) const { return "awaitingAnnounce"; }
        QString operator()(const Connecting& s) const {
            return QString("connecting(attempt: %1)").arg(s.attempt);
        }
        QString operator()(const Connected& s) const {
            return "connected(sessionId: " + quoted(s.sessionId) + ", since: " + dateText(s.since) +
                   ")";
        }
        QString operator()(const Reconnecting& s) const {
            return "reconnecting(nextAttemptAt: " + dateText(s.nextAttemptAt) +
                   QString(", attempt: %1)").arg(s.attempt);
        }
        QString operator()(const Failed& s) const {
            return "failed(reason: " + quoted(s.reason) + ")";
        }
    };
    // std::visit picks the Visitor overload for the case held; Visitor must cover all six cases to
    // compile.
    return std::visit(Visitor{}, value);
}

const QJsonValue* StateGetResult::found() const {
    // Points into this result's own variant, so it stays valid only while the result lives
    // unchanged; null for NotFound or an error.
    const Found* f = std::get_if<Found>(&value);
    return f ? &f->value : nullptr;
}
