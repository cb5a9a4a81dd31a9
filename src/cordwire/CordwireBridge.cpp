/*
 * Holds the pure rules behind the controller's hub bridge: which recording-state change to
 * announce, how to read a playback notice, what marker it becomes, and how an ISO time becomes a
 * local clock time. Nothing here keeps state between calls; the controller stores each
 * transition's result and passes it back on the next call.
 */
#include "cordwire/CordwireBridge.h"

#include "platform/IsoTime.h"
#include "platform/NumberFormat.h"

#include <QJsonDocument>
#include <QStringList>
#include <algorithm>
#include <vector>

namespace {

const QString kStarted = QStringLiteral("started");
const QString kStopped = QStringLiteral("stopped");

struct StateMarker {
    const char* state;
    const char* type;
    const char* label;
};

// Looked up by exact state text; any other state becomes a brightdeck_state marker labelled with
// the raw state.
constexpr StateMarker kStateMarkers[] = {
    {"silence", "silence_start", "Brightdeck dead-air start"},
    {"recovered", "silence_end", "Brightdeck dead-air recovered"},
    {"paused", "brightdeck_pause", "Brightdeck paused"},
    {"playing", "brightdeck_resume", "Brightdeck resumed"},
    {"stopped", "brightdeck_stopped", "Brightdeck stopped"},
};

// A missing key or a value of another JSON type gives nullopt rather than a converted value.
std::optional<QString> textValue(const QJsonObject& payload, const char* key) {
    const QJsonValue value = payload.value(QLatin1String(key));
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<double> numberValue(const QJsonObject& payload, const char* key) {
    const QJsonValue value = payload.value(QLatin1String(key));
    if (!value.isDouble()) {
        return std::nullopt;
    }
    return value.toDouble();
}

} // namespace

RecordingStateTransition nextRecordingState(const QString& lastState, const QString& lastDate,
                                            bool recording, const QString& today) {
    // By default nothing is published, and the stored state and date carry over unchanged.
    RecordingStateTransition next{std::nullopt, {}, lastState, lastDate};
    // The first check only records the present state, so a recording already running at that point
    // is never announced as started.
    if (lastState == QLatin1String(kCordwireStateUninitialised)) {
        next.state = recording ? kStarted : kStopped;
        next.date = today;
    } else if (recording && lastState != kStarted) {
        next.publishedState = kStarted;
        next.publishedDate = today;
        next.state = kStarted;
        next.date = today;
    } else if (!recording && lastState == kStarted) {
        // A stop is announced with the stored day, the one of the start or the last rollover,
        // while the stored date moves to today.
        next.publishedState = kStopped;
        next.publishedDate = lastDate;
        next.state = kStopped;
        next.date = today;
    } else if (recording && !lastDate.isEmpty() && lastDate != today) {
        next.publishedState = QStringLiteral("midnight-rolled-over");
        next.publishedDate = today;
        next.date = today;
    }
    return next;
}

std::optional<QString> playbackStateOf(const QJsonObject& payload) {
    if (auto state = textValue(payload, "playbackState")) {
        return state;
    }
    return textValue(payload, "state");
}

std::string missingPlaybackStateText(const QJsonObject& payload) {
    QStringList keys = payload.keys();
    std::sort(keys.begin(), keys.end());
    // A JSON object keeps its keys sorted, so the compact form is already in key order; a
    // decoded payload can always be written again.
    const QByteArray json = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    return "keys=[" + keys.join(QStringLiteral(", ")).toStdString() +
           "]; payload=" + json.toStdString();
}

PlaybackStateMarker playbackStateMarker(const QString& state, const QJsonObject& payload) {
    PlaybackStateMarker marker{"brightdeck_state", "Brightdeck " + state.toStdString()};
    for (const StateMarker& known : kStateMarkers) {
        if (state == QLatin1String(known.state)) {
            marker = {known.type, known.label};
            break;
        }
    }
    // Parts are joined with an em dash: a silence notice with cause "feed" and silenceDurationSec
    // 12 gives "Brightdeck dead-air start — feed — 12.0s".
    std::vector<std::string> parts{marker.label};
    if (const auto cause = textValue(payload, "cause"); cause && !cause->isEmpty()) {
        parts.push_back(cause->toStdString());
    }
    // silenceDurationSec wins over durationSec; a duration that is not a number is left out.
    std::optional<double> duration = numberValue(payload, "silenceDurationSec");
    if (!duration) {
        duration = numberValue(payload, "durationSec");
    }
    if (duration) {
        parts.push_back(formatFixed(*duration, 1) + "s");
    }
    if (const auto resumeAt = textValue(payload, "resumeAt")) {
        parts.push_back("resumeAt=" + resumeAt->toStdString());
    }
    marker.label = parts.front();
    for (size_t i = 1; i < parts.size(); ++i) {
        marker.label += " \u2014 " + parts[i];
    }
    return marker;
}

std::optional<std::string> hmsClockTimeFromIso(std::string_view iso) {
    // The fraction is optional; any unparseable text yields nullopt so the caller can fall back.
    const auto sec = parseIso8601WithFraction(iso, IsoFraction::optional);
    if (!sec) {
        return std::nullopt;
    }
    return formatLocalClock(*sec);
}
