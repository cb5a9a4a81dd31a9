// A recording running over midnight: yesterday's file ends, today's set begins, and nothing
// recorded in between is lost; a clock set back re-arms without switching; a failed switch
// stops the recording and says so.
#include "RecorderRig.h"
#include "archive/MarkerLog.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/ScopedTimeZone.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <ctime>
#include <gtest/gtest.h>

namespace {

// Feeds `seconds` of a 48 kHz stereo tone in 4096-frame buffers, as the line input would.
void feedTone(FakeCaptureState& capture, double seconds) {
    const auto mono = fixtures::makeTone(48000, seconds, 440.0, 0.5f);
    for (size_t at = 0; at < mono.size(); at += 4096) {
        const size_t n = std::min<size_t>(4096, mono.size() - at);
        ASSERT_TRUE(capture.feed(capture.buffer(
            std::vector<float>(mono.begin() + ptrdiff_t(at), mono.begin() + ptrdiff_t(at + n)))));
    }
}

double decodedSeconds(const QString& path) {
    double rate = 0;
    const auto samples = fixtures::decodeFile(path.toStdString(), &rate);
    return rate > 0 ? double(samples.size()) / rate : 0;
}

} // namespace

TEST(RecorderMidnight, RecordingOverMidnightEndsYesterdaysFileAndStartsTodaysSet) {
    ScopedTimeZone zone("UTC");
    RecorderRig rig(localSec(2025, 3, 14, 23, 59, 50));
    LogCapture log;
    ASSERT_TRUE(rig.recorder->toggleRecording());
    EXPECT_TRUE(log.contains("Wavestow recorder: midnight rollover armed in 0m 11s"));
    const OutputURLs yesterday = rig.today();
    feedTone(*rig.capture, 5.0);

    rig.clock.advance(11.0); // the timer fires at 00:00:01
    const OutputURLs today = rig.today();
    ASSERT_NE(today.audio, yesterday.audio);
    EXPECT_TRUE(rig.recorder->isRecording());
    EXPECT_TRUE(rig.host.recordingFlag);
    EXPECT_EQ(rig.host.status().toStdString(), "Rolled over → Wavestow_2025-03-15.mp3");
    EXPECT_TRUE(log.contains("Wavestow recorder: midnight rollover firing"));
    EXPECT_TRUE(log.contains("Wavestow recorder: stopped → " + yesterday.audio.toStdString()));
    EXPECT_TRUE(log.contains("Wavestow recorder: rolled over → " + today.audio.toStdString()));
    EXPECT_TRUE(log.contains("Wavestow recorder: midnight rollover armed in 1440m 0s"));
    EXPECT_EQ(rig.recorder->lastRecordingURL(), today.audio.toStdString());
    EXPECT_EQ(rig.capture->starts, 1); // the source kept running

    feedTone(*rig.capture, 5.0);
    ASSERT_FALSE(rig.recorder->toggleRecording());

    // Today's set: the MP3, a manifest starting one second after midnight, the log header.
    QFile json(today.json);
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject m = QJsonDocument::fromJson(json.readAll()).object();
    EXPECT_EQ(m["start_offset_sec"].toDouble(), 1.0);
    EXPECT_EQ(m["started_at_iso8601"].toString(), "2025-03-15T00:00:01.000Z");
    EXPECT_EQ(m["device_name"].toString(), "Test Line In");
    QFile csv(today.csv);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll(), "timestamp,event,label,duration\n");
    // The two files hold the ten seconds sent, give or take each stream's own few frames.
    const double before = decodedSeconds(yesterday.audio);
    const double after = decodedSeconds(today.audio);
    EXPECT_NEAR(before, 5.0, 0.15);
    EXPECT_NEAR(after, 5.0, 0.15);
    EXPECT_NEAR(before + after, 10.0, 0.2);
}

TEST(RecorderMidnight, ClockSetBackRearmsWithoutSwitchingAndAStopCancelsTheTimer) {
    ScopedTimeZone zone("UTC");
    RecorderRig rig(localSec(2025, 3, 14, 23, 59, 50));
    ASSERT_TRUE(rig.recorder->toggleRecording());
    const OutputURLs day = rig.today();
    feedTone(*rig.capture, 1.0);
    zone.set("America/New_York"); // the local clock now reads four hours earlier (EDT)
    LogCapture log;
    rig.clock.advance(11.0);
    EXPECT_TRUE(log.contains("Wavestow recorder: midnight rollover firing"));
    EXPECT_TRUE(log.contains("Wavestow recorder: midnight rollover skipped — the clock still "
                             "reads 2025-03-14"));
    EXPECT_TRUE(log.contains("Wavestow recorder: midnight rollover armed in 240m 0s"));
    EXPECT_FALSE(log.containsPrefix("Wavestow recorder: stopped"));
    EXPECT_TRUE(rig.recorder->isRecording());
    EXPECT_EQ(rig.recorder->lastRecordingURL(), day.audio.toStdString());
    feedTone(*rig.capture, 1.0);
    // The eleven seconds the clock moved on go in as silence, off the capture thread.
    ASSERT_TRUE(waitUntil([&] { return rig.recorder->currentRecordingDurationSec() > 11.0; }));

    ASSERT_FALSE(rig.recorder->toggleRecording());
    rig.clock.advance(2 * 86400.0);
    EXPECT_FALSE(log.containsPrefix("Wavestow recorder: rolled over"));
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Wavestow recorder: midnight rollover firing"),
              1);
    // The same file went on: at the first buffer after the jump it caught up with the eleven
    // seconds the clock moved on, and the rest of that second's buffers followed.
    EXPECT_NEAR(decodedSeconds(day.audio), 11.0 + 1.0 - 4096 / 48000.0, 0.15);
}

TEST(RecorderMidnight, FailedRolloverStopsTheRecordingAndSaysSo) {
    ScopedTimeZone zone("UTC");
    RecorderRig rig(localSec(2025, 3, 14, 23, 59, 50));
    ASSERT_TRUE(rig.recorder->toggleRecording());
    const OutputURLs yesterday = rig.today();
    const QString blocked =
        QFileInfo(yesterday.audio).path() + "/Wavestow_2025-03-15.mp3"; // a folder in the way
    QDir().mkpath(blocked);
    feedTone(*rig.capture, 2.0);
    LogCapture log;
    rig.clock.advance(11.0);
    EXPECT_TRUE(log.contains("Wavestow recorder: rollover failed to open new MP3"));
    EXPECT_FALSE(rig.recorder->isRecording());
    EXPECT_FALSE(rig.host.recordingFlag);
    EXPECT_EQ(rig.host.status().toStdString(),
              "Recording stopped at midnight — Wavestow_2025-03-15.mp3 could not be opened (Is a "
              "directory).");
    EXPECT_FALSE(rig.capture->running);
    EXPECT_EQ(rig.host.inputDb.load(), -160.0f);
    // Yesterday's file was flushed and closed whole.
    EXPECT_TRUE(log.contains("Wavestow recorder: stopped → " + yesterday.audio.toStdString()));
    EXPECT_NEAR(decodedSeconds(yesterday.audio), 2.0, 0.15);
    // The re-armed timer finds nothing to do the next night, and none is left.
    EXPECT_TRUE(rig.recorder->isMidnightTimerArmed());
    rig.clock.advance(86400.0);
    EXPECT_FALSE(rig.recorder->isMidnightTimerArmed());
    EXPECT_EQ(rig.clock.pendingTimers(), 0);
}
