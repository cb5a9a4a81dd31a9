// The controller's hub bridge: joining the hub, publishing the recording state, the heartbeat
// and saved airchecks, and writing the playout program's playback-state notices into the
// day's marker log.
#include "archive/Constants.h"
#include "archive/DayFiles.h"
#include "capture/QualityLevel.h"
#include "capture/WSRecorder.h"
#include "cordwire/CordwireBridge.h"
#include "cordwire/CordwireClientImpl.h"
#include "platform/IsoTime.h"
#include "platform/Log.h"
#include "shell/WavestowViewController.h"

#include <QJsonObject>
#include <QPointer>

namespace {

// Truncates the heartbeat period in seconds to whole milliseconds for the clock's timer.
constexpr int64_t kHeartbeatIntervalMs = int64_t(kCordwireHeartbeatIntervalSec * 1000);

// Where the hub client posts observers and handlers. The client's thread may post at any
// time, so the object must outlive it: it is made on the GUI thread and never destroyed, and
// every handler checks for the controller itself on the GUI thread.
QObject* hubCallbackContext() {
    // Created on the first call and shared by every later one.
    static QObject* const context = new QObject;
    return context;
}

} // namespace

// Returns null until startCordwire has run, which makes every publish method do nothing before
// then; an injected client, when set, is used in place of the process-wide one.
CordwireClientImpl* WavestowViewController::cordwireClient() const {
    if (!cordwireConnectStarted) {
        return nullptr;
    }
    return givenCordwireClient_ ? givenCordwireClient_ : &CordwireClientImpl::shared();
}

void WavestowViewController::startCordwire() {
    // Repeat calls return here, so the observer and the subscription are added only once.
    if (cordwireConnectStarted) {
        return;
    }
    // The flag must be set before cordwireClient() is called, since that returns null while the
    // flag is false and the next line would dereference a null pointer.
    cordwireConnectStarted = true;
    CordwireClientImpl& hub = *cordwireClient();
    // Every connection state change is logged with control characters escaped.
    hub.addStateObserver([](const CordwireState& state) {
        logLine(LogPrefix::cordwire, "state = " + escapeControl(state.toString().toStdString()));
    });
    hub.connect(QLatin1String(kCordwireAppName), hubCallbackContext());
    // The subscription holds only a guarded pointer, so a notice that arrives after the controller
    // is destroyed is dropped rather than handled.
    QPointer<WavestowViewController> self(this);
    hub.subscribe(QLatin1String(kCordwireTopicBrightdeckPlaybackState),
                  [self](const CordwireMessage& message) {
                      if (self) {
                          self->handleBrightdeckPlaybackStateChanged(message);
                      }
                  });
    // Arming the timer and publishing at once sends one heartbeat at start instead of waiting a
    // full interval for the first.
    armCordwireHeartbeat();
    publishCordwireHeartbeat();
}

void WavestowViewController::armCordwireHeartbeat() {
    // Cancelling any earlier timer keeps a single chain of heartbeats when this is called again.
    if (cordwireHeartbeatTimer) {
        cordwireHeartbeatTimer->cancel();
    }
    // One-shot timers of the clock, re-armed as each fires; never after the controller.
    cordwireHeartbeatTimer = clock.startTimer(kHeartbeatIntervalMs, this, [this] {
        // Re-arming before publishing keeps the chain going from this firing onward.
        armCordwireHeartbeat();
        publishCordwireHeartbeat();
    });
}

QString WavestowViewController::isoNowString() const {
    // Used for each payload's at field: UTC, ISO 8601, to the millisecond.
    return QString::fromStdString(formatIso8601UtcMillis(clock.nowSec()));
}

void WavestowViewController::publishCordwireHeartbeat() {
    CordwireClientImpl* hub = cordwireClient();
    if (!hub) {
        return;
    }
    // One snapshot feeds every recorder field, so sourceMode and brightdeckConnected describe the
    // same moment; with no recorder they read "unknown" and false.
    const RecorderSnapshot recorderState = recorderSnapshot();
    hub->stateSet(QLatin1String(kCordwireStateKeyHeartbeat),
                  QJsonObject{
                      {QStringLiteral("at"), isoNowString()},
                      {QStringLiteral("version"), QLatin1String(kWavestowVersion)},
                      {QStringLiteral("recording"), isRecording},
                      {QStringLiteral("sourceMode"),
                       recorderState.exists
                           ? QString::fromUtf8(rawValue(recorderState.sourceMode).data(),
                                               qsizetype(rawValue(recorderState.sourceMode).size()))
                           : QStringLiteral("unknown")},
                      {QStringLiteral("brightdeckConnected"),
                       recorderState.exists && recorderState.isBrightdeckConnected},
                  });
}

void WavestowViewController::publishCurrentRecordingState() {
    CordwireClientImpl* hub = cordwireClient();
    if (!hub) {
        return;
    }
    // Read once so the date field and the markerCount lookup use the same day, even across
    // midnight.
    const QString today = todayDateString();
    const RecorderSnapshot recorderState = recorderSnapshot();
    QJsonObject payload{
        {QStringLiteral("date"), today},
        {QStringLiteral("recording"), isRecording},
        {QStringLiteral("durationSec"),
         recorderState.exists ? recorderState.currentRecordingDurationSec : 0.0},
        {QStringLiteral("qualityLevel"), WSQualityLevel::current().rawValue()},
        {QStringLiteral("at"), isoNowString()},
    };
    // Both paths appear only when the recorder exists and has a last recording; the marker log URL
    // is derived from the audio path.
    if (recorderState.exists && recorderState.lastRecordingPath) {
        payload.insert(QStringLiteral("audioURL"), *recorderState.lastRecordingPath);
        payload.insert(QStringLiteral("csvURL"), markerLogURL(*recorderState.lastRecordingPath));
    }
    const std::string todayKey = today.toStdString();
    // The first row for today supplies markerCount; without such a row the key is left out.
    for (const DailyRecording& row : dailyRecordings) {
        if (row.date == todayKey) {
            payload.insert(QStringLiteral("markerCount"), row.markerCount);
            break;
        }
    }
    hub->stateSet(QLatin1String(kCordwireStateKeyCurrentRecording), payload);
}

void WavestowViewController::detectAndPublishRecordingStateTransition() {
    // The pure transition rule decides what, if anything, to announce; the stored state and date
    // are updated every time, whether or not anything was published.
    const RecordingStateTransition next = nextRecordingState(
        lastCordwireRecordingState, lastCordwireRecordingDate, isRecording, todayDateString());
    if (next.publishedState) {
        publishRecordingStateChanged(*next.publishedState, next.publishedDate);
    }
    lastCordwireRecordingState = next.state;
    lastCordwireRecordingDate = next.date;
}

void WavestowViewController::publishRecordingStateChanged(const QString& state,
                                                          const QString& date) {
    CordwireClientImpl* hub = cordwireClient();
    if (!hub) {
        return;
    }
    QJsonObject payload{{QStringLiteral("state"), state}, {QStringLiteral("date"), date}};
    const RecorderSnapshot recorderState = recorderSnapshot();
    if (recorderState.exists && recorderState.lastRecordingPath) {
        payload.insert(QStringLiteral("audioURL"), *recorderState.lastRecordingPath);
    }
    payload.insert(QStringLiteral("qualityLevel"), WSQualityLevel::current().rawValue());
    // Sent through notifyTopic rather than stateSet, unlike the current-recording payload.
    hub->notifyTopic(QLatin1String(kCordwireTopicRecordingState), payload);
}

void WavestowViewController::publishAircheckSaved(const QString& label, const QString& mode,
                                                  const QString& date, int startHour, int endHour,
                                                  const QString& outputPath, int segmentCount,
                                                  double totalDurationSec, const QString& source) {
    CordwireClientImpl* hub = cordwireClient();
    if (!hub) {
        return;
    }
    // Every argument goes out unchanged, one field each.
    hub->notifyTopic(QLatin1String(kCordwireTopicAircheckSaved),
                     QJsonObject{
                         {QStringLiteral("label"), label},
                         {QStringLiteral("mode"), mode},
                         {QStringLiteral("date"), date},
                         {QStringLiteral("startHour"), startHour},
                         {QStringLiteral("endHour"), endHour},
                         {QStringLiteral("outputPath"), outputPath},
                         {QStringLiteral("segmentCount"), segmentCount},
                         {QStringLiteral("totalDurationSec"), totalDurationSec},
                         {QStringLiteral("source"), source},
                     });
}

void WavestowViewController::handleBrightdeckPlaybackStateChanged(const CordwireMessage& message) {
    const QJsonObject& payload = message.payload;
    const std::string topic = kCordwireTopicBrightdeckPlaybackState;
    // A playbackState string wins over state; a notice with neither is logged with its keys and
    // dropped.
    const std::optional<QString> state = playbackStateOf(payload);
    if (!state) {
        logLine(LogPrefix::cordwire, topic + " missing state field; " +
                                         escapeControl(missingPlaybackStateText(payload)));
        return;
    }
    const QJsonValue causeValue = payload.value(QStringLiteral("cause"));
    const QJsonValue atValue = payload.value(QStringLiteral("at"));
    // A missing or non-string cause logs as empty, and a missing at falls back to the current
    // time.
    const std::string cause = causeValue.isString() ? causeValue.toString().toStdString() : "";
    const std::string at =
        atValue.isString() ? atValue.toString().toStdString() : isoNowString().toStdString();
    logLine(LogPrefix::cordwire, topic + " state=" + escapeControl(state->toStdString()) +
                                     " cause=" + escapeControl(cause) + " at=" + escapeControl(at));
    // Every notice is logged, but a marker is written only while recording with a recorder
    // present.
    if (!isRecording || !recorderSnapshot().exists) {
        return;
    }
    const PlaybackStateMarker marker = playbackStateMarker(*state, payload);
    // The notice's own time, shown as local clock time, is preferred; an unparseable at falls back
    // to the clock's present time.
    const std::string clockTime =
        hmsClockTimeFromIso(at).value_or(formatLocalClock(clock.nowSec()));
    // Playback-state markers carry no duration.
    appendSyntheticMarkerThroughRecorder(clockTime, marker.type, marker.label, 0);
}

void WavestowViewController::appendSyntheticMarkerThroughRecorder(const std::string& clockTime,
                                                                  const std::string& type,
                                                                  const std::string& label,
                                                                  double durationSec) {
    // With no recorder the marker is silently dropped.
    if (recorder) {
        recorder->appendSyntheticMarker(clockTime, type, label, durationSec);
    }
}

void WavestowViewController::publishCordwireQuitWhileRecording() {
    CordwireClientImpl* hub = cordwireClient();
    if (!hub) {
        return;
    }
    // The recording has stopped: the usual check sends "stopped" with the day it went with;
    // a start too recent for any tick to have seen was never announced, so its stop is sent
    // with today.
    if (lastCordwireRecordingState == QLatin1String("started")) {
        detectAndPublishRecordingStateTransition();
    } else {
        publishRecordingStateChanged(QStringLiteral("stopped"), todayDateString());
        // This branch also stores the state and date itself, as the transition check would.
        lastCordwireRecordingState = QStringLiteral("stopped");
        lastCordwireRecordingDate = todayDateString();
    }
    // The current-recording state and the heartbeat are sent again so the hub's stored values
    // match the stop.
    publishCurrentRecordingState();
    publishCordwireHeartbeat();
    // Waits, bounded by kCordwireQuitFlushMs, for the queued messages to be written before
    // quitting.
    hub->waitForWritten(kCordwireQuitFlushMs);
}
