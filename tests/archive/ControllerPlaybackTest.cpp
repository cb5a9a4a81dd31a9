// Opening and playing a day through the controller, with an engine without output and a
// manual clock: the playhead, the segment played, the end of the file, the waveform and the
// export's inputs.
#include "archive/DayAudio.h"
#include "archive/FrameCopyExport.h"
#include "platform/AudioFile.h"
#include "platform/FileOps.h"
#include "platform/NumberFormat.h"
#include "shell/StatusBarView.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/TestController.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QPushButton>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace {

using Station = ControllerStation;
const QString kDay = QStringLiteral("2026-05-09");

} // namespace

TEST(ControllerLoad, LogsTheDayAndPlacesThePlayheadAtItsFirstAudio) {
    Station s;
    const QString path = s.writeDay(kDay, 10, 36000.0);
    TestController& c = s.make();
    LogCapture log;
    c.loadRecording(path);

    ASSERT_TRUE(c.loadedFile);
    // The frame walk gives the decoder's own length.
    const auto decoded = AudioFile::open(path.toStdString());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(c.loadedFile->lengthFrames(), decoded->lengthFrames());
    const double rate = decoded->sampleRate();
    EXPECT_EQ(c.loadedFile->sampleRate(), rate);
    const double duration = double(decoded->lengthFrames()) / rate;

    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Wavestow: Loaded manifest \u2014 start_offset_sec=36000.0, "
                        "source=brightdeck_tcp");
    EXPECT_EQ(lines[1], "Wavestow: Loaded recording \u2014 " + formatShortest(duration) + "s @ " +
                            formatShortest(rate) + "Hz from " + path.toStdString());
    EXPECT_EQ(c.loadedFileURL, path);
    EXPECT_EQ(c.playheadSec, 36000.0);
    EXPECT_EQ(c.currentRecordingOffsetSec(), 36000.0);
    EXPECT_EQ(c.timelineDuration, 86400.0);
    EXPECT_EQ(c.loadedFileSampleRate, rate);
}

TEST(ControllerLoad, WithoutManifestTheDayStartsAtMidnight) {
    Station s;
    const QString path = s.writeDay(kDay, 2);
    TestController& c = s.make();
    LogCapture log;
    c.loadRecording(path);
    EXPECT_TRUE(log.contains("Wavestow: No manifest sidecar; using fallback offset 0.0s"));
    EXPECT_EQ(c.playheadSec, 0.0);
    EXPECT_FALSE(c.loadedManifest);
}

// A day that does not open unloads the previous one; the alert only when not silent.
TEST(ControllerLoad, FailedOpenUnloadsAndAlertsUnlessSilent) {
    Station s;
    const QString good = s.writeDay(kDay, 2, 100.0);
    s.writeMarkers(kDay, "00:02:00,break,Ads,30\n");
    const QString empty = s.dayFile("2026-05-08");
    s.writeBytes(empty, "");
    TestController& c = s.make();

    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "with alerts");
        c.loadRecording(good);
        ASSERT_FALSE(c.allMarkers.empty());
        c.jumpTo(500);
        LogCapture log;
        c.loadRecording(empty, silent);
        EXPECT_FALSE(c.loadedFile);
        EXPECT_FALSE(c.loadedFileURL);
        EXPECT_FALSE(c.loadedManifest);
        EXPECT_FALSE(c.peaksData);
        EXPECT_TRUE(c.allMarkers.empty());
        EXPECT_EQ(c.playheadSec, 500.0);
        EXPECT_TRUE(log.containsPrefix("Wavestow: Failed to load recording at " +
                                       empty.toStdString() + ": "));
        EXPECT_EQ(s.dialogs.alerts.size(), silent ? 0u : 1u);
    }
    const AlertRequest& alert = s.dialogs.alerts.back();
    EXPECT_EQ(alert.title, "Couldn't load recording");
    EXPECT_TRUE(alert.informativeText.startsWith(
        "The audio file at Wavestow_2026-05-08.mp3 couldn't be opened. It may be empty (0-byte) "
        "or corrupted.\n\nDetails: "))
        << alert.informativeText.toStdString();
    EXPECT_EQ(alert.buttons, QStringList{"OK"});
}

// ---- The play state ----------------------------------------------------------------------

TEST(ControllerPlayback, NothingLoadedNothingPlays) {
    Station s;
    TestController& c = s.make();
    LogCapture log;
    c.togglePlayback();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Wavestow: No file loaded"});
    EXPECT_FALSE(c.isPlaying);
    EXPECT_FALSE(c.audioEngine->currentSegment());
}

TEST(ControllerPlayback, JumpClampsAndRestartsOnlyWhilePlaying) {
    Station s;
    const QString path = s.writeDay(kDay, 5, 100.0);
    TestController& c = s.make();
    c.loadRecording(path);

    c.jumpTo(-5);
    EXPECT_EQ(c.playheadSec, 0.0);
    c.jumpTo(90000);
    EXPECT_EQ(c.playheadSec, 86399.99);
    EXPECT_FALSE(c.audioEngine->currentSegment());

    const double rate = c.loadedFile->sampleRate();
    c.jumpTo(102);
    c.togglePlayback();
    ASSERT_TRUE(c.isPlaying);
    EXPECT_EQ(c.audioEngine->currentSegment()->startFrame, int64_t(2 * rate));
    s.clock.advance(1);
    c.jumpTo(103.5);
    EXPECT_TRUE(c.isPlaying);
    EXPECT_EQ(c.playheadSec, 103.5);
    EXPECT_EQ(c.playStartFromSec, 103.5);
    EXPECT_EQ(c.playStartHostTime, s.clock.nowSec());
    EXPECT_EQ(c.audioEngine->currentSegment()->startFrame, int64_t(3.5 * rate));
    EXPECT_EQ(c.audioEngine->currentSegment()->frameCount,
              c.loadedFile->lengthFrames() - int64_t(3.5 * rate));
}

// Before the day's first audio the playhead starts where asked and the audio waits for it.
TEST(ControllerPlayback, StartBeforeTheFirstAudioKeepsPlayheadAndAudioInStep) {
    Station s;
    const QString path = s.writeDay(kDay, 5, 36000.0);
    TestController& c = s.make();
    c.loadRecording(path);
    c.startPlayback(35990);
    ASSERT_TRUE(c.isPlaying);
    const auto segment = c.audioEngine->currentSegment();
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->startFrame, 0);
    EXPECT_EQ(segment->leadingSilenceFrames, int64_t(10 * c.loadedFile->sampleRate()));
    EXPECT_EQ(segment->frameCount, c.loadedFile->lengthFrames());
    EXPECT_EQ(c.playheadSec, 35990.0);

    s.clock.advance(4);
    c.advancePlayhead();
    EXPECT_EQ(c.playheadSec, 35994.0);
    EXPECT_TRUE(c.isPlaying);
}

// At or past the end the last frame is played; the next tick brings the playhead back to the
// end and stops.
TEST(ControllerPlayback, StartAtTheEndPlaysTheLastFrameAndTheTickStops) {
    Station s;
    const QString path = s.writeDay(kDay, 3, 600.0);
    TestController& c = s.make();
    QPushButton play;
    c.playButton = &play;
    c.loadRecording(path);
    const double end = 600.0 + c.loadedFile->durationSec();

    c.startPlayback(end + 50);
    ASSERT_TRUE(c.isPlaying);
    // The title as set; drawn as text, or as the style's icon where the font has no glyph.
    EXPECT_EQ(play.accessibleName(), "\u23F8");
    EXPECT_EQ(c.audioEngine->currentSegment()->startFrame, c.loadedFile->lengthFrames() - 1);
    EXPECT_EQ(c.audioEngine->currentSegment()->frameCount, 1);

    c.advancePlayhead();
    EXPECT_EQ(c.playheadSec, end);
    EXPECT_FALSE(c.isPlaying);
    EXPECT_EQ(play.accessibleName(), "\u25B6");
    EXPECT_FALSE(c.audioEngine->currentSegment());
}

TEST(ControllerPlayback, TheClockEndsPlaybackExactlyAtTheEnd) {
    Station s;
    const QString path = s.writeDay(kDay, 3, 600.0);
    TestController& c = s.make();
    c.loadRecording(path);
    const double end = 600.0 + c.loadedFile->durationSec();
    c.togglePlayback();
    s.clock.advance(1);
    c.advancePlayhead();
    EXPECT_EQ(c.playheadSec, 601.0);
    EXPECT_TRUE(c.isPlaying);
    s.clock.advance(10);
    c.advancePlayhead();
    EXPECT_EQ(c.playheadSec, end);
    EXPECT_FALSE(c.isPlaying);
}

TEST(ControllerPlayback, ZeroFrameFileHasNothingToPlay) {
    Station s;
    TestController& c = s.make();
    QPushButton play("keep");
    c.playButton = &play;
    c.loadedFile = std::make_shared<DayAudio>(s.dayFile(kDay), 0, 22050.0, 1);
    c.playheadSec = 30;
    LogCapture log;
    c.startPlayback(30);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"Wavestow: At end of file \u2014 nothing to play"});
    EXPECT_FALSE(c.isPlaying);
    EXPECT_EQ(c.playStartHostTime, 0.0);
    EXPECT_EQ(play.text(), "keep");
}

TEST(ControllerPlayback, ToggleTwiceStopsWhereTheTickLeftThePlayhead) {
    Station s;
    const QString path = s.writeDay(kDay, 5, 1000.0);
    TestController& c = s.make();
    c.loadRecording(path);
    c.togglePlayback();
    EXPECT_TRUE(c.isPlaying);
    EXPECT_EQ(c.playStartFromSec, 1000.0);
    s.clock.advance(2.5);
    c.advancePlayhead();
    c.togglePlayback();
    EXPECT_FALSE(c.isPlaying);
    EXPECT_EQ(c.playheadSec, 1002.5);
    EXPECT_FALSE(c.audioEngine->currentSegment());
    EXPECT_EQ(c.playbackLevelDbL.load(), -160.0f);
}

// ---- Waveform ----------------------------------------------------------------------------

TEST(ControllerWaveform, ComputedOnceThenReadFromTheCache) {
    Station s;
    const QString path = s.writeDay(kDay, 4);
    TestController& c = s.make();
    LogCapture log;
    c.loadRecording(path);
    EXPECT_TRUE(c.isGeneratingPeaks);
    ASSERT_TRUE(waitUntil([&] { return !c.isGeneratingPeaks; }));
    ASSERT_TRUE(c.peaksData);
    const size_t buckets = c.peaksData->rms.size();
    EXPECT_GT(buckets, 10u);
    EXPECT_TRUE(entryPresent(s.dayFile(kDay, "peaks")));

    c.loadRecording(path);
    EXPECT_FALSE(c.isGeneratingPeaks);
    ASSERT_TRUE(c.peaksData);
    EXPECT_EQ(c.peaksData->rms.size(), buckets);
    EXPECT_TRUE(log.contains("Wavestow: Loaded peaks from cache (" + std::to_string(buckets) +
                             " buckets)"));
}

// The day being recorded is always computed afresh, also when playback starts on it.
TEST(ControllerWaveform, LiveDayIsRecomputedOnPlaybackStart) {
    Station s;
    const QString path = s.writeDay(kDay, 4);
    TestController& c = s.make();
    c.loadRecording(path);
    ASSERT_TRUE(waitUntil([&] { return !c.isGeneratingPeaks; }));
    ASSERT_TRUE(entryPresent(s.dayFile(kDay, "peaks")));

    c.recorder_ = RecorderSnapshot{true, true, path, 4};
    c.startPlayback(0);
    EXPECT_TRUE(c.isGeneratingPeaks);
    ASSERT_TRUE(waitUntil([&] { return !c.isGeneratingPeaks; }));
    EXPECT_TRUE(c.peaksData);
}

// A waveform finished for a day that is no longer open is dropped.
TEST(ControllerWaveform, ResultForADayNoLongerOpenIsDropped) {
    Station s;
    const QString first = s.writeDay("2026-05-08", 60);
    const QString second = s.writeDay(kDay, 4);
    TestController& c = s.make();
    c.loadRecording(second);
    ASSERT_TRUE(waitUntil([&] { return !c.isGeneratingPeaks; }));
    const auto secondPeaks = c.peaksData;
    ASSERT_TRUE(secondPeaks);

    c.loadRecording(first); // computation starts
    ASSERT_TRUE(c.isGeneratingPeaks);
    EXPECT_EQ(c.statusBarText->text(), "Preparing waveform\u2026");
    c.loadRecording(second); // from the cache at once
    ASSERT_TRUE(c.peaksData);
    // The first day's computation still finishes and hands its result over, but it is
    // dropped before anything is written, and the notice goes with it...
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(entryPresent(s.dayFile("2026-05-08", "peaks")));
    EXPECT_EQ(c.statusBarText->text(), "");
    // ...and the open day keeps its own waveform.
    EXPECT_EQ(c.peaksData->rms, secondPeaks->rms);
    EXPECT_EQ(c.loadedFileURL, second);
}

// A day deleted while its waveform is computed does not get its cache back, and the notice
// does not stay.
TEST(ControllerWaveform, DayUnloadedWhileComputingGetsNoCacheAndNoStuckNotice) {
    Station s;
    const QString day = s.writeDay("2026-05-08", 60);
    TestController& c = s.make();
    c.loadRecording(day);
    ASSERT_TRUE(c.isGeneratingPeaks);
    QFile::remove(s.dayFile("2026-05-08"));
    c.loadRecording(s.dayFile("2026-05-08"), true); // gone: nothing is open now
    ASSERT_FALSE(c.loadedFileURL);
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(entryPresent(s.dayFile("2026-05-08", "peaks")));
    EXPECT_EQ(c.statusBarText->text(), "");
}

// A finished waveform ends its own notice only: what the recorder or another part said
// meanwhile stays on the line. When the notice itself is still shown, the line says again
// what the recorder said (here its failing write, which it tells once per outage), not
// nothing.
TEST(ControllerWaveform, FinishedWaveformEndsOnlyItsOwnNoticeAndGivesTheRecordersTextBack) {
    Station s;
    const QString day = s.writeDay("2026-05-08", 20);
    TestController& c = s.make();
    const QString failure =
        "Recording \u2014 writing Wavestow_2026-05-10.mp3 failed: No space left on device. Still "
        "trying.";
    c.loadRecording(day);
    ASSERT_TRUE(c.isGeneratingPeaks);
    EXPECT_EQ(c.statusBarText->text(), "Preparing waveform\u2026");
    c.setRecorderStatus(failure, true);
    ASSERT_TRUE(waitUntil([&] { return !c.isGeneratingPeaks; }));
    EXPECT_TRUE(c.peaksData);
    EXPECT_EQ(c.statusBarText->text(), failure);

    QFile::remove(s.dayFile("2026-05-08", "peaks"));
    c.loadRecording(day);
    ASSERT_TRUE(c.isGeneratingPeaks);
    c.setStatusText("Aircheck saved: Morning.mp3");
    ASSERT_TRUE(waitUntil([&] { return !c.isGeneratingPeaks; }));
    EXPECT_EQ(c.statusBarText->text(), "Aircheck saved: Morning.mp3");

    QFile::remove(s.dayFile("2026-05-08", "peaks"));
    c.loadRecording(day);
    ASSERT_TRUE(c.isGeneratingPeaks);
    ASSERT_TRUE(waitUntil([&] { return !c.isGeneratingPeaks; }));
    EXPECT_EQ(c.statusBarText->text(), failure);
}

// Play on the day being recorded prepares its waveform afresh; a write failure the recorder
// told before is on the line again afterwards (it will not tell it again in this outage).
TEST(ControllerWaveform, PlayOnTheLiveDayDuringAnOutageLeavesTheOutageText) {
    Station s;
    const QString path = s.writeDay(kDay, 4);
    TestController& c = s.make();
    c.recorder_ = RecorderSnapshot{true, true, path, 4};
    const QString failure =
        "Recording \u2014 writing Wavestow_2026-05-09.mp3 failed: No space left on device. Still "
        "trying.";
    c.loadRecording(path);
    ASSERT_TRUE(waitUntil([&] { return !c.isGeneratingPeaks; }));
    c.setRecorderStatus(failure, true);
    c.startPlayback(0);
    ASSERT_TRUE(c.isGeneratingPeaks);
    ASSERT_TRUE(waitUntil([&] { return !c.isGeneratingPeaks; }));
    EXPECT_TRUE(c.peaksData);
    EXPECT_EQ(c.statusBarText->text(), failure);
}

TEST(ControllerWaveform, LiveBucketsGrowTheRecordedDayOnly) {
    Station s;
    const QString path = s.writeDay(kDay, 2);
    TestController& c = s.make();
    c.appendLivePeak(0.5f, 0.25); // nothing loaded
    EXPECT_FALSE(c.peaksData);

    c.recorder_ = RecorderSnapshot{true, true, path, 2};
    c.loadRecording(path);
    ASSERT_TRUE(waitUntil([&] { return !c.isGeneratingPeaks; }));
    const size_t before = c.peaksData->rms.size();
    c.appendLivePeak(0.5f, 0.25);
    EXPECT_EQ(c.peaksData->rms.size(), before + 1);
    EXPECT_EQ(c.lastLivePeakRepaint, s.clock.nowSec());

    c.recorder_.lastRecordingPath = s.dayFile("2026-05-10");
    c.appendLivePeak(0.5f, 0.25);
    EXPECT_EQ(c.peaksData->rms.size(), before + 1);
}

// ---- Export ------------------------------------------------------------------------------

TEST(ControllerExport, CutsTheSelectionsOfTheLoadedDay) {
    Station s;
    const QString path = s.writeDay(kDay, 30, 36000.0);
    TestController& c = s.make();
    const QString out = s.home.file("cut.mp3");

    std::optional<std::optional<ExportError>> result;
    c.exportSelectionsToMP3(std::nullopt, out, [&](std::optional<ExportError> e) { result = e; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->description(), "No source recording loaded.");

    c.loadRecording(path);
    c.selections.push_back(Selection{QUuid::createUuid(), 36010, 36020});
    result.reset();
    c.exportSelectionsToMP3(std::nullopt, out, [&](std::optional<ExportError> e) { result = e; });
    // Changing the selections after the call changes nothing.
    c.selections.clear();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    const auto cut = AudioFile::open(out.toStdString());
    ASSERT_TRUE(cut);
    EXPECT_NEAR(double(cut->lengthFrames()) / cut->sampleRate(), 10.0, 0.1);
}
