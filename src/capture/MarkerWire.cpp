/*
 * Turns one marker record's bytes into a MarkerWire, or into nothing plus a one-line reason. The
 * payload is parsed with QJsonDocument and must be a JSON object. Its keys are then read in a
 * fixed order through KeyReader, which writes into the caller's error string and remembers that it
 * failed. After the first failure every later read becomes a no-op, so the error always names the
 * first key that went wrong in that order. The function checks failed() once, after all seven
 * reads.
 */
#include "capture/MarkerWire.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>

namespace {

// Reads one of the record's keys, failing on a value of another JSON type.
class KeyReader {
public:
    // Keeps references to both arguments, so the object and the error string must outlive the
    // reader; a failure message goes straight into the caller's string.
    KeyReader(const QJsonObject& object, std::string& error) : object_(object), error_(error) {}

    bool failed() const { return failed_; }

    // Absent, null and wrong-type values each get their own message. On failure the returned text
    // is whatever toString gives (empty for a non-string), so the result is only meaningful while
    // failed() stays false.
    std::string requiredString(const char* key) {
        const QJsonValue value = present(key);
        // An earlier failure is kept as the reported error; this key is not examined.
        if (failed_) {
            return {};
        }
        if (value.isUndefined()) {
            fail(std::string("missing key \"") + key + "\"");
        } else if (value.isNull()) {
            fail(std::string("\"") + key + "\" is null");
        } else if (!value.isString()) {
            fail(std::string("\"") + key + "\" is not a string");
        }
        return value.toString().toStdString();
    }

    std::optional<std::string> optionalString(const char* key) {
        const QJsonValue value = present(key);
        // Absent and null are treated alike: both leave the field empty without failing.
        if (value.isUndefined() || value.isNull()) {
            return std::nullopt;
        }
        if (!value.isString()) {
            fail(std::string("\"") + key + "\" is not a string");
            return std::nullopt;
        }
        return value.toString().toStdString();
    }

    std::optional<double> optionalNumber(const char* key) {
        const QJsonValue value = present(key);
        if (value.isUndefined() || value.isNull()) {
            return std::nullopt;
        }
        // Qt turns a number too large for a double into infinity; that is no duration.
        if (!value.isDouble() || !std::isfinite(value.toDouble())) {
            fail(std::string("\"") + key + "\" is not a finite number");
            return std::nullopt;
        }
        return value.toDouble();
    }

    std::optional<bool> optionalBool(const char* key) {
        const QJsonValue value = present(key);
        if (value.isUndefined() || value.isNull()) {
            return std::nullopt;
        }
        if (!value.isBool()) {
            fail(std::string("\"") + key + "\" is not true or false");
            return std::nullopt;
        }
        return value.toBool();
    }

private:
    QJsonValue present(const char* key) const {
        // Once a read has failed, every key looks absent, so the optional readers return none
        // without calling fail and the first message is not overwritten.
        return failed_ ? QJsonValue(QJsonValue::Undefined) : object_.value(QLatin1String(key));
    }

    void fail(std::string message) {
        failed_ = true;
        error_ = std::move(message);
    }

    const QJsonObject& object_;
    std::string& error_;
    bool failed_ = false;
};

} // namespace

std::optional<MarkerWire> decodeMarkerWire(std::span<const uint8_t> payload, std::string& error) {
    // fromRawData wraps the payload without copying it, which is enough because parsing finishes
    // inside this call.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(payload.data()),
                                                     qsizetype(payload.size()));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // The offset is where the parser stopped in the payload, e.g. "not valid JSON: <Qt's
        // message> at byte 17".
        error = "not valid JSON: " + parseError.errorString().toStdString() + " at byte " +
                std::to_string(parseError.offset);
        return std::nullopt;
    }
    if (!document.isObject()) {
        error = "not a JSON object";
        return std::nullopt;
    }

    const QJsonObject object = document.object();
    KeyReader reader(object, error);
    // The reads run in this order; only the first failing key's message survives in error.
    MarkerWire marker;
    marker.type = reader.requiredString("type");
    marker.clockTime = reader.requiredString("clock_time");
    marker.wallClockIso8601 = reader.requiredString("wall_clock_iso8601");
    marker.label = reader.optionalString("label");
    marker.durationSec = reader.optionalNumber("duration_sec");
    marker.file = reader.optionalString("file");
    marker.testMode = reader.optionalBool("test_mode");
    if (reader.failed()) {
        return std::nullopt;
    }
    return marker;
}
