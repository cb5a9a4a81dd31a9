// The recorder's small pure pieces: wall-clock padding and drift, live waveform buckets, the
// repeat window, the rollover delay, a day file's quality and the silence that fills a gap.
#include "archive/MP3Frames.h"
#include "capture/DayFileOpening.h"
#include "capture/PeakBuckets.h"
#include "capture/RecorderDayFiles.h"
#include "capture/RecorderMarkerLog.h"
#include "capture/WallClockSync.h"
#include "support/AudioFixtures.h"
#include "support/ScopedTimeZone.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Seconds since 1970 of a local date and time.
double localSec(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return double(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)).toMSecsSinceEpoch()) / 1000.0;
}

// The clock reading that makes the clock's frame count exactly `frames` at 22050 Hz.
double elapsedFor(int64_t frames) {
    return (double(frames) + 0.5) / 22050.0;
}

} // namespace

// ---- Wall-clock padding and drift ------------------------------------------------------

TEST(WallClockSync, PadsOnlyAboveTheToleranceAndAtMostOneSecondPerBuffer) {
    struct Case {
        int64_t deficit;
        int pad;
    };
    const Case cases[] = {{1100, 0},      {1101, 1101}, {22050, 22050},
                          {50000, 22050}, {0, 0},       {-4096, 0}};
    for (const auto& c : cases) {
        const int64_t written = 100000;
        const int64_t n = 2048;
        const auto d = wallClockPad(elapsedFor(written + n + c.deficit), 22050, written, n);
        EXPECT_EQ(d.deficit, c.deficit);
        EXPECT_EQ(d.pad, c.pad) << "deficit " << c.deficit;
    }
    // A 50 000-frame gap closes over the next buffers, 22050 at most ahead of each.
    const double elapsed = elapsedFor(52048);
    int64_t written = 0;
    std::vector<int> pads;
    for (int i = 0; i < 4; ++i) {
        const auto d = wallClockPad(elapsed, 22050, written, 2048);
        pads.push_back(d.pad);
        written += d.pad + 2048;
    }
    EXPECT_EQ(pads, (std::vector<int>{22050, 22050, 1804, 0}));
    EXPECT_EQ(padReportText(wallClockPad(elapsedFor(1101 + 2048), 22050, 0, 2048), 22050),
              "wall-clock pad — 1101 frames (0.050s) silence inserted to close gap (deficit was "
              "1101 frames)");
}

TEST(WallClockSync, DriftIsPositiveWhenTheFileLags) {
    const auto lagging = driftReport(1.0, 22050, 22050 - 441);
    EXPECT_EQ(lagging.expectedFrames, 22050);
    EXPECT_EQ(lagging.driftMs, 20);
    EXPECT_EQ(driftReportText(lagging),
              "wall_elapsed=1.000s expected_frames=22050 actual_frames=21609 drift=20ms");
    EXPECT_EQ(driftReport(2.0, 22050, 44100 + 2205).driftMs, -100);
}

// Blocks of 4800 frames at 48 kHz (0.1 s) converted to 22050 Hz: the time a block stands for
// is when its last converted frame was taken, net of how late it arrived.
TEST(WallClockSync, CaptureTimeIsTheLeastLateArrivalCarriedForward) {
    CaptureTimeEstimate times;
    // Block k is taken at 0.1 k s plus whatever the source lost before it, and arrives 30 ms,
    // 5 ms or 80 ms later by turns.
    const double late[] = {0.030, 0.005, 0.080};
    double lost = 0;
    double arrived = 0;
    const auto block = [&](int k, int64_t converted = 2205) {
        arrived = 0.1 * k + lost + late[k % 3];
        return times.takenAt(arrived, 4800, 48000, converted, 22050);
    };
    EXPECT_DOUBLE_EQ(block(1), 0.1 + late[1]); // nothing earlier to go by: its arrival
    int k = 2;
    for (; k < 30; ++k) {
        EXPECT_NEAR(block(k), 0.1 * k + 0.005, 1e-9) << k;
    }
    // What the converter still holds is not out yet: 441 frames short is 20 ms earlier, and
    // once they are out the block after is back in step.
    EXPECT_NEAR(block(30, 2205 - 441), 3.0 + 0.005 - 0.02, 1e-9);
    EXPECT_NEAR(block(31, 2205 + 441), 3.1 + 0.005, 1e-9);

    // The source slips by 0.1 s, less than a gap: it shows once the jitter window no longer
    // holds the least late block from before (the last before it).
    double lastBefore = arrived;
    lost = 0.1;
    double t = 0;
    for (k = 32; (t = block(k)) < 0.1 * k + 0.05; ++k) {
        EXPECT_NEAR(t, 0.1 * k + 0.005, 1e-6) << k;
        EXPECT_GE(lastBefore, arrived - kDeliveryJitterWindowSec) << k;
    }
    EXPECT_NEAR(t, 0.1 * k + 0.1 + 0.005, 1e-6);
    EXPECT_LT(lastBefore, arrived - kDeliveryJitterWindowSec);
    while (k % 3 != 1) {
        ++k;
        EXPECT_NEAR(block(k), 0.1 * k + 0.105, 1e-6);
    }

    // Then it loses a second: a gap, which shows once the gap window no longer holds the
    // block before it, 2 s after that block, 1 s after the audio came back.
    lastBefore = arrived;
    lost = 1.1;
    const int back = ++k;
    for (; (t = block(k)) < 0.1 * k + 0.5; ++k) {
        EXPECT_NEAR(t, 0.1 * k + 0.105, 1e-6) << k;
        EXPECT_GE(lastBefore, arrived - kGapWindowSec) << k;
    }
    EXPECT_NEAR(t, 0.1 * k + 1.105, 1e-6);
    EXPECT_LT(lastBefore, arrived - kGapWindowSec);
    EXPECT_NEAR(0.1 * (k - back), 1.0, 0.15);

    // A clock set back starts afresh.
    EXPECT_DOUBLE_EQ(times.takenAt(1.0, 4800, 48000, 2205, 22050), 1.0);
}

// ---- Live waveform buckets --------------------------------------------------------------

TEST(PeakBuckets, BucketsRunOnAcrossBuffersAndSilence) {
    EXPECT_EQ(peakBucketFrames(22050), 5512);
    PeakBucketAccumulator bucket;
    bucket.reset(peakBucketFrames(22050), 0);
    std::vector<float> finished;
    const std::vector<float> half(2048, 0.5f);
    for (int i = 0; i < 3; ++i) {
        bucket.feed(half, finished);
        EXPECT_EQ(finished.size(), i < 2 ? 0u : 1u) << "after buffer " << i + 1;
    }
    EXPECT_EQ(bucket.sampleCount(), 632);
    EXPECT_NEAR(finished[0], 0.5f, 1e-4);
    // The open bucket goes on through silence: 632 frames at 0.5, 4880 silent.
    bucket.feedSilence(4880 + 5512 + 10, finished);
    ASSERT_EQ(finished.size(), 3u);
    EXPECT_NEAR(finished[1], 0.5f * std::sqrt(632.0f / 5512.0f), 1e-4);
    EXPECT_EQ(finished[2], 0.0f);
    EXPECT_EQ(bucket.sampleCount(), 10);

    // An opening continues the file's grid: 100 000 frames already there.
    bucket.reset(5512, 100000);
    EXPECT_EQ(bucket.sampleCount(), 784);
    EXPECT_EQ(bucket.squaredSum(), 0.0f);
}

// ---- Repeat window ----------------------------------------------------------------------

TEST(MarkerRepeatWindow, KeyIsTypeClockAndLabelOnly) {
    MarkerWire a{"hour", "14:00:00", "2026-05-08T14:00:00.000Z", "News", 30.0, "a.wav", false};
    MarkerWire sameButDuration = a;
    sameButDuration.durationSec = 5;
    sameButDuration.testMode = true;
    sameButDuration.file = "b.wav";
    sameButDuration.wallClockIso8601 = "x";
    MarkerWire otherClock = a;
    otherClock.clockTime = "15:00:00";
    MarkerWire noLabel = a;
    noLabel.label.reset();
    EXPECT_EQ(markerRepeatKey(a), "hour|14:00:00|News");
    EXPECT_EQ(markerRepeatKey(noLabel), "hour|14:00:00|");

    MarkerRepeatWindow window;
    EXPECT_TRUE(window.accept(markerRepeatKey(a)));
    EXPECT_FALSE(window.accept(markerRepeatKey(sameButDuration)));
    EXPECT_TRUE(window.accept(markerRepeatKey(otherClock)));
    EXPECT_TRUE(window.accept(markerRepeatKey(noLabel)));
}

TEST(MarkerRepeatWindow, The401stKeyEvictsTheOldest) {
    MarkerRepeatWindow window;
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(window.accept("k" + std::to_string(i)));
    }
    EXPECT_FALSE(window.accept("k0"));
    EXPECT_TRUE(window.accept("k400"));
    EXPECT_EQ(window.size(), 400u);
    EXPECT_FALSE(window.contains("k0"));
    EXPECT_TRUE(window.accept("k0")); // written again: it evicts k1
    EXPECT_FALSE(window.accept("k2"));
    EXPECT_TRUE(window.accept("k1"));
    window.clear();
    EXPECT_TRUE(window.accept("k5"));
}

// ---- Local days -------------------------------------------------------------------------

TEST(RecorderDays, RolloverDelayCountsToOneSecondAfterTheNextLocalMidnight) {
    const double ten = localSec(2025, 3, 14, 10, 0, 0);
    EXPECT_DOUBLE_EQ(rolloverDelaySec(ten), 50401.0);
    EXPECT_EQ(minutesAndSecondsText(rolloverDelaySec(ten)), "840m 1s");
    const double late = localSec(2025, 3, 14, 23, 59, 59, 500);
    EXPECT_NEAR(rolloverDelaySec(late), 1.5, 1e-6);
    EXPECT_EQ(minutesAndSecondsText(rolloverDelaySec(late)), "0m 1s");

    EXPECT_EQ(isoDateString(localSec(2025, 3, 14, 23, 59, 59, 999)), "2025-03-14");
    EXPECT_EQ(isoDateString(localSec(2025, 3, 15, 0, 0, 0)), "2025-03-15");
    EXPECT_NEAR(clockSecondsSinceMidnight(localSec(2025, 3, 14, 12, 0, 0, 500)), 43200.5, 1e-6);
}

TEST(RecorderDays, ShortDaylightSavingDayEndsAfter23Hours) {
    const ScopedTimeZone zone("Europe/Berlin");
    // 30 March 2025: clocks go from 02:00 to 03:00.
    const double start = localSec(2025, 3, 30, 0, 0, 0);
    const double delay = rolloverDelaySec(start);
    EXPECT_DOUBLE_EQ(delay, 23 * 3600.0 + 1.0);
    EXPECT_EQ(
        QDateTime::fromMSecsSinceEpoch(qint64((start + delay) * 1000)).toString(u"MM-dd HH:mm:ss"),
        "03-31 00:00:01");
    // Clocks going back: 02:30 is read twice, an hour apart.
    const double first = localSec(2025, 10, 26, 1, 30, 0) + 3600; // 02:30 summer time
    EXPECT_NEAR(clockSecondsSinceMidnight(first), clockSecondsSinceMidnight(first + 3600), 1e-6);
}

// ---- A day file's quality ---------------------------------------------------------------

// The try of a day file that cannot be opened yet: it says whether an opening would work and
// why not, and never leaves an empty day file of its own behind (a later opening that fails
// for another reason would otherwise leave a 0-byte day in the list).
TEST(RecorderDays, ADayFileTryLeavesNoFileItMadeAndSaysWhyItFailed) {
    QTemporaryDir dir;
    const QString folder = dir.path();
    struct Case {
        const char* name;
        std::function<QString()> make; // the day file's path, with what lies there
        bool opens;
        const char* error;
        const char* contentAfter; // nullptr: no file there afterwards
    };
    const std::vector<Case> cases{
        {"missing file", [&] { return folder + "/a.mp3"; }, true, "", nullptr},
        {"file with audio",
         [&] {
             writeFile(folder + "/b.mp3", "frames");
             return folder + "/b.mp3";
         },
         true, "", "frames"},
        {"folder in its place",
         [&] {
             QDir().mkpath(folder + "/c.mp3");
             return folder + "/c.mp3";
         },
         false, "Is a directory", nullptr},
        {"missing folder", [&] { return folder + "/none/d.mp3"; }, false,
         "No such file or directory", nullptr},
        {"named pipe",
         [&] {
             ::mkfifo((folder + "/e.mp3").toUtf8().constData(), 0600);
             return folder + "/e.mp3";
         },
         false, "Not a regular file", nullptr},
    };
    for (const Case& c : cases) {
        const QString path = c.make();
        std::string error;
        EXPECT_EQ(dayFileCanBeOpened(path, &error), c.opens) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        if (c.contentAfter) {
            EXPECT_EQ(readFile(path), c.contentAfter) << c.name;
        } else if (c.opens) {
            EXPECT_FALSE(QFileInfo::exists(path)) << c.name;
        }
    }
}

TEST(DayQuality, AFileWithAudioKeepsItsFormat) {
    auto manifest = [](std::optional<int64_t> rate, std::optional<int64_t> kbps) {
        RecordingManifest m;
        m.sampleRate = rate;
        m.bitrateKbps = kbps;
        return std::optional<RecordingManifest>(m);
    };
    using O = DayQuality::Origin;
    struct Case {
        const char* name;
        int64_t bytes;
        std::optional<RecordingManifest> manifest;
        std::optional<int> lastFrame;
        O origin;
        double rate;
        int kbps;
    };
    const WSQualityLevel preset = WSQualityLevel::crazyGood;
    const Case cases[] = {
        {"empty file", 0, manifest(22050, 24), 24, O::preset, 22050, 96},
        {"manifest pair", 5000, manifest(22050, 24), 48, O::manifest, 22050, 24},
        {"manifest 44.1k", 5000, manifest(44100, 128), std::nullopt, O::manifest, 44100, 128},
        {"no bit rate", 5000, manifest(22050, std::nullopt), 24, O::lastFrame, 22050, 24},
        {"no rate", 5000, manifest(std::nullopt, 24), 24, O::lastFrame, 22050, 24},
        {"rate 0", 5000, manifest(0, 24), 24, O::lastFrame, 22050, 24},
        {"negative kbps", 5000, manifest(22050, -24), 16, O::lastFrame, 22050, 16},
        {"unknown kbps", 5000, manifest(22050, 25), 24, O::lastFrame, 22050, 24},
        {"unknown rate", 5000, manifest(12345, 24), 24, O::lastFrame, 22050, 24},
        {"no manifest", 5000, std::nullopt, 8, O::lastFrame, 22050, 8},
        {"nothing readable", 5000, std::nullopt, std::nullopt, O::preset, 22050, 96},
    };
    for (const auto& c : cases) {
        const DayQuality q = chooseDayQuality(c.bytes, c.manifest, c.lastFrame, preset);
        EXPECT_EQ(q.origin, c.origin) << c.name;
        EXPECT_EQ(q.sampleRate, c.rate) << c.name;
        EXPECT_EQ(q.bitrateKbps, c.kbps) << c.name;
    }
    EXPECT_EQ(dayQualityText(chooseDayQuality(0, std::nullopt, std::nullopt, preset), preset),
              "quality from user preference (Crazy Good) — 22050 Hz, 96 kbps");
    EXPECT_EQ(
        dayQualityText(chooseDayQuality(1, manifest(22050, 24), std::nullopt, preset), preset),
        "quality from manifest — 22050 Hz, 24 kbps");
}

// ---- Silence for a gap ------------------------------------------------------------------

TEST(GapSilence, SilentFrameMatchesTheEncodersOutputFormat) {
    struct Case {
        int kbps, outputRate, bytes, samples;
    };
    const Case cases[] = {
        {8, 8000, 72, 576}, {24, 16000, 108, 576}, {48, 22050, 156, 576}, {96, 22050, 313, 576}};
    for (const auto& c : cases) {
        EXPECT_EQ(lameOutputRate(22050, c.kbps), c.outputRate) << c.kbps;
        const auto frame = silentMP3Frame(c.outputRate, c.kbps);
        ASSERT_EQ(int(frame.size()), c.bytes) << c.kbps;
        const auto info = parseMP3FrameAt(frame, 0);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->sampleRate, c.outputRate);
        EXPECT_EQ(info->bitRate, c.kbps * 1000);
        EXPECT_EQ(info->samplesPerFrame, c.samples);
    }
    EXPECT_TRUE(silentMP3Frame(16000, 320).empty()); // no such MPEG-2 bit rate
    EXPECT_TRUE(silentMP3Frame(12345, 24).empty());
}

TEST(GapSilence, SilentFramesBetweenTwoStreamsDecodeAsSilenceWithoutComplaint) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/gap-silence.mp3").toStdString();
    const auto tone = fixtures::makeTone(22050, 2.0, 440.0, 0.5f);
    ASSERT_TRUE(fixtures::encodeToFile(path, tone, 22050, 24));
    const auto before = fixtures::decodeFile(path);
    std::string error;
    ASSERT_TRUE(
        appendRepeatedFrame(QString::fromStdString(path), silentMP3Frame(16000, 24), 100, &error))
        << error;
    ASSERT_TRUE(fixtures::encodeToFile(path, tone, 22050, 24));
    const auto report = fixtures::decodeReportingComplaints(fixtures::readFileBytes(path));
    EXPECT_TRUE(report.complaintFrames.empty()) << report.complaints;
    double rate = 0;
    const auto all = fixtures::decodeFile(path, &rate);
    EXPECT_EQ(rate, 16000);
    EXPECT_EQ(all.size(), 2 * before.size() + 100 * 576);
    // The silent frames are silent, apart from the overlap of the frame before them.
    const std::span<const float> gap(all.data() + before.size() + 576, 98 * 576);
    EXPECT_LT(fixtures::rms(gap), 1e-6);
}

TEST(GapSilence, PlanFillsWholeFramesUpToTheClock) {
    struct Case {
        double wallSec;
        int64_t fileFrames; // at 16000 Hz
        int64_t mp3Frames;
        int64_t framesAfter; // at 22050 Hz
    };
    const Case cases[] = {
        {100.0, 0, 2777, 2204382},       // 2777 × 576 = 1 599 552 samples
        {0.04, 0, 0, 0},                 // 882 frames behind: within the tolerance
        {10.0, 160000 - 576, 0, 219706}, // 794 frames behind
        {10.0, 100000, 104, 220367},     // 60 000 samples missing: 104 whole frames
        {5.0, 160000, 0, 220500},        // ahead of the clock
    };
    for (const auto& c : cases) {
        const GapPlan plan =
            planGapFill(c.wallSec, ExistingAudio{c.fileFrames, c.fileFrames ? 16000.0 : 0.0}, 22050,
                        16000, 576);
        EXPECT_EQ(plan.mp3Frames, c.mp3Frames) << c.wallSec << " " << c.fileFrames;
        EXPECT_EQ(plan.framesAfter, c.framesAfter) << c.wallSec << " " << c.fileFrames;
    }
}
