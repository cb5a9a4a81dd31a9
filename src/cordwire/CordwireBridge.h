#pragma once

// The main window's side of the hub link as plain functions: the names it uses on the hub,
// the recording-state transition rules, and what a playout playback-state notice becomes in
// the marker log. The controller's hub operations (ControllerCordwire.cpp) feed and send them.

#include <QJsonObject>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

inline constexpr char kCordwireAppName[] = "Wavestow";
inline constexpr double kCordwireHeartbeatIntervalSec = 5.0;
// The current recording is published when strictly more than this has passed.
inline constexpr double kCordwireCurrentRecordingIntervalSec = 2.0;
inline constexpr char kCordwireTopicRecordingState[] = "wavestow.recording-state-changed";
inline constexpr char kCordwireTopicAircheckSaved[] = "wavestow.aircheck-saved";
inline constexpr char kCordwireTopicBrightdeckPlaybackState[] = "brightdeck.playback-state-changed";
inline constexpr char kCordwireStateKeyHeartbeat[] = "wavestow.heartbeat";
inline constexpr char kCordwireStateKeyCurrentRecording[] = "wavestow.current-recording";
// How long quitting waits for the last notices to reach the hub.
inline constexpr int kCordwireQuitFlushMs = 300;

// The transition check's bookkeeping before the first check.
inline constexpr char kCordwireStateUninitialised[] = "<uninit>";

// One run of the recording-state transition check: the notice it publishes (if any) and the
// bookkeeping afterwards.
struct RecordingStateTransition {
    std::optional<QString> publishedState; // "started", "stopped" or "midnight-rolled-over"
    QString publishedDate;                 // the day key that goes with it
    QString state;                         // "started" or "stopped"
    QString date;
};

// lastState is "<uninit>", "started" or "stopped"; dates are day keys. The first check only
// records the baseline; a stop carries the day of the last start or rollover; a recording
// that goes on into a new day publishes "midnight-rolled-over" once.
RecordingStateTransition nextRecordingState(const QString& lastState, const QString& lastDate,
                                            bool recording, const QString& today);

// What a playback-state notice names: "playbackState" when it is text, else "state" when it
// is text, else none.
std::optional<QString> playbackStateOf(const QJsonObject& payload);

// The log text for a notice without a state: its keys in ascending order and the payload as
// compact JSON with sorted keys.
std::string missingPlaybackStateText(const QJsonObject& payload);

// The marker row a playback-state notice becomes: the type of the state, and the label made
// of the state's label, the cause, the duration ("%.1fs") and "resumeAt=…", joined by " — ".
struct PlaybackStateMarker {
    std::string type;
    std::string label;
};
PlaybackStateMarker playbackStateMarker(const QString& state, const QJsonObject& payload);

// The local clock time "HH:mm:ss" of an ISO 8601 internet date-time, with or without
// fractional seconds, "Z" or a numeric offset; none when the text is no such time.
std::optional<std::string> hmsClockTimeFromIso(std::string_view iso);
