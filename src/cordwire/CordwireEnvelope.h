#pragma once

// One message of the hub link: a compact JSON object on one line. Private to the library.

#include "cordwire/CordwireTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonParseError>
#include <variant>

struct Envelope;

// Why a line is not an envelope: the JSON reader's own error, or a malformedReply error.
using EnvelopeDecodeResult = std::variant<Envelope, QJsonParseError, CordwireError>;

struct Envelope {
    int64_t v = kProtocolVersion;
    std::optional<QString> id;
    QString type;
    QString from;
    std::optional<QJsonValue> to;
    std::optional<QString> topic;
    std::optional<QString> ref;
    std::optional<int64_t> timeoutMs;
    std::optional<QJsonObject> payload;

    // Compact JSON without the line feed; empty when a value cannot be written (a number that
    // is not finite, which JSON has no form for).
    std::optional<QByteArray> encode() const;
    // One received line without its line feed.
    static EnvelopeDecodeResult decode(QByteArrayView line);
};

// The bytes to put on the wire: the JSON text and one line feed, or nothing when the envelope
// cannot be encoded or would exceed kMaxEnvelopeBytes.
std::optional<QByteArray> frameEnvelope(const Envelope& envelope);

CordwireMessage messageFromEnvelope(const Envelope& envelope);

// A new request identifier: an upper-case UUID of 36 characters.
QString newRequestId();
