// The main window's hub bridge: a controller with a manual clock and a fake recorder talks
// to a fake hub of the test through its own client; what reaches the hub, and the marker rows
// that the playout program's playback-state notices become.

#include "CordwirePrinters.h"
#include "capture/QualityLevel.h"
#include "capture/WSRecorder.h"
#include "cordwire/CordwireBridge.h"
#include "cordwire/CordwireClientImpl.h"
#include "platform/IsoTime.h"
#include "platform/Settings.h"
#include "support/FakeCordwireHub.h"
#include "support/LogCapture.h"
#include "support/RecorderFakes.h"
#include "support/ScopedTimeZone.h"
#include "support/TestController.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The day the fixture's clock stands on, in the date form the recording payloads carry.
const QString kToday = QStringLiteral("2026-05-10");
// The recording path for that day, used both as the recorder's last path and as the audioURL the
// bridge is expected to send.
const QString kDayFile = QStringLiteral("/station/Logs/Audio/Wavestow_2026-05-10.mp3");

// Bad text gives an empty object, which the marker test asserts against to catch a typo in its
// JSON.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(text).object();
}

// A station, a fake hub on a private socket, a client for it and a controller using both.
struct HubStation : StationFixture {
    // Each fixture gets its own temporary folder, so the hub socket path is private to the test;
    // it is declared before hub because members are built in order and hub's path uses it.
    QTemporaryDir socketDir;
    FakeCordwireHub hub{socketDir.path() + "/hub.sock"};
    // Built in the constructor once the hub is listening, and handed to the controller as a raw
    // pointer.
    std::unique_ptr<CordwireClientImpl> client;
    ScriptedDialogs dialogs;
    std::unique_ptr<TestController> controller;
    // Counts sync calls so each sync ping gets a fresh id.
    int roundTrips = 0;

    // The hub is started before the client exists; the client gets the hub's socket path in its
    // options and the controller gets the client, but the link starts only when a test asks for
    // it.
    HubStation() {
        EXPECT_TRUE(hub.start());
        client = std::make_unique<CordwireClientImpl>(CordwireClientOptions{hub.path(), nullptr});
        controller = std::make_unique<TestController>(clock, dialogs, PlaybackEngine::Output::none,
                                                      client.get());
    }
    // The controller holds a raw pointer to the client, so it is destroyed first; both go before
    // the hub and its socket folder.
    ~HubStation() {
        controller.reset();
        client.reset();
    }

    // Starts the link and waits for the session (and the subscription sent with it).
    void startLink() {
        waitForSession([&] { controller->startCordwire(); });
    }
    // The start step is passed in so a test that starts the link another way, through the
    // window-ready path, waits for the session the same way.
    void waitForSession(const std::function<void()>& start) {
        start();
        // ASSERT inside a helper returns only from the helper, so the test records the failure and
        // goes on running.
        ASSERT_TRUE(
            waitUntil([&] { return client->currentState().is<CordwireState::Connected>(); }));
        // sync makes sure the announce and the subscription sent as the session opened have
        // reached the hub.
        sync();
    }

    // Everything sent before has reached the hub: the hub pings and the client answers after.
    void sync() {
        // A fresh id per call keeps a reply to an earlier sync from satisfying this one.
        const QString id = QString("sync-%1").arg(++roundTrips);
        // Only envelopes received after this point are searched for the reply.
        const size_t from = hub.received().size();
        hub.send({{"type", "ping"}, {"from", "HUB"}, {"id", id}});
        // An empty object from waitForEnvelope means no matching reply came within its wait.
        ASSERT_FALSE(hub.waitForEnvelope("reply", from, id).isEmpty());
        // Events already posted to the test thread run here, so work the client queued is done
        // before the caller checks.
        QCoreApplication::sendPostedEvents();
    }

    // The values set under key, in order.
    std::vector<QJsonObject> stateValues(const QString& key) const {
        std::vector<QJsonObject> values;
        // Values are read with toObject, so a value that is not an object shows as an empty one.
        for (const QJsonObject& e : hub.receivedOfType("state-set")) {
            const QJsonObject payload = e.value("payload").toObject();
            if (payload.value("key").toString() == key) {
                values.push_back(payload.value("value").toObject());
            }
        }
        return values;
    }
    // Payloads of notify envelopes on one topic, in the order the hub received them.
    std::vector<QJsonObject> notices(const QString& topic) const {
        std::vector<QJsonObject> payloads;
        for (const QJsonObject& e : hub.receivedOfType("notify")) {
            if (e.value("topic").toString() == topic) {
                payloads.push_back(e.value("payload").toObject());
            }
        }
        return payloads;
    }

    // Sends the notice the way the hub would forward one from the playout program, on the topic
    // the bridge subscribes to.
    void notifyFromPlayout(const QJsonObject& payload) {
        hub.send({{"v", 1},
                  {"type", "notify"},
                  {"from", "Brightdeck"},
                  {"topic", kCordwireTopicBrightdeckPlaybackState},
                  {"payload", payload}});
    }
};

// A recorder snapshot that is recording into path over the playout program's TCP source while
// connected to it; tests set the controller's isRecording flag separately.
RecorderSnapshot recordingInto(const QString& path, double durationSec) {
    RecorderSnapshot recorder;
    recorder.exists = true;
    recorder.isRecording = true;
    recorder.lastRecordingPath = path;
    recorder.currentRecordingDurationSec = durationSec;
    recorder.sourceMode = WSRecorderSourceMode::brightdeckTCP;
    recorder.isBrightdeckConnected = true;
    return recorder;
}

} // namespace

TEST(HubBridge, StartAnnouncesSubscribesAndBeatsAtOnceThenEveryFiveSeconds) {
    HubStation s;
    LogCapture log;
    // The manual clock does not move on its own, so the first heartbeat's time is this reading.
    const double start = s.clock.nowSec();
    s.startLink();
    // A second start while connected changes nothing: one announce and one session.
    s.controller->startCordwire(); // once only
    s.sync();

    const std::vector<QJsonObject> announces = s.hub.receivedOfType("announce");
    ASSERT_EQ(announces.size(), 1u);
    EXPECT_EQ(announces[0].value("from").toString(), "Wavestow");
    const auto subscribes = s.hub.receivedOfType("subscribe");
    // The last subscribe names the playback-state topic the bridge listens on.
    ASSERT_FALSE(subscribes.empty());
    EXPECT_EQ(subscribes.back().value("topic").toString(), "brightdeck.playback-state-changed");
    EXPECT_EQ(s.hub.sessionsOpened(), 1);
    // The client logs each state it enters, and the capture must hold these three in the client's
    // state text.
    EXPECT_TRUE(log.contains("Wavestow Cordwire: state = connecting(attempt: 1)"));
    EXPECT_TRUE(log.contains("Wavestow Cordwire: state = awaitingAnnounce"));
    EXPECT_TRUE(
        log.containsPrefix("Wavestow Cordwire: state = connected(sessionId: \"session-1\""));

    // Without a recorder: "unknown" and not connected.
    ASSERT_EQ(s.stateValues("wavestow.heartbeat").size(), 1u);
    // Before a recorder exists the heartbeat says not recording, source mode unknown and not
    // connected.
    EXPECT_EQ(s.stateValues("wavestow.heartbeat")[0],
              QJsonObject({{"at", QString::fromStdString(formatIso8601UtcMillis(start))},
                           {"version", "0.1.128"},
                           {"recording", false},
                           {"sourceMode", "unknown"},
                           {"brightdeckConnected", false}}));

    // Four seconds on, the next beat is not due yet.
    s.clock.advance(4);
    s.sync();
    EXPECT_EQ(s.stateValues("wavestow.heartbeat").size(), 1u);
    // The recorder and flag change between beats, so the beat at five seconds carries them.
    s.controller->recorder_ = recordingInto(kDayFile, 3);
    s.controller->isRecording = true;
    // Reaching five seconds gives the second beat; the single ten-second jump after it gives two
    // more, at ten and fifteen seconds, so each period passed produces a beat.
    s.clock.advance(1);
    s.clock.advance(10);
    s.sync();
    const auto beats = s.stateValues("wavestow.heartbeat");
    ASSERT_EQ(beats.size(), 4u);
    EXPECT_EQ(beats[1],
              QJsonObject({{"at", QString::fromStdString(formatIso8601UtcMillis(start + 5))},
                           {"version", "0.1.128"},
                           {"recording", true},
                           {"sourceMode", "brightdeck_tcp"},
                           {"brightdeckConnected", true}}));
    // The last beat carries start + 15, the clock's time after the jump.
    EXPECT_EQ(beats[3].value("at").toString().toStdString(), formatIso8601UtcMillis(start + 15));
}

TEST(HubBridge, TransitionCheckPublishesOnlyRealChanges) {
    // Each case sets the last published state and date and whether recording is on, then checks
    // what is published and stored. The rows show that from the unset state the first check only
    // stores a baseline, a change publishes with the stored day, recording still on across a day
    // change publishes midnight-rolled-over with the new day, no change publishes nothing, and a
    // stopped state from an earlier day keeps its old date.
    struct Case {
        const char* lastState;
        const char* lastDate;
        bool recording;
        const char* published; // nullptr: nothing
        const char* publishedDate;
        const char* stateAfter;
        const char* dateAfter;
    };
    // Today is 2026-05-10.
    const Case cases[] = {
        {"<uninit>", "", true, nullptr, "", "started", "2026-05-10"},
        {"<uninit>", "", false, nullptr, "", "stopped", "2026-05-10"},
        {"stopped", "2026-05-10", true, "started", "2026-05-10", "started", "2026-05-10"},
        {"started", "2026-05-10", false, "stopped", "2026-05-10", "stopped", "2026-05-10"},
        // A stop noticed after midnight carries the day it was recorded on.
        {"started", "2026-05-09", false, "stopped", "2026-05-09", "stopped", "2026-05-10"},
        {"started", "2026-05-09", true, "midnight-rolled-over", "2026-05-10", "started",
         "2026-05-10"},
        {"started", "2026-05-10", true, nullptr, "", "started", "2026-05-10"},
        {"stopped", "2026-05-09", false, nullptr, "", "stopped", "2026-05-09"},
    };
    HubStation s;
    s.startLink();
    {
        // The block ends the QSettings object so its change is written before the controller reads
        // the quality level each notice carries.
        QSettings settings = appSettings();
        settings.setValue(kQualityLevelKey, 3);
    }
    // A zero-length recording into the day file supplies the audioURL of every notice.
    s.controller->recorder_ = recordingInto(kDayFile, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lastState) + " " + c.lastDate + (c.recording ? " rec" : ""));
        // Counting before each case lets each row be checked on its own, whatever earlier rows
        // sent.
        const size_t before = s.notices(kCordwireTopicRecordingState).size();
        s.controller->lastCordwireRecordingState = c.lastState;
        s.controller->lastCordwireRecordingDate = c.lastDate;
        s.controller->isRecording = c.recording;
        // Called directly so one check runs per row, with no display tick.
        s.controller->detectAndPublishRecordingStateTransition();
        s.sync();
        const auto notices = s.notices(kCordwireTopicRecordingState);
        if (c.published) {
            ASSERT_EQ(notices.size(), before + 1);
            EXPECT_EQ(notices.back(), QJsonObject({{"state", c.published},
                                                   {"date", c.publishedDate},
                                                   {"audioURL", kDayFile},
                                                   {"qualityLevel", 3}}));
        } else {
            EXPECT_EQ(notices.size(), before);
        }
        // The stored state and date after the call are what the next check compares against.
        EXPECT_EQ(s.controller->lastCordwireRecordingState, c.stateAfter);
        EXPECT_EQ(s.controller->lastCordwireRecordingDate, c.dateAfter);
    }
}

TEST(HubBridge, DisplayTicksFollowARecordingThroughMidnight) {
    HubStation s;
    s.startLink();
    s.controller->startDisplayLoop();
    // Syncs with the hub, then lists each recording-state notice as its state and date.
    const auto states = [&] {
        s.sync();
        std::vector<QString> out;
        for (const QJsonObject& n : s.notices(kCordwireTopicRecordingState)) {
            out.push_back(n.value("state").toString() + " " + n.value("date").toString());
        }
        return out;
    };
    // Already recording at the first tick: the baseline, no notice.
    s.controller->recorder_ = recordingInto(kDayFile, 0);
    s.controller->isRecording = true;
    s.controller->tickDisplay();
    EXPECT_TRUE(states().empty());
    // Stopping and then starting again on later ticks gives a stopped and then a started notice,
    // each dated today.
    s.controller->isRecording = false;
    s.controller->tickDisplay();
    s.controller->isRecording = true;
    s.controller->tickDisplay();
    // A tick with nothing changed sends nothing.
    s.controller->tickDisplay();
    // Through midnight: the new day is announced once, on its first tick.
    s.clock.setNow(localSec("2026-05-11", 0, 0, 0) + 0.2);
    s.controller->tickDisplay();
    // The second tick of the new day sends nothing more.
    s.controller->tickDisplay();
    s.controller->isRecording = false;
    // Stopping on the new day sends stopped, dated with the new day.
    s.controller->tickDisplay();
    EXPECT_EQ(states(),
              (std::vector<QString>{"stopped 2026-05-10", "started 2026-05-10",
                                    "midnight-rolled-over 2026-05-11", "stopped 2026-05-11"}));
    // The rollover still names the file being written, the previous day's.
    EXPECT_EQ(s.notices(kCordwireTopicRecordingState)[2].value("audioURL").toString(), kDayFile);
}

TEST(HubBridge, CurrentRecordingIsPublishedOnTheFirstTickThenAfterMoreThanTwoSeconds) {
    HubStation s;
    s.startLink();
    {
        QSettings settings = appSettings();
        // The quality level set here, 1, is carried in every current-recording value.
        settings.setValue(kQualityLevelKey, 1);
    }
    s.controller->startDisplayLoop();
    // Both values' times come from this manual clock, which moves only through advance.
    const double start = s.clock.nowSec();
    const QString at = QString::fromStdString(formatIso8601UtcMillis(start));

    // No recorder and no row for today: no paths, no marker count, duration 0.
    s.controller->tickDisplay();
    s.sync();
    ASSERT_EQ(s.stateValues("wavestow.current-recording").size(), 1u);
    // With nothing recorded the value holds only date, recording false, zero duration, quality
    // level and time, with no file paths or marker count.
    EXPECT_EQ(s.stateValues("wavestow.current-recording")[0], QJsonObject({{"date", kToday},
                                                                           {"recording", false},
                                                                           {"durationSec", 0},
                                                                           {"qualityLevel", 1},
                                                                           {"at", at}}));

    s.controller->recorder_ = recordingInto(kDayFile, 754.5);
    s.controller->isRecording = true;
    DailyRecording yesterday;
    yesterday.date = "2026-05-09";
    yesterday.markerCount = 3;
    DailyRecording today;
    today.date = "2026-05-10";
    today.markerCount = 42;
    // The daily rows are matched by date, so today's marker count, 42, is used and yesterday's 3
    // is not.
    s.controller->dailyRecordings = {today, yesterday};
    s.clock.advance(2.0); // not strictly more than 2 s
    s.controller->tickDisplay();
    s.sync();
    EXPECT_EQ(s.stateValues("wavestow.current-recording").size(), 1u);
    // 2.5 seconds since the last value is more than two, so this tick publishes.
    s.clock.advance(0.5);
    s.controller->tickDisplay();
    s.sync();
    const auto values = s.stateValues("wavestow.current-recording");
    ASSERT_EQ(values.size(), 2u);
    // While recording, the value adds the audio path, the marker log path (the same name with a
    // .csv ending) and today's marker count, with the duration taken from the recorder.
    EXPECT_EQ(values[1],
              QJsonObject({{"date", kToday},
                           {"recording", true},
                           {"durationSec", 754.5},
                           {"qualityLevel", 1},
                           {"at", QString::fromStdString(formatIso8601UtcMillis(start + 2.5))},
                           {"audioURL", kDayFile},
                           {"csvURL", "/station/Logs/Audio/Wavestow_2026-05-10.csv"},
                           {"markerCount", 42}}));
}

TEST(HubBridge, SavedAircheckCarriesItsNineKeys) {
    HubStation s;
    s.controller->publishAircheckSaved("Morning", "liveMic", "2026-05-10", 6, 9, "/out/a.mp3", 1,
                                       60, "manual"); // before the link: nothing is sent
    s.startLink();
    // Once the link is up the notice goes out with every argument under its own key.
    s.controller->publishAircheckSaved("Drive", "voicetracked", "2026-05-09", 16, 18,
                                       "/out/Aircheck_Drive_VT_2026-05-09_16-18.mp3", 4, 312.5,
                                       "scheduled");
    s.sync();
    const auto notices = s.notices("wavestow.aircheck-saved");
    // Only one notice arrives, so the call made before the link was not held back and sent later.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0],
              QJsonObject({{"label", "Drive"},
                           {"mode", "voicetracked"},
                           {"date", "2026-05-09"},
                           {"startHour", 16},
                           {"endHour", 18},
                           {"outputPath", "/out/Aircheck_Drive_VT_2026-05-09_16-18.mp3"},
                           {"segmentCount", 4},
                           {"totalDurationSec", 312.5},
                           {"source", "scheduled"}}));
}

TEST(HubBridge, PlaybackStateNoticesBecomeMarkerRowsWhileRecording) {
    ScopedTimeZone zone("XYZ-1"); // one hour east of UTC
    struct Case {
        const char* payload;
        const char* clockTime; // nullptr: the time of handling
        const char* type;
        const char* label;
    };
    // Times in at become local clock times to the second: 14:05:09.123Z is 15:05:09 one hour east;
    // 16:05:09.5+01:00 is 15:05:09.5 UTC, so 16:05:09; 23:59:59.999-02:00 is 01:59:59.999 UTC the
    // next day, so 02:59:59.
    const Case cases[] = {
        {R"({"playbackState":"silence","cause":"no audio","silenceDurationSec":12.34,
             "at":"2025-03-01T14:05:09.123Z"})",
         "15:05:09", "silence_start", "Brightdeck dead-air start \u2014 no audio \u2014 12.3s"},
        {R"({"playbackState":"playing"})", nullptr, "brightdeck_resume", "Brightdeck resumed"},
        {R"({"playbackState":"buffering","at":"2025-03-01T14:05:09Z"})", "15:05:09",
         "brightdeck_state", "Brightdeck buffering"},
        {R"({"playbackState":"recovered","silenceDurationSec":5,"durationSec":7,
             "at":"2025-03-01T16:05:09.5+01:00"})",
         "16:05:09", "silence_end", "Brightdeck dead-air recovered \u2014 5.0s"},
        {R"({"playbackState":"paused","durationSec":90,"resumeAt":"2025-03-01T15:00:00Z",
             "at":"2025-03-01T23:59:59.999-02:00"})",
         "02:59:59", "brightdeck_pause",
         "Brightdeck paused \u2014 90.0s \u2014 resumeAt=2025-03-01T15:00:00Z"},
        {R"({"state":"stopped","at":"2025-03-01T14:05:09.123Z"})", "15:05:09", "brightdeck_stopped",
         "Brightdeck stopped"},
        {R"({"playbackState":3,"state":"paused","at":"2025-03-01T14:05:09.123Z"})", "15:05:09",
         "brightdeck_pause", "Brightdeck paused"},
        // Values of the wrong type count as missing; an unreadable time is the time of handling.
        {R"({"playbackState":"paused","cause":7,"durationSec":"5","resumeAt":1,"at":"noon"})",
         nullptr, "brightdeck_pause", "Brightdeck paused"},
        // A line feed in hub text reaches the recorder as it came; the log row quotes it away.
        {R"({"playbackState":"paused","cause":"two\nlines","at":"2025-03-01T14:05:09.123Z"})",
         "15:05:09", "brightdeck_pause", "Brightdeck paused \u2014 two\nlines"},
    };
    HubStation s;
    // Rows are made only while a recorder exists and is recording, as the next test shows.
    s.controller->recorder_ = recordingInto(kDayFile, 10);
    s.controller->isRecording = true;
    // The manual clock stays put across cases, so one handling time serves every row that lacks a
    // readable at.
    const std::string handledAt = formatLocalClock(s.clock.nowSec());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        // Cleared per case so each notice's row is the only one.
        s.controller->syntheticMarkers_.clear();
        // Only the payload is filled in, so the handler works from the payload alone here.
        CordwireMessage message;
        message.payload = json(c.payload);
        ASSERT_FALSE(message.payload.isEmpty());
        s.controller->handleBrightdeckPlaybackStateChanged(message);
        ASSERT_EQ(s.controller->syntheticMarkers_.size(), 1u);
        const auto& row = s.controller->syntheticMarkers_[0];
        EXPECT_EQ(row.clockTime, c.clockTime ? std::string(c.clockTime) : handledAt);
        // silence, playing, recovered, paused and stopped each get their own row type, and another
        // state word such as buffering gets the general state type with the word in its label. A
        // string playbackState is used first, and the state field only when playbackState is not a
        // string.
        EXPECT_EQ(row.type, c.type);
        // Labels add the cause and one-decimal durations after dashes: 12.34 prints as 12.3s,
        // recovered uses the silence duration 5 rather than durationSec 7, and pause labels add
        // durationSec and resumeAt.
        EXPECT_EQ(row.label, c.label);
        // Every row in this table has zero duration.
        EXPECT_EQ(row.durationSec, 0);
    }
}

TEST(HubBridge, PlaybackStateNoticesAreOnlyLoggedWhenNothingIsRecordedOrTheStateIsMissing) {
    HubStation s;
    LogCapture log;
    CordwireMessage message;
    message.payload = json(R"({"playbackState":"silence","cause":"dead\nair"})");
    s.controller->handleBrightdeckPlaybackStateChanged(message); // no recorder, not recording
    s.controller->recorder_ = recordingInto(kDayFile, 0);
    message.payload = json(R"({"playbackState":"playing","at":"2025-03-01T14:05:09.123Z"})");
    s.controller->handleBrightdeckPlaybackStateChanged(message); // a recorder, not recording
    s.controller->isRecording = true;
    // A null playbackState with no state field counts as a missing state, even while recording.
    message.payload = json(R"({"zeta":1,"cause":"x","alpha":[true],"playbackState":null})");
    s.controller->handleBrightdeckPlaybackStateChanged(message);
    EXPECT_TRUE(s.controller->syntheticMarkers_.empty());

    // A notice without at is logged with the time of handling.
    const QString now = QString::fromStdString(formatIso8601UtcMillis(s.clock.nowSec()));
    // The line feed in cause is written as backslash n so the log stays on one line, a missing
    // cause logs as empty, and the missing-state line lists the payload's keys sorted and the
    // payload as compact JSON in the sorted key order QJsonObject keeps.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "Wavestow Cordwire: brightdeck.playback-state-changed state=silence "
                  "cause=dead\\nair at=" +
                      now.toStdString(),
                  "Wavestow Cordwire: brightdeck.playback-state-changed state=playing cause= "
                  "at=2025-03-01T14:05:09.123Z",
                  "Wavestow Cordwire: brightdeck.playback-state-changed missing state field; "
                  "keys=[alpha, cause, playbackState, zeta]; "
                  "payload={\"alpha\":[true],\"cause\":\"x\",\"playbackState\":null,\"zeta\":1}",
              }));
}

// The real recorder on the line input: a notice from the hub while recording is one row of the
// day's marker log, and quitting while recording tells the hub it stopped.
TEST(HubBridge, NoticeFromTheHubIsOneMarkerRowAndQuitSendsStopped) {
    HubStation s;
    // The fake capture state is shared with the recorder factory, so it stays alive as long as any
    // recorder built from it.
    auto capture = std::make_shared<FakeCaptureState>();
    auto controller = std::make_unique<WavestowViewController>(
        ControllerEnvironment{&s.clock, &s.dialogs, PlaybackEngine::Output::none, s.client.get()});
    // The controller builds its recorder through this factory with its own clock, so the real
    // recorder runs on a fake line input.
    controller->makeRecorder = [capture](Clock& clock) {
        return std::make_unique<WSRecorder>(fakeInputRecorderOptions(clock, capture));
    };
    s.waitForSession([&] { controller->afterWindowReady(); }); // it ends by starting the link
    // The first tick sets the stopped baseline, so the start seen by the next tick is published.
    controller->tickDisplay();
    ASSERT_TRUE(controller->recorder->toggleRecording());
    controller->tickDisplay();
    s.sync();
    const QString dayFile = s.dayFile(kToday);
    ASSERT_EQ(s.notices(kCordwireTopicRecordingState).size(), 1u);
    EXPECT_EQ(s.notices(kCordwireTopicRecordingState)[0].value("state").toString(), "started");
    EXPECT_EQ(s.notices(kCordwireTopicRecordingState)[0].value("audioURL").toString(), dayFile);

    // The cause holds a comma and a line feed, both of which a CSV row has to handle.
    s.notifyFromPlayout(json(R"({"playbackState":"paused","cause":"operator,\nbreak",
                                 "at":"2026-05-10T10:15:00Z"})"));
    const QString log = s.dayFile(kToday, "csv");
    // The row's time is the notice's at as a local clock time; the line feed has become a space,
    // the label is quoted for its comma, and the duration is 0.
    const QString expectedRow = QString::fromStdString(
        formatLocalClock(*parseIso8601WithFraction("2026-05-10T10:15:00Z", IsoFraction::optional)) +
        ",brightdeck_pause,\"Brightdeck paused \u2014 operator, break\",0\n");
    QByteArray written;
    // The row is written some time after the notice arrives, so the file is polled; written keeps
    // the last read for the failure message.
    ASSERT_TRUE(waitUntil([&] {
        QFile file(log);
        written = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return written.contains("brightdeck_pause");
    })) << written.toStdString();
    // The file holds the header and this one row, so the notice made exactly one marker row.
    EXPECT_EQ(QString::fromUtf8(written), "timestamp,event,label,duration\n" + expectedRow);

    const size_t before = s.hub.received().size();
    // Quitting stops the recording and sends what the hub needs before it returns.
    controller->stopRecordingForQuit();
    EXPECT_FALSE(controller->isRecording);
    // What the quit path sent was written before it returned; the hub reads it now.
    ASSERT_FALSE(s.hub.waitForEnvelope("state-set", before + 2).isEmpty());
    // The quit sent exactly three envelopes, in order: the stopped notice with today's date, a
    // current-recording value with recording false and zero duration, and a heartbeat saying not
    // recording.
    std::vector<QJsonObject> sent(s.hub.received().begin() + long(before), s.hub.received().end());
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].value("topic").toString(), kCordwireTopicRecordingState);
    EXPECT_EQ(sent[0].value("payload").toObject().value("state").toString(), "stopped");
    EXPECT_EQ(sent[0].value("payload").toObject().value("date").toString(), kToday);
    const QJsonObject current = sent[1].value("payload").toObject();
    EXPECT_EQ(current.value("key").toString(), "wavestow.current-recording");
    EXPECT_FALSE(current.value("value").toObject().value("recording").toBool(true));
    EXPECT_EQ(current.value("value").toObject().value("durationSec").toDouble(-1), 0);
    const QJsonObject beat = sent[2].value("payload").toObject();
    EXPECT_EQ(beat.value("key").toString(), "wavestow.heartbeat");
    EXPECT_FALSE(beat.value("value").toObject().value("recording").toBool(true));

    // Quitting when the hub already heard the stop sends nothing more.
    controller->stopRecordingForQuit();
    s.sync();
    // The count stays at two, the started notice and the one stopped.
    EXPECT_EQ(s.notices(kCordwireTopicRecordingState).size(), 2u);
    // The controller is destroyed here, before the fixture's client and hub.
    controller.reset();
}

TEST(HubBridge, QuitRightAfterAStartNoTickSawStillSendsStopped) {
    HubStation s;
    s.startLink();
    s.controller->startDisplayLoop();
    s.controller->tickDisplay(); // baseline: stopped
    // A recording started and was stopped on the way out before any tick saw it.
    s.controller->publishCordwireQuitWhileRecording();
    s.sync();
    // The baseline tick published nothing, so the only notice is the quit's stopped, dated today,
    // even though no tick saw the recording start.
    const auto notices = s.notices(kCordwireTopicRecordingState);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].value("state").toString(), "stopped");
    EXPECT_EQ(notices[0].value("date").toString(), kToday);
}

TEST(HubBridge, LinkComesBackAfterTheHubWasGoneAndSubscribesAgain) {
    HubStation s;
    s.startLink();
    // Stopping the hub drops the session, and the client moves to reconnecting.
    s.hub.stop();
    ASSERT_TRUE(
        waitUntil([&] { return s.client->currentState().is<CordwireState::Reconnecting>(); }));
    // The count before the restart marks where the new session's traffic begins.
    const size_t before = s.hub.received().size();
    ASSERT_TRUE(s.hub.start());
    // The longer wait leaves room for the client's reconnect delay before the new session
    // subscribes again.
    const QJsonObject subscribe = s.hub.waitForEnvelope("subscribe", before, {}, 15000);
    ASSERT_FALSE(subscribe.isEmpty());
    EXPECT_EQ(subscribe.value("topic").toString(), kCordwireTopicBrightdeckPlaybackState);
    // The next heartbeat reaches the new session.
    s.clock.advance(5);
    EXPECT_FALSE(s.hub.waitForEnvelope("state-set", before).isEmpty());
}
