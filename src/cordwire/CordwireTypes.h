#pragma once

// The values the hub client hands to its users: received messages, errors, the connection
// state and the outcomes of requests.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

inline constexpr int64_t kProtocolVersion = 1;
inline constexpr const char* kHubName = "HUB";
inline constexpr int64_t kPublicDefaultQueryTimeoutMs = 5000;
// Largest outgoing envelope, counting its line feed; also the longest incoming line we keep.
inline constexpr int64_t kMaxEnvelopeBytes = 1048576;
// Most bytes left waiting for the hub to read them; a send beyond it ends the session as a
// stuck hub (a hub that stops reading would otherwise make every reply wait in memory).
inline constexpr int64_t kMaxUnsentBytes = 4 * kMaxEnvelopeBytes;
inline constexpr double kInitialReconnectDelaySec = 0.5;
inline constexpr double kMaxReconnectDelaySec = 30.0;
inline constexpr double kReconnectBackoffFactor = 2.0;
inline constexpr int64_t kReceiveChunkBytes = 65536;

// An envelope as handed to subscription handlers and reply handlers.
struct CordwireMessage {
    QString type;
    QString from;
    std::optional<QJsonValue> to; // a string, an array of strings, or whatever the sender put
    std::optional<QString> topic;
    std::optional<QString> id;
    std::optional<QString> ref;
    QJsonObject payload; // empty when the envelope had none

    CordwireMessage() = default;
    CordwireMessage(QString type, QString from, std::optional<QJsonValue> to,
                    std::optional<QString> topic, std::optional<QString> id,
                    std::optional<QString> ref, QJsonObject payload);
};

struct CordwireError {
    enum class Code { notConnected, timeout, hubError, wireError, malformedReply };

    Code code = Code::wireError;
    std::optional<QString> hubErrorCode; // the error word the hub sent
    QString message;
    std::optional<QJsonObject> detail; // payload of the answer that caused the error

    // "CordwireError(<code>[, hub=<word>]: <message>)"
    QString description() const;

    static QString rawValue(Code code);
    static std::optional<Code> codeFromRawValue(const QString& raw);
};

enum class DisconnectReason { clean, abrupt, unknown };
QString rawValue(DisconnectReason reason);

// Where the link stands. Two states are equal when they are the same case with equal values.
struct CordwireState {
    struct Connecting {
        int attempt = 1;
        bool operator==(const Connecting&) const = default;
    };
    struct Connected {
        QString sessionId;
        QDateTime since;
        bool operator==(const Connected&) const = default;
    };
    struct Reconnecting {
        QDateTime nextAttemptAt;
        int attempt = 1;
        bool operator==(const Reconnecting&) const = default;
    };
    struct Failed {
        QString reason;
        bool operator==(const Failed&) const = default;
    };
    struct Disconnected {
        bool operator==(const Disconnected&) const = default;
    };
    struct AwaitingAnnounce {
        bool operator==(const AwaitingAnnounce&) const = default;
    };
    using Value =
        std::variant<Disconnected, Connecting, Connected, Reconnecting, Failed, AwaitingAnnounce>;

    Value value;

    CordwireState() = default;
    template <typename Case>
    requires(!std::is_same_v<std::decay_t<Case>, CordwireState>) CordwireState(Case c)
        : value(std::move(c)) {}

    template <typename Case> bool is() const { return std::holds_alternative<Case>(value); }
    template <typename Case> const Case* as() const { return std::get_if<Case>(&value); }
    bool operator==(const CordwireState&) const = default;

    // connecting(attempt: 1), connected(sessionId: "s", since: 2026-01-02T03:04:05.006Z),
    // disconnected, awaitingAnnounce, ...
    QString toString() const;
};

// Outcome of a state-get.
struct StateGetResult {
    struct Found {
        QJsonValue value; // null when the hub stored null or sent no value
    };
    struct NotFound {};
    std::variant<Found, CordwireError, NotFound> value;

    bool isFound() const { return std::holds_alternative<Found>(value); }
    bool isNotFound() const { return std::holds_alternative<NotFound>(value); }
    const QJsonValue* found() const;
    const CordwireError* error() const { return std::get_if<CordwireError>(&value); }
};

// Outcome of a query: the answering message or an error.
using CordwireQueryResult = std::variant<CordwireMessage, CordwireError>;

// Outcome of a ping: no error means the ping was answered.
struct CordwirePingResult {
    std::optional<CordwireError> error;
    bool ok() const { return !error.has_value(); }
};
