// A recording running over midnight: yesterday's file ends, today's set begins, and nothing
// recorded in between is lost; a clock set back re-arms without switching; a new day's file or
// recordings folder that cannot be made, or a full disk, is waited out while recording goes on.
#include "RecorderRig.h"
#include "archive/DayFiles.h"
#include "archive/MarkerLog.h"
#include "platform/Settings.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/ScopedTimeZone.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <chrono>
#include <cmath>
#include <ctime>
#include <gtest/gtest.h>
#include <thread>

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
    const QJsonObject m = manifestAt(today.json);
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

namespace {

// The clock moves on half a second before each half second of tone, as a line input goes.
void play(RecorderRig& rig, double seconds) {
    const PcmBuffer half = rig.capture->buffer(fixtures::makeTone(48000, 0.5, 440.0, 0.5f));
    for (int i = 0; i < int(std::lround(seconds * 2)); ++i) {
        rig.clock.advance(0.5);
        ASSERT_TRUE(rig.capture->feed(half));
    }
}

const char* const kTodaysRecording = "Recording (line input) → Wavestow_2025-03-15.mp3";

} // namespace

// The recordings folder cannot be made at midnight (moved aside with a plain file left in its
// place, as when a share is remounted; the old day's open file goes with it and is still
// written): recording goes on, the line names the folder, it is tried every second, and once
// it is back the new day's file opens with the time lost as silence.
TEST(RecorderMidnight, ARecordingsFolderThatCannotBeMadeAtMidnightIsWaitedOutWhileRecordingGoesOn) {
    ScopedTimeZone zone("UTC");
    RecorderRig rig(localSec(2025, 3, 14, 23, 59, 30));
    ASSERT_TRUE(rig.recorder->toggleRecording());
    const OutputURLs yesterday = rig.today();
    const QString folder = QFileInfo(yesterday.audio).path();
    play(rig, 15.0); // to 23:59:45
    ASSERT_TRUE(QDir().rename(folder, folder + ".aside"));
    writeFile(folder, "not a folder");
    LogCapture log;
    play(rig, 16.0); // to 00:00:01: the rollover
    EXPECT_TRUE(log.contains(
        "Wavestow recorder: rollover failed — the recordings folder could not be made"));
    EXPECT_TRUE(rig.recorder->isRecording());
    EXPECT_TRUE(rig.host.recordingFlag);
    EXPECT_TRUE(rig.capture->running);
    EXPECT_GT(rig.host.inputDb.load(), -30.0f) << "the input is still metered";
    EXPECT_TRUE(rig.recorder->isMidnightTimerArmed());
    const std::string blocked = "Recording — the recordings folder could not be created (Not a "
                                "directory). Still trying — " +
                                folder.toStdString();
    EXPECT_EQ(rig.host.status().toStdString(), blocked);
    EXPECT_TRUE(rig.host.outages.back());
    EXPECT_TRUE(rig.recorder->isDayFileRetryArmed());
    EXPECT_TRUE(log.contains("Wavestow recorder: stopped → " + yesterday.audio.toStdString()));
    EXPECT_TRUE(log.contains("Wavestow recorder: recordings folder cannot be created yet: Not a "
                             "directory — " +
                             folder.toStdString() + "; trying again every second"));

    play(rig, 14.0); // to 00:00:15, tried every second; the next try is at 00:00:16
    EXPECT_EQ(rig.host.status().toStdString(), blocked);
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(folder + ".aside", folder)); // back, with the old day's file
    play(rig, 30.0);                                       // to 00:00:45
    const OutputURLs today = rig.today();
    EXPECT_EQ(rig.host.status().toStdString(), kTodaysRecording);
    EXPECT_FALSE(rig.host.outages.back());
    EXPECT_EQ(rig.recorder->lastRecordingURL(), today.audio.toStdString());
    EXPECT_FALSE(rig.recorder->isDayFileRetryArmed());
    EXPECT_TRUE(log.containsPrefix("Wavestow recorder: rolled over → " + today.audio.toStdString() +
                                   " (15.0 s late"));
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("cannot be created") != std::string::npos;
                            }),
              1)
        << "one line for the outage until it ends";
    EXPECT_TRUE(waitUntil([&] { return log.containsPrefix("Wavestow recorder: gap filled — "); }));
    ASSERT_FALSE(rig.recorder->toggleRecording());
    EXPECT_FALSE(rig.recorder->isMidnightTimerArmed());
    EXPECT_EQ(rig.clock.pendingTimers(), 0) << "no try or timer outlasts the recording";

    const QJsonObject m = manifestAt(today.json);
    EXPECT_EQ(m["started_at_iso8601"].toString(), "2025-03-15T00:00:01.000Z");
    // Yesterday ends at the rollover (the half second before it came as it fired); today
    // holds 00:00:01 to 00:00:45, silence until the try after the folder was back.
    EXPECT_NEAR(decodedSeconds(yesterday.audio), 30.5, 0.15);
    EXPECT_NEAR(decodedSeconds(today.audio), 44.0, 0.6);
    double rate = 0;
    const auto samples = fixtures::decodeFile(today.audio.toStdString(), &rate);
    ASSERT_GT(rate, 0);
    const auto peak = [&](double from, double to) {
        float most = 0;
        for (auto i = size_t(from * rate); i < size_t(to * rate) && i < samples.size(); ++i) {
            most = std::max(most, std::fabs(samples[i]));
        }
        return most;
    };
    EXPECT_LT(peak(0.5, 13.0), 1e-4f) << "the time the folder was away is silence";
    EXPECT_GT(peak(16.0, 40.0), 0.3f) << "the tone after it";
}

// The new day's file is blocked at midnight, and while it is tried the recordings folder goes
// away and comes back empty: every try makes the folder first, so the file opens.
TEST(RecorderMidnight, EveryTryOfTheNewDaysFileMakesItsFolderFirst) {
    ScopedTimeZone zone("UTC");
    RecorderRig rig(localSec(2025, 3, 14, 23, 59, 50));
    const QString station = rig.home.file("station");
    QDir().mkpath(station);
    stationSettings().setValue(kStationFolderPathKey, station);
    ASSERT_TRUE(rig.recorder->toggleRecording());
    QDir().mkpath(station + "/Logs/Audio/Wavestow_2025-03-15.mp3"); // a folder in the way
    play(rig, 15.0);                                                // to 00:00:05
    ASSERT_EQ(rig.host.status().toStdString(),
              "Recording — Wavestow_2025-03-15.mp3 could not be opened (Is a directory). Still "
              "trying.");
    ASSERT_TRUE(QDir().rename(station + "/Logs", station + "/Logs.away"));
    QDir().mkpath(station + "/Logs"); // back, without its Audio folder
    play(rig, 2.0);
    EXPECT_EQ(rig.host.status().toStdString(), kTodaysRecording);
    EXPECT_EQ(rig.recorder->lastRecordingURL(),
              (station + "/Logs/Audio/Wavestow_2025-03-15.mp3").toStdString());
    EXPECT_TRUE(QFileInfo(station + "/Logs/Audio/Wavestow_2025-03-15.mp3").isFile());
}

// A new day's MP3 that cannot be opened at midnight is an outage like a full disk: recording
// goes on, the status line says so, the file is tried every second, and once it opens the
// time lost is silence in it, so the day starts one second after midnight as usual.
TEST(RecorderMidnight, NewDaysFileThatCannotBeOpenedIsTriedEverySecondAndTheTimeLostIsSilence) {
    ScopedTimeZone zone("UTC");
    RecorderRig rig(localSec(2025, 3, 14, 23, 59, 50));
    ASSERT_TRUE(rig.recorder->toggleRecording());
    const OutputURLs yesterday = rig.today();
    const QString blocked =
        QFileInfo(yesterday.audio).path() + "/Wavestow_2025-03-15.mp3"; // a folder in the way
    QDir().mkpath(blocked);
    LogCapture log;
    play(rig, 15.0); // to 00:00:05
    const OutputURLs today = rig.today();
    EXPECT_TRUE(log.contains("Wavestow recorder: rollover failed to open new MP3"));
    EXPECT_TRUE(log.contains("Wavestow recorder: stopped → " + yesterday.audio.toStdString()));
    EXPECT_TRUE(rig.recorder->isRecording());
    EXPECT_TRUE(rig.host.recordingFlag);
    EXPECT_EQ(rig.host.status().toStdString(),
              "Recording — Wavestow_2025-03-15.mp3 could not be opened (Is a directory). Still "
              "trying.");
    EXPECT_TRUE(rig.recorder->isDayFileRetryArmed());
    EXPECT_TRUE(rig.recorder->isMidnightTimerArmed());
    EXPECT_TRUE(rig.capture->running);

    ASSERT_TRUE(QDir(blocked).removeRecursively());
    play(rig, 5.0); // to 00:00:10
    EXPECT_EQ(rig.host.status().toStdString(), kTodaysRecording);
    EXPECT_EQ(rig.recorder->lastRecordingURL(), today.audio.toStdString());
    EXPECT_FALSE(rig.recorder->isDayFileRetryArmed());
    // The silence goes in off the main thread; a stop before it is in would cut it short.
    EXPECT_TRUE(waitUntil([&] { return log.containsPrefix("Wavestow recorder: gap filled — "); }));
    ASSERT_FALSE(rig.recorder->toggleRecording());

    const QJsonObject m = manifestAt(today.json);
    EXPECT_EQ(m["start_offset_sec"].toDouble(), 1.0);
    EXPECT_EQ(m["started_at_iso8601"].toString(), "2025-03-15T00:00:01.000Z");
    EXPECT_EQ(readFile(today.csv), "timestamp,event,label,duration\n");
    // Yesterday ends at the rollover; today holds 00:00:01 to 00:00:10, silence until it opened
    // (give or take the half-second buffer that came as it opened).
    EXPECT_NEAR(decodedSeconds(yesterday.audio), 10.5, 0.15);
    EXPECT_NEAR(decodedSeconds(today.audio), 9.0, 0.6);
}

// A disk full over midnight: the new day's file opens but takes no bytes. Its manifest is
// never left part-written, and once the disk takes bytes the manifest (anchored at the
// rollover) and the marker log are in place and the status line says "Recording" again.
TEST(RecorderMidnight, FullDiskOverMidnightLeavesTheNewDaysManifestWholeAndBringsEverythingBack) {
    ScopedTimeZone zone("UTC");
    RecorderRig rig(localSec(2025, 3, 14, 23, 59, 50));
    ASSERT_TRUE(rig.recorder->toggleRecording());
    play(rig, 2.0);
    QString status;
    bool manifestDuringOutage = true;
    {
        ScopedFileSizeLimit full(0);
        play(rig, 13.0); // to 00:00:05
        waitUntil([&] {
            return rig.host.status().startsWith("Recording — writing Wavestow_2025-03-15.mp3");
        });
        status = rig.host.status();
        manifestDuringOutage = QFileInfo::exists(rig.today().json);
    }
    const OutputURLs today = rig.today();
    EXPECT_EQ(status.toStdString(),
              "Recording — writing Wavestow_2025-03-15.mp3 failed: File too large. Still trying.");
    EXPECT_FALSE(manifestDuringOutage) << "no manifest, rather than part of one";
    play(rig, 5.0); // to 00:00:10
    EXPECT_TRUE(waitUntil([&] { return rig.host.status() == kTodaysRecording; }))
        << rig.host.status().toStdString();
    const QJsonObject m = manifestAt(today.json);
    EXPECT_EQ(m["start_offset_sec"].toDouble(), 1.0);
    EXPECT_EQ(m["started_at_iso8601"].toString(), "2025-03-15T00:00:01.000Z");
    EXPECT_EQ(readFile(today.csv), "timestamp,event,label,duration\n");
    ASSERT_FALSE(rig.recorder->toggleRecording());
    EXPECT_NEAR(decodedSeconds(today.audio), 9.0, 0.3);
}

// The day before's file takes bytes again just before midnight, and its report reaches the
// main thread only after the rollover failed to open the new day's file: that report must
// not end the every-second tries of the new day's file, or the day would go unrecorded.
TEST(RecorderMidnight, ALateWritesBackReportOfTheDayBeforeKeepsTheNewDaysFileTried) {
    ScopedTimeZone zone("UTC");
    RecorderRig rig(localSec(2025, 3, 14, 23, 59, 59, 500));
    const PcmBuffer half = rig.capture->buffer(fixtures::makeTone(48000, 0.5, 440.0, 0.5f));
    LogCapture log;
    {
        // A full disk: the day file opens, its manifest and log header are kept for later, and
        // its audio is not taken.
        ScopedFileSizeLimit full(0);
        ASSERT_TRUE(rig.recorder->toggleRecording());
        ASSERT_TRUE(rig.capture->feed(half));
        ASSERT_TRUE(waitUntil([&] { return rig.host.status().startsWith("Recording — writing"); }));
        rig.clock.advance(1.2); // 00:00:00.7: the header's try fails again
    }
    // The disk takes bytes again: the audio's report is posted, not yet handled.
    for (int i = 0; i < 400 && !log.containsPrefix("Wavestow recorder: MP3 writes to "); ++i) {
        ASSERT_TRUE(rig.capture->feed(half));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(log.containsPrefix("Wavestow recorder: MP3 writes to "));
    const QString blocked = QFileInfo(rig.today().audio).path() + "/Wavestow_2025-03-15.mp3";
    QDir().mkpath(blocked);
    rig.clock.advance(0.5); // the rollover cannot open the new day's file
    ASSERT_EQ(rig.host.status().toStdString(),
              "Recording — Wavestow_2025-03-15.mp3 could not be opened (Is a directory). Still "
              "trying.");
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(); // the day before's report, and its header written
    }
    EXPECT_TRUE(rig.recorder->isDayFileRetryArmed());

    ASSERT_TRUE(QDir(blocked).removeRecursively());
    rig.clock.advance(1.0);
    EXPECT_EQ(rig.host.status().toStdString(), kTodaysRecording);
    EXPECT_EQ(rig.recorder->lastRecordingURL(), rig.today().audio.toStdString());
}

// The line input lost before midnight, and the new day's file blocked at midnight: the line
// names the lost input all along, while the file's trouble changes and once the file opens,
// and says recording again only when the input is back.
TEST(RecorderMidnight, ALineInputLostBeforeMidnightStaysNamedThroughTheNewDaysFileTrouble) {
    ScopedTimeZone zone("UTC");
    RecorderRig rig(localSec(2025, 3, 14, 23, 59, 30));
    ASSERT_TRUE(rig.recorder->toggleRecording());
    play(rig, 5.0); // to 23:59:35
    const QString newDay = QFileInfo(rig.today().audio).path() + "/Wavestow_2025-03-15.mp3";
    QDir().mkpath(newDay); // a folder in the way
    rig.capture->startError = "no sound server (Connection refused)";
    ASSERT_TRUE(rig.capture->fail("the connection to the sound server failed"));
    ASSERT_TRUE(waitUntil([&] { return rig.recorder->isLineInputRetryArmed(); }));
    const size_t lostAt = rig.host.statuses.size() - 1;
    const std::string lost = "Line input lost — retrying…";
    EXPECT_EQ(rig.host.status().toStdString(), lost);

    rig.clock.advance(30.0); // past midnight: the new day's file cannot be opened
    EXPECT_EQ(rig.host.status().toStdString(),
              lost + " Recording — Wavestow_2025-03-15.mp3 could not be opened (Is a "
                     "directory). Still trying.");
    ASSERT_TRUE(QDir(newDay).removeRecursively());
    {
        const NamedPipe pipe(newDay); // another reason
        rig.clock.advance(2.0);
        EXPECT_EQ(rig.host.status().toStdString(),
                  lost + " Recording — Wavestow_2025-03-15.mp3 could not be opened (Not a "
                         "regular file). Still trying.");
        QFile::remove(newDay);
    }
    rig.clock.advance(2.0); // the file opens; the input is still away
    EXPECT_EQ(rig.recorder->lastRecordingURL(), rig.today().audio.toStdString());
    rig.clock.advance(20.0);
    EXPECT_EQ(rig.host.status().toStdString(), lost);
    EXPECT_TRUE(rig.host.outages.back());

    rig.capture->startError.clear();
    rig.clock.advance(5.0); // the next try opens the input
    EXPECT_EQ(rig.host.status().toStdString(),
              "Line input back — recording (line input) → Wavestow_2025-03-15.mp3");
    EXPECT_FALSE(rig.host.outages.back());
    for (size_t i = lostAt; i + 1 < rig.host.statuses.size(); ++i) {
        EXPECT_TRUE(rig.host.statuses[i].startsWith(QString::fromStdString(lost)) &&
                    rig.host.outages[i])
            << "until the input is back: " << rig.host.statuses[i].toStdString();
    }
}
