/*
 * Converts a recording's manifest between JSON bytes and a RecordingManifest, and reads or writes
 * it as a file. decodeManifest parses the text, then a Reader takes each member in turn; the first
 * missing required key or wrongly typed value becomes the only error, and the remaining reads do
 * nothing. encodeManifest writes only the optional members that are set, and refuses a non-finite
 * start offset, which writeManifest reports before anything is written. loadManifest treats a
 * missing manifest file as no manifest and logs any read or decode failure.
 */
#include "archive/Manifest.h"

#include "archive/DayFiles.h"
#include "platform/FileOps.h"
#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <cmath>

namespace {

// These key names are used both when decoding and when encoding, so changing one changes the
// stored format in both directions.
constexpr auto kVersion = "version";
constexpr auto kSourceMode = "source_mode";
constexpr auto kStartedAt = "started_at_iso8601";
constexpr auto kStartOffset = "start_offset_sec";
constexpr auto kSampleRate = "sample_rate";
constexpr auto kChannels = "channels";
constexpr auto kBitrate = "bitrate_kbps";
constexpr auto kDeviceName = "device_name";
constexpr auto kRecordedBy = "recorded_by";
constexpr auto kNotes = "notes";

// Reads one member; a failure leaves the error text and makes every later read a no-op.
class Reader {
public:
    explicit Reader(const QJsonObject& object) : object_(object) {}

    bool failed() const { return !error_.isEmpty(); }
    const QString& error() const { return error_; }

    // A missing or null optional key gives none without an error; a value that is present but not
    // integral, such as 2.5 or "2", sets the error.
    std::optional<int64_t> integer(const char* key, bool required) {
        const QJsonValue value = member(key, required);
        if (failed() || value.isUndefined() || value.isNull()) {
            return std::nullopt;
        }
        if (auto result = asInteger(value)) {
            return result;
        }
        fail(key, "an integer", value);
        return std::nullopt;
    }

    std::optional<double> number(const char* key, bool required) {
        const QJsonValue value = member(key, required);
        if (failed() || value.isUndefined() || value.isNull()) {
            return std::nullopt;
        }
        if (value.isDouble()) {
            return value.toDouble();
        }
        fail(key, "a number", value);
        return std::nullopt;
    }

    // Text members are never required, so only a non-string value, such as 7, can fail here.
    std::optional<std::string> text(const char* key) {
        const QJsonValue value = member(key, false);
        if (failed() || value.isUndefined() || value.isNull()) {
            return std::nullopt;
        }
        if (value.isString()) {
            return value.toString().toStdString();
        }
        fail(key, "a string", value);
        return std::nullopt;
    }

private:
    // Undefined when missing (an error when required); null when present as JSON null.
    QJsonValue member(const char* key, bool required) {
        if (failed()) {
            return QJsonValue(QJsonValue::Undefined);
        }
        const QJsonValue value = object_.value(QLatin1String(key));
        // For a required key, JSON null counts as missing, with its own message.
        if (required && (value.isUndefined() || value.isNull())) {
            error_ = value.isNull() ? QStringLiteral("value for key \"%1\" is null").arg(key)
                                    : QStringLiteral("key \"%1\" not found").arg(key);
        }
        return value;
    }

    static std::optional<int64_t> asInteger(const QJsonValue& value) {
        if (!value.isDouble()) {
            return std::nullopt;
        }
        // Qt keeps integral numbers that fit as 64-bit integers ("1", "1.0", "1e2").
        const QVariant variant = value.toVariant();
        // A whole number that Qt already holds as a 64-bit integer is returned exactly, without
        // passing through a double.
        if (variant.typeId() == QMetaType::LongLong) {
            return variant.toLongLong();
        }
        // Otherwise only finite whole doubles inside the int64 range are accepted: 3e2 gives 300,
        // while 1e300 is whole but out of range and is refused; 2^63 is excluded because it does
        // not fit, -2^63 is included because it does.
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && d >= -9223372036854775808.0 &&
            d < 9223372036854775808.0) {
            return static_cast<int64_t>(d);
        }
        return std::nullopt;
    }

    static QString typeName(const QJsonValue& value) {
        switch (value.type()) {
        case QJsonValue::Bool:
            return QStringLiteral("a boolean");
        case QJsonValue::Double:
            // The number itself is put in the message, so the user sees which value was wrong.
            return QStringLiteral("the number %1").arg(value.toDouble());
        case QJsonValue::String:
            return QStringLiteral("a string");
        case QJsonValue::Array:
            return QStringLiteral("an array");
        case QJsonValue::Object:
            return QStringLiteral("an object");
        default:
            return QStringLiteral("another type");
        }
    }

    void fail(const char* key, const char* expected, const QJsonValue& found) {
        error_ = QStringLiteral("value for key \"%1\" is %2, expected %3")
                     .arg(QLatin1String(key), typeName(found), QLatin1String(expected));
    }

    // Held by reference: the Reader must not outlive the object it was built from, which is why
    // decodeManifest keeps that object in a local for the whole decode.
    const QJsonObject& object_;
    QString error_;
};

void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

} // namespace

std::optional<RecordingManifest> decodeManifest(const QByteArray& json, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // The message carries Qt's description and the byte offset, so a broken file can be found by
    // position.
    if (parseError.error != QJsonParseError::NoError) {
        setError(error, QStringLiteral("the data is not valid JSON (%1 at offset %2)")
                            .arg(parseError.errorString())
                            .arg(parseError.offset));
        return std::nullopt;
    }
    if (!document.isObject()) {
        setError(error, QStringLiteral("the JSON text is not an object"));
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    Reader read(object);
    RecordingManifest manifest;
    // The 0 fallbacks never reach a caller: when a required key is missing the reader fails, and
    // the manifest is thrown away below.
    manifest.version = read.integer(kVersion, true).value_or(0);
    manifest.sourceMode = read.text(kSourceMode);
    manifest.startedAtIso8601 = read.text(kStartedAt);
    manifest.startOffsetSec = read.number(kStartOffset, true).value_or(0);
    manifest.sampleRate = read.integer(kSampleRate, false);
    manifest.channels = read.integer(kChannels, false);
    manifest.bitrateKbps = read.integer(kBitrate, false);
    manifest.deviceName = read.text(kDeviceName);
    manifest.recordedBy = read.text(kRecordedBy);
    manifest.notes = read.text(kNotes);
    // Checked once after all reads, because a failure makes every later read return none and the
    // first message is the one kept.
    if (read.failed()) {
        setError(error, read.error());
        return std::nullopt;
    }
    return manifest;
}

std::optional<QByteArray> encodeManifest(const RecordingManifest& manifest) {
    // JSON has no representation for NaN or infinity, so such an offset could not be stored and
    // read back.
    if (!std::isfinite(manifest.startOffsetSec)) {
        return std::nullopt;
    }
    QJsonObject object; // keeps its keys sorted
    object.insert(QLatin1String(kVersion), qint64(manifest.version));
    object.insert(QLatin1String(kStartOffset), manifest.startOffsetSec);
    auto putText = [&](const char* key, const std::optional<std::string>& value) {
        if (value) {
            object.insert(QLatin1String(key), QString::fromStdString(*value));
        }
    };
    auto putInteger = [&](const char* key, const std::optional<int64_t>& value) {
        if (value) {
            object.insert(QLatin1String(key), qint64(*value));
        }
    };
    putText(kSourceMode, manifest.sourceMode);
    putText(kStartedAt, manifest.startedAtIso8601);
    putInteger(kSampleRate, manifest.sampleRate);
    putInteger(kChannels, manifest.channels);
    putInteger(kBitrate, manifest.bitrateKbps);
    putText(kDeviceName, manifest.deviceName);
    putText(kRecordedBy, manifest.recordedBy);
    putText(kNotes, manifest.notes);
    // Because the object sorts its keys, the same manifest always encodes to the same bytes.
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

bool writeManifest(const QString& path, const RecordingManifest& manifest, QString* error) {
    const auto json = encodeManifest(manifest);
    // This is the only way encoding fails, so the message can name the member.
    if (!json) {
        setError(error, QStringLiteral("start_offset_sec is not a finite number"));
        return false;
    }
    // Not QSaveFile: its commit puts a file in place that a full disk cut short.
    std::string failure;
    if (!writeFileWhole(path, *json, true, &failure)) {
        setError(error, QString::fromStdString(failure));
        return false;
    }
    return true;
}

std::optional<RecordingManifest> loadManifest(const QString& audioPath) {
    const QString path = manifestURL(audioPath);
    // A day without a manifest is a normal case: none is returned and nothing is logged.
    if (!QFileInfo::exists(path)) {
        return std::nullopt;
    }
    QString error;
    std::optional<RecordingManifest> manifest;
    std::string readError;
    // A failed read and a failed decode both end in the same logged message; only the error text
    // differs.
    if (const auto data = readRegularFile(path, &readError)) {
        manifest = decodeManifest(*data, &error);
    } else {
        error = QString::fromStdString(readError);
    }
    if (!manifest) {
        // The path and the error text both pass through escapeControl before they reach the log.
        logLine(LogPrefix::archive, "Manifest load failed at " + escapeControl(path.toStdString()) +
                                        ": " + escapeControl(error.toStdString()));
    }
    return manifest;
}
