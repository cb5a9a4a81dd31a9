/*
 * Turns an Envelope into one line of JSON text and back. encode writes only the fields that are
 * set and refuses any value JSON cannot carry. frameEnvelope adds the size limit and the line feed
 * that ends the frame. decode requires only string type and from fields and reads every optional
 * field leniently, treating a wrong type as absent. messageFromEnvelope and newRequestId give the
 * client its message view and its request ids.
 */
#include "cordwire/CordwireEnvelope.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <cmath>
#include <limits>

namespace {

// Qt would write NaN and infinity as null; such a value makes the envelope unsendable instead.
bool isWritable(const QJsonValue& value) {
    // Checks the whole envelope recursively, so a NaN anywhere inside the payload makes it
    // unsendable.
    switch (value.type()) {
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& item : array) {
            if (!isWritable(item)) {
                return false;
            }
        }
        return true;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!isWritable(it.value())) {
                return false;
            }
        }
        return true;
    }
    case QJsonValue::Undefined:
        return false;
    default:
        return true;
    }
}

std::optional<QString> optionalString(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isString()) {
        return value.toString();
    }
    return std::nullopt;
}

// A JSON number with no fraction that fits 64 bits; anything else counts as absent.
std::optional<int64_t> optionalInteger(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble()) {
        return std::nullopt;
    }
    constexpr qint64 notIntegral = std::numeric_limits<qint64>::min();
    const qint64 integer = value.toInteger(notIntegral);
    if (integer == notIntegral) {
        return std::nullopt;
    }
    return integer;
}

} // namespace

std::optional<QByteArray> Envelope::encode() const {
    QJsonObject object;
    // v is always written; the other optional fields appear only when they are set.
    object.insert("v", static_cast<qint64>(v));
    object.insert("type", type);
    object.insert("from", from);
    if (id) {
        object.insert("id", *id);
    }
    if (to) {
        object.insert("to", *to);
    }
    if (topic) {
        object.insert("topic", *topic);
    }
    if (ref) {
        object.insert("ref", *ref);
    }
    if (timeoutMs) {
        object.insert("timeout_ms", static_cast<qint64>(*timeoutMs));
    }
    if (payload) {
        object.insert("payload", *payload);
    }
    if (!isWritable(object)) {
        return std::nullopt;
    }
    // Compact output escapes line feeds inside strings, so the text is always one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

EnvelopeDecodeResult Envelope::decode(QByteArrayView line) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // A parse failure comes back as the QJsonParseError alternative of the result, not as a
        // CordwireError.
        return parseError;
    }
    if (!document.isObject()) {
        return CordwireError{CordwireError::Code::malformedReply, std::nullopt,
                             "envelope not a JSON object", std::nullopt};
    }
    const QJsonObject object = document.object();
    const QJsonValue type = object.value("type");
    const QJsonValue from = object.value("from");
    if (!type.isString() || !from.isString()) {
        return CordwireError{CordwireError::Code::malformedReply, std::nullopt,
                             "envelope missing required type/from", std::nullopt};
    }
    Envelope envelope;
    // A missing or non-integral v is read as kProtocolVersion.
    envelope.v = optionalInteger(object, "v").value_or(kProtocolVersion);
    envelope.type = type.toString();
    envelope.from = from.toString();
    envelope.id = optionalString(object, "id");
    envelope.topic = optionalString(object, "topic");
    envelope.ref = optionalString(object, "ref");
    envelope.timeoutMs = optionalInteger(object, "timeout_ms");
    if (const QJsonValue payload = object.value("payload"); payload.isObject()) {
        envelope.payload = payload.toObject();
    }
    if (object.contains("to")) {
        // A "to" that is present but null is kept as null, which differs from a missing "to".
        envelope.to = object.value("to"); // any type, null included
    }
    return envelope;
}

std::optional<QByteArray> frameEnvelope(const Envelope& envelope) {
    std::optional<QByteArray> bytes = envelope.encode();
    // The line feed counts toward kMaxEnvelopeBytes: encoded text one byte shorter than the limit
    // fits exactly, and text the length of the limit is refused.
    if (!bytes || bytes->size() + 1 > kMaxEnvelopeBytes) {
        return std::nullopt;
    }
    bytes->append('\n');
    return bytes;
}

CordwireMessage messageFromEnvelope(const Envelope& envelope) {
    return CordwireMessage(envelope.type, envelope.from, envelope.to, envelope.topic, envelope.id,
                           envelope.ref, envelope.payload.value_or(QJsonObject()));
}

QString newRequestId() {
    // A random UUID in uppercase, without braces.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
