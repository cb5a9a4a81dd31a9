// The application on a private home with a fake hub of the test on its socket: it joins the
// hub as "Wavestow", keeps the heartbeat and the current recording fresh, announces a
// recording started by a playout client, writes a playback-state notice into the day's marker
// log, rides out the hub going away, and tells the hub it stopped when it quits while
// recording.
#include "AppRun.h"

#include "archive/Constants.h"
#include "platform/IsoTime.h"
#include "platform/Settings.h"
#include "support/FakeCordwireHub.h"
#include "support/LinkTestClient.h"
#include "support/TestHome.h"
#include "support/Wait.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The app listens on these ports, so both must be free before it is launched.
constexpr uint16_t kAudioPort = 9171;
constexpr uint16_t kMarkerPort = 9172;

// The probe server closes when it is destroyed on return, so a true result leaves the port free
// again.
bool portIsFree(uint16_t port) {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

// Three little-endian 32-bit words: the rate, the channel count, then 32. For 44100 Hz mono that
// is 12 bytes.
std::vector<uint8_t> handshake(uint32_t rate, uint32_t channels) {
    std::vector<uint8_t> bytes;
    for (uint32_t v : {rate, channels, 32u}) {
        appendLE32(bytes, v);
    }
    return bytes;
}

// What the hub has received, read the way the test asks for it.
struct HubLog {
    // Each query rereads everything the hub has received so far, so repeated calls see newer
    // envelopes.
    FakeCordwireHub& hub;

    // Returns the value objects of state-set envelopes whose payload key matches, in arrival
    // order. Passing from skips envelopes received before that index.
    std::vector<QJsonObject> stateValues(const QString& key, size_t from = 0) const {
        std::vector<QJsonObject> values;
        const auto& all = hub.received();
        for (size_t i = from; i < all.size(); ++i) {
            const QJsonObject payload = all[i].value("payload").toObject();
            if (all[i].value("type").toString() == "state-set" &&
                payload.value("key").toString() == key) {
                values.push_back(payload.value("value").toObject());
            }
        }
        return values;
    }
    // Returns the payloads of notify envelopes on the given topic, starting at index from.
    std::vector<QJsonObject> notices(const QString& topic, size_t from = 0) const {
        std::vector<QJsonObject> payloads;
        const auto& all = hub.received();
        for (size_t i = from; i < all.size(); ++i) {
            if (all[i].value("type").toString() == "notify" &&
                all[i].value("topic").toString() == topic) {
                payloads.push_back(all[i].value("payload").toObject());
            }
        }
        return payloads;
    }
    // Waits for the count-th value of key (from the start) and returns the time it was seen.
    std::optional<qint64> waitForStateCount(const QString& key, size_t count,
                                            const QElapsedTimer& since, int timeoutMs) const {
        // Counts from the first envelope, not from an offset, so count must include values seen
        // earlier. The returned time is the clock reading when the wait ends.
        if (!waitUntil([&] { return stateValues(key).size() >= count; }, timeoutMs)) {
            return std::nullopt;
        }
        return since.elapsed();
    }
};

// Returns an empty array when the file cannot be opened, so polling before the log exists simply
// sees no content.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(AppHub, JoinsTheHubPublishesFollowsPlaybackSurvivesTheHubAndSaysStoppedAtQuit) {
    // Fails early with advice, rather than timing out later, when another process holds a port.
    ASSERT_TRUE(portIsFree(kAudioPort) && portIsFree(kMarkerPort))
        << "ports 9171 and 9172 must be free for this test, but something listens on them "
           "(a running Wavestow?); stop it and run the test again";
    TestHome home;
    const QString recordings = home.home() + "/Kelvarin/Station/Logs/Audio";
    ASSERT_TRUE(QDir().mkpath(home.home() + "/Kelvarin/Station"));
    {
        // The settings object is destroyed at the end of the block, which writes the values before
        // the app starts.
        QSettings settings = appSettings();
        settings.setValue(kSourceModeKey, "brightdeck_tcp");
        settings.setValue(kAutoResumeOnLaunchKey, true);
    }
    const QString socketPath = home.path() + "/runtime/Kelvarin/sockets/cordwire.sock";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(socketPath).path()));
    // The fake hub listens on the socket under the private runtime folder, where the app looks for
    // it.
    FakeCordwireHub hub(socketPath);
    ASSERT_TRUE(hub.start());
    HubLog seen{hub};

    AppRun app(home.path(), false);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(app.start());

    // Joining: the announce under the application's name, the subscription, a heartbeat at
    // once and another about 5 s later, the current recording about every 2 s.
    const QJsonObject announce = hub.waitForEnvelope("announce", 0, {}, 30000);
    ASSERT_FALSE(announce.isEmpty()) << testing::PrintToString(app.lines());
    EXPECT_EQ(announce.value("from").toString(), "Wavestow");
    const qint64 joinedAt = clock.elapsed();
    const QJsonObject subscribe = hub.waitForEnvelope("subscribe");
    EXPECT_EQ(subscribe.value("topic").toString(), "brightdeck.playback-state-changed");
    const auto firstBeat = seen.waitForStateCount("wavestow.heartbeat", 1, clock, 10000);
    ASSERT_TRUE(firstBeat) << testing::PrintToString(app.lines());
    // The first heartbeat must arrive within 2 s of the announce.
    EXPECT_LT(*firstBeat - joinedAt, 2000);
    const QJsonObject beat = seen.stateValues("wavestow.heartbeat")[0];
    EXPECT_EQ(beat.value("version").toString(), "0.1.128");
    EXPECT_EQ(beat.value("recording"), QJsonValue(false));
    EXPECT_EQ(beat.value("sourceMode").toString(), "brightdeck_tcp");
    EXPECT_EQ(beat.value("brightdeckConnected"), QJsonValue(false));
    const auto secondBeat = seen.waitForStateCount("wavestow.heartbeat", 2, clock, 15000);
    ASSERT_TRUE(secondBeat);
    // The gap between heartbeats should be 5 s, give or take 1.5 s.
    EXPECT_NEAR(double(*secondBeat - *firstBeat), 5000, 1500);
    // Current-recording values kept arriving during the heartbeat waits. The next two are timed
    // from here, and their gap should be 2 s, give or take 1 s.
    const size_t currentSoFar = seen.stateValues("wavestow.current-recording").size();
    ASSERT_GE(currentSoFar, 2u);
    const auto nextCurrent =
        seen.waitForStateCount("wavestow.current-recording", currentSoFar + 1, clock, 10000);
    const auto afterThat =
        seen.waitForStateCount("wavestow.current-recording", currentSoFar + 2, clock, 10000);
    ASSERT_TRUE(nextCurrent && afterThat);
    EXPECT_NEAR(double(*afterThat - *nextCurrent), 2000, 1000);
    EXPECT_TRUE(app.find("Wavestow Cordwire: state = connected(sessionId: \"session-1\"") >= 0)
        << testing::PrintToString(app.lines());

    // A playout client's stream starts the recording that auto-resume waits for.
    std::unique_ptr<LinkTestClient> audio;
    // The client is created again on each attempt, because the app may not be listening on the
    // port yet.
    ASSERT_TRUE(waitUntil(
        [&] {
            audio = std::make_unique<LinkTestClient>(kAudioPort);
            return audio->isConnected();
        },
        30000));
    // With auto-resume on, this 44100 Hz mono handshake starts the day's recording.
    ASSERT_TRUE(audio->send(handshake(44100, 1)));
    const QString today = QDate::currentDate().toString(u"yyyy-MM-dd");
    const QString dayFile = recordings + "/Wavestow_" + today + ".mp3";
    ASSERT_TRUE(
        waitUntil([&] { return !seen.notices("wavestow.recording-state-changed").empty(); }, 15000))
        << testing::PrintToString(app.lines());
    const QJsonObject started = seen.notices("wavestow.recording-state-changed")[0];
    EXPECT_EQ(started.value("state").toString(), "started");
    EXPECT_EQ(started.value("date").toString(), today);
    EXPECT_EQ(started.value("audioURL").toString(), dayFile);
    // Waits until the latest heartbeat shows both recording and the playout link as connected.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto beats = seen.stateValues("wavestow.heartbeat");
            return beats.back().value("recording").toBool() &&
                   beats.back().value("brightdeckConnected").toBool();
        },
        10000));

    // A playback-state notice while recording becomes one row of the day's marker log.
    const char* at = "2026-05-08T14:05:09.123Z";
    hub.send({{"v", 1},
              {"type", "notify"},
              {"from", "Brightdeck"},
              {"topic", "brightdeck.playback-state-changed"},
              {"payload", QJsonObject{{"playbackState", "silence"},
                                      {"cause", "no audio"},
                                      {"silenceDurationSec", 12.34},
                                      {"at", at}}}});
    const QString markerLog = recordings + "/Wavestow_" + today + ".csv";
    // The expected row holds the notice's time as a local clock time, the silence_start event, a
    // label with the cause and the duration rounded to one decimal (12.34 becomes 12.3), and a
    // duration column of 0.
    const std::string row =
        formatLocalClock(*parseIso8601WithFraction(at)) +
        ",silence_start,Brightdeck dead-air start \u2014 no audio \u2014 12.3s,0\n";
    ASSERT_TRUE(waitUntil([&] { return readAll(markerLog).contains("silence_start"); }, 10000))
        << testing::PrintToString(app.lines());
    // The file must be the header plus exactly this one row.
    EXPECT_EQ(readAll(markerLog).toStdString(), "timestamp,event,label,duration\n" + row);
    EXPECT_TRUE(app.waitForLine(std::string("Wavestow Cordwire: brightdeck.playback-state-changed "
                                            "state=silence cause=no audio at=") +
                                    at,
                                5000));

    // The hub goes away and comes back: the link is made again and subscribes again.
    hub.stop();
    ASSERT_TRUE(app.waitForLine("Wavestow Cordwire: state = reconnecting(", 10000))
        << testing::PrintToString(app.lines());
    // Records the envelope count before the restart, so the subscribe search only sees envelopes
    // from the new session.
    const size_t afterRestart = hub.received().size();
    ASSERT_TRUE(hub.start());
    const QJsonObject again = hub.waitForEnvelope("subscribe", afterRestart, {}, 40000);
    ASSERT_FALSE(again.isEmpty()) << testing::PrintToString(app.lines());
    EXPECT_EQ(again.value("topic").toString(), "brightdeck.playback-state-changed");
    // One session before the hub stopped and one after it came back.
    EXPECT_EQ(hub.sessionsOpened(), 2);

    // Quitting while recording: the hub hears that it stopped, then the last state.
    const size_t beforeQuit = hub.received().size();
    // QProcess::terminate sends a termination request. The app must treat it as an ordinary quit
    // and exit with code 0.
    app.process().terminate();
    ASSERT_TRUE(app.process().waitForFinished(15000));
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0) << testing::PrintToString(app.lines());
    // Both a stop notice and a heartbeat must arrive after the quit began.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !seen.notices("wavestow.recording-state-changed", beforeQuit).empty() &&
                   !seen.stateValues("wavestow.heartbeat", beforeQuit).empty();
        },
        5000))
        << testing::PrintToString(app.lines());
    const QJsonObject stopped = seen.notices("wavestow.recording-state-changed", beforeQuit)[0];
    EXPECT_EQ(stopped.value("state").toString(), "stopped");
    EXPECT_EQ(stopped.value("date").toString(), today);
    const auto lastCurrent = seen.stateValues("wavestow.current-recording", beforeQuit);
    ASSERT_FALSE(lastCurrent.empty());
    // The last state values sent must both report that nothing is recording.
    EXPECT_EQ(lastCurrent.back().value("recording"), QJsonValue(false));
    EXPECT_EQ(seen.stateValues("wavestow.heartbeat", beforeQuit).back().value("recording"),
              QJsonValue(false));
    EXPECT_TRUE(
        app.waitForLine("Wavestow recorder: stopped \u2192 " + dayFile.toStdString(), 5000));
}
