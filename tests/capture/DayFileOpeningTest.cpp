// A recording day's files: where they are, the manifest the recorder writes, and opening a
// day MP3 for appending (quality, anchor, the silence of a gap).
#include "capture/DayFileOpening.h"
#include "archive/DayFiles.h"
#include "archive/MP3FrameIndex.h"
#include "archive/PeaksCache.h"
#include "capture/RecorderDayFiles.h"
#include "capture/WallClockSync.h"
#include "platform/AudioFile.h"
#include "platform/IsoTime.h"
#include "platform/NumberFormat.h"
#include "platform/Settings.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/Wait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Builds the moment from the machine's local time zone, so 10:00:00 here is 36000 s past local
// midnight whatever the zone, and returns epoch seconds with the milliseconds kept as a fraction.
double localSec(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return double(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)).toMSecsSinceEpoch()) / 1000.0;
}

// The open is not checked: a missing or unparsable file reads as no bytes or invalid JSON, and
// either way the caller gets an empty object rather than an error.
QJsonObject readJson(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Writes the gap an opening planned, as the pipeline does once the file is in place.
void fillGapNow(DayFileSink& sink) {
    // Starts the planned gap and then settles it on the calling thread, so a test can inspect
    // frame counts and file sizes right after this returns.
    sink.startGapFill();
    sink.settleGap();
}

// True only when the open succeeded and every byte was written; an empty text gives a zero-byte
// file, which the tests use as an "empty day MP3".
bool writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

class DayFileOpening : public ::testing::Test {
protected:
    // The dereference assumes the folders can be made under the test home; the manual clock is
    // pinned to the same 10:00:00 that named the day's files.
    void SetUp() override {
        urls = *makeOutputURLs(now);
        clock.setNow(now);
    }

    // Every opening sees a 22050 Hz mono source and the clock's current time, and the device
    // callback's "Test Mic" is what a first manifest stores as device_name.
    DayFileOpenResult open(WSQualityLevel preset = WSQualityLevel::good,
                           WSRecorderSourceMode mode = WSRecorderSourceMode::lineInput) {
        DayFileRequest request;
        request.urls = urls;
        request.sourceFormat = AudioFormat{22050, 1, false};
        request.now = clock.nowSec();
        request.sourceMode = mode;
        request.preset = preset;
        request.inputDeviceName = [] { return std::string("Test Mic"); };
        return openDayFile(request, clock);
    }

    // A manifest as a first recording at `startedAt` would have left.
    void writeDayManifest(double startedAt, std::optional<int64_t> rate = 22050,
                          std::optional<int64_t> kbps = 24) {
        // Built as a Brightdeck TCP recording, so a later opening that records from line input can
        // show the manifest was left alone; the rate and bitrate are then overridden, letting
        // callers pass nullopt or 0 to make them unusable.
        RecordingManifest m =
            recorderManifest(RecorderManifestValues{WSRecorderSourceMode::brightdeckTCP,
                                                    startedAt,
                                                    clockSecondsSinceMidnight(startedAt),
                                                    22050,
                                                    24,
                                                    AudioFormat{22050, 1, false},
                                                    {}});
        m.sampleRate = rate;
        m.bitrateKbps = kbps;
        ASSERT_TRUE(writeManifest(urls.json, m));
    }

    // Holds the files and settings for one test, so a station folder set in one test does not leak
    // into the next.
    TestHome home;
    // 2025-03-14 10:00:00 local, which names the files Wavestow_2025-03-14.* and gives a start
    // offset of 10 × 3600 = 36000 s.
    const double now = localSec(2025, 3, 14, 10, 0, 0);
    ManualClock clock;
    OutputURLs urls;
};

} // namespace

// Without a station folder the day's files go to the fallback folder; once a station folder is set
// they go to its Logs/Audio.
TEST_F(DayFileOpening, FoldersAreMadeOnEveryCallAndAPlainFileInTheWayIsReported) {
    const QString fallback = fallbackRecordingsFolderPath();
    EXPECT_EQ(urls.audio, fallback + "/Wavestow_2025-03-14.mp3");
    EXPECT_EQ(urls.json, fallback + "/Wavestow_2025-03-14.json");
    EXPECT_EQ(urls.csv, fallback + "/Wavestow_2025-03-14.csv");
    EXPECT_TRUE(QFileInfo(fallback).isDir());

    const QString station = home.file("station");
    QDir().mkpath(station);
    stationSettings().setValue(kStationFolderPathKey, station);
    ASSERT_TRUE(makeOutputURLs(now));
    EXPECT_TRUE(QFileInfo(station + "/Logs/Audio").isDir());

    QDir(station + "/Logs/Audio").removeRecursively();
    QDir(station + "/Logs").removeRecursively();
    // A plain file named Logs makes the mkdir of Logs/Audio fail on every call, and each failing
    // call logs its own line, so two calls give two lines.
    ASSERT_TRUE(writeText(station + "/Logs", "not a folder"));
    LogCapture log;
    EXPECT_FALSE(makeOutputURLs(now));
    EXPECT_FALSE(makeOutputURLs(now));
    const std::string prefix =
        "Wavestow recorder: mkdir failed at " + (station + "/Logs/Audio").toStdString() + ": ";
    int lines = 0;
    for (const auto& line : log.lines()) {
        // rfind with position 0 tests only whether the line starts with the prefix.
        lines += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(lines, 2);
}

// With no file and no manifest, the preset decides the quality (Good: 22050 Hz, 24 kbps), the
// anchor is the current time, and no "appending" line is logged.
TEST_F(DayFileOpening, FirstRecordingOfADayWritesEveryManifestKeyAndTheLogHeader) {
    LogCapture log;
    const auto result = open(WSQualityLevel::good);
    ASSERT_TRUE(result.sink);
    EXPECT_EQ(result.sink->sampleRate, 22050);
    EXPECT_EQ(result.sink->bitrateKbps, 24);
    EXPECT_EQ(result.sink->framesWritten, 0);
    EXPECT_EQ(result.sink->wallClockAnchor, now);
    EXPECT_TRUE(
        log.contains("Wavestow recorder: quality from user preference (Good) — 22050 Hz, 24 kbps"));
    EXPECT_TRUE(log.contains("Wavestow recorder: wall-clock anchor set fresh (existing=0.000s)"));
    EXPECT_FALSE(log.containsPrefix("Wavestow recorder: appending"));

    const QJsonObject m = readJson(urls.json);
    // QJsonObject returns its keys sorted, so this list is alphabetical and also proves that no
    // key beyond these ten was written.
    EXPECT_EQ(m.keys(), (QStringList{"bitrate_kbps", "channels", "device_name", "notes",
                                     "recorded_by", "sample_rate", "source_mode",
                                     "start_offset_sec", "started_at_iso8601", "version"}));
    EXPECT_EQ(m["version"].toInt(), 1);
    EXPECT_EQ(m["source_mode"].toString(), "line_input");
    EXPECT_EQ(m["started_at_iso8601"].toString().toStdString(), formatIso8601UtcMillis(now));
    // 10:00:00 local time is 10 × 3600 = 36000 s past midnight.
    EXPECT_EQ(m["start_offset_sec"].toDouble(), 36000.0);
    EXPECT_EQ(m["sample_rate"].toInt(), 22050);
    EXPECT_EQ(m["channels"].toInt(), 1);
    EXPECT_EQ(m["bitrate_kbps"].toInt(), 24);
    EXPECT_EQ(m["device_name"].toString(), "Test Mic");
    EXPECT_EQ(m["recorded_by"].toString(), "Wavestow 0.1.128");
    EXPECT_EQ(m["notes"].toString(), "MP3 (libmp3lame), CBR 24 kbps");
    QFile csv(urls.csv);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // A new day's CSV starts with only its header row.
    EXPECT_EQ(csv.readAll(), "timestamp,event,label,duration\n");

    // For a Brightdeck TCP source the given device name ("ignored") is replaced by one built from
    // the format, and the rate 22050.7 shows as 22050, without its fraction.
    const auto link = recorderManifest(
        RecorderManifestValues{WSRecorderSourceMode::brightdeckTCP, now, 36000, 22050, 24,
                               AudioFormat{22050.7, 1, false}, "ignored"});
    EXPECT_EQ(link.sourceMode, "brightdeck_tcp");
    EXPECT_EQ(link.deviceName, "Brightdeck TCP @ 22050Hz/1ch");
}

// The manifest's 22050 Hz and 24 kbps win over the 96 kbps preset, and the anchor stays at
// 09:00:00, so the hour since then becomes a gap of about 3600 − 10 s of silence.
TEST_F(DayFileOpening, LaterRecordingKeepsTheDaysFormatAndFillsTheGapBeforeTheNewAudio) {
    // Recorded 10 s from 09:00:00, then nothing until 10:00:00; the preset is now 96 kbps.
    const double started = localSec(2025, 3, 14, 9, 0, 0);
    ASSERT_TRUE(fixtures::encodeToneFile(urls.audio.toStdString(), 22050, 24, 10.0));
    writeDayManifest(started);
    const auto existing = existingAudioAt(urls.audio);
    const qint64 sizeBefore = QFileInfo(urls.audio).size();
    LogCapture log;
    const auto result = open(WSQualityLevel::crazyGood, WSRecorderSourceMode::lineInput);
    ASSERT_TRUE(result.sink);
    // The opening only plans the gap: up to a gigabyte is never written on its thread.
    ASSERT_TRUE(result.sink->gapFill);
    // Only planned so far: not one byte has been added to the file.
    EXPECT_EQ(QFileInfo(urls.audio).size(), sizeBefore);
    EXPECT_TRUE(log.containsPrefix("Wavestow recorder: gap of "));
    std::vector<float> gapBuckets;
    const int64_t framesBefore = result.sink->framesWritten;
    // The gap is written in the background; the test polls gapWritten before finishing, and
    // finishGap hands back the gap's waveform buckets.
    result.sink->startGapFill();
    ASSERT_TRUE(waitUntil([&] { return result.sink->gapWritten(); }));
    result.sink->finishGap(gapBuckets);
    EXPECT_EQ(result.sink->sampleRate, 22050);
    EXPECT_EQ(result.sink->bitrateKbps, 24);
    EXPECT_TRUE(log.contains("Wavestow recorder: quality from manifest — 22050 Hz, 24 kbps"));
    EXPECT_TRUE(log.contains("Wavestow recorder: appending — existing file is 10s at start"));
    // The existing length, converted to frames at the sink's 22050 Hz, gives the seconds used in
    // the expected log line.
    const double existingSec = double(framesAtRate(existing, 22050)) / 22050;
    EXPECT_TRUE(log.containsPrefix(
        "Wavestow recorder: wall-clock anchor pinned to manifest start (existing=" +
        formatFixed(existingSec, 3) + "s, wall-elapsed-since-start=3600.000s, deficit-to-pad=" +
        formatFixed(3600 - existingSec, 3) + "s)"));
    EXPECT_TRUE(log.containsPrefix("Wavestow recorder: gap filled — "));
    EXPECT_EQ(result.sink->wallClockAnchor, started);
    // The file now reaches the clock: the per-buffer padding has nothing left to add.
    EXPECT_GT(result.sink->framesWritten, 3600 * 22050 - kPadToleranceFrames);
    EXPECT_LE(result.sink->framesWritten, 3600 * 22050);
    const auto file = AudioFile::open(urls.audio.toStdString());
    ASSERT_TRUE(file);
    // The decoder reports 16000 Hz for this file while the sink counts at 22050, so the lengths
    // are compared in seconds.
    EXPECT_EQ(file->sampleRate(), 16000);
    EXPECT_NEAR(double(file->lengthFrames()) / 16000, 3600.0, 0.04);
    // Measured again after the gap's frames were appended: the decoder's own count.
    const auto grown = existingAudioAt(urls.audio);
    EXPECT_EQ(grown.fileFrames, file->lengthFrames());
    EXPECT_EQ(grown.fileRate, file->sampleRate());
    // The gap is handed to the live waveform: about four silent buckets a second.
    EXPECT_NEAR(double(gapBuckets.size()), double(result.sink->framesWritten - framesBefore) / 5512,
                1);
    EXPECT_NEAR(double(gapBuckets.size()), (3600 - existingSec) * 4, 2);
    // Frames that do not fill a whole bucket stay in the live bucket: framesWritten modulo 5512.
    EXPECT_EQ(result.sink->bucket.sampleCount(), result.sink->framesWritten % 5512);
    // The manifest stays as the first recording wrote it.
    EXPECT_EQ(readJson(urls.json)["source_mode"].toString(), "brightdeck_tcp");
}

// An empty MP3 beside a manifest from 09:59:00 keeps the anchor at the manifest start and is
// padded by 60 s to reach 10:00:00.
TEST_F(DayFileOpening, EmptyFileBesideAManifestIsPaddedFromTheManifestStart) {
    const double started = localSec(2025, 3, 14, 9, 59, 0);
    ASSERT_TRUE(writeText(urls.audio, ""));
    writeDayManifest(started);
    const auto result = open(WSQualityLevel::reallyGood);
    ASSERT_TRUE(result.sink);
    fillGapNow(*result.sink);
    EXPECT_EQ(result.sink->bitrateKbps, 48); // the file is empty: the preset's
    EXPECT_EQ(result.sink->wallClockAnchor, started);
    // 60 s × 22050 Hz = 1,323,000 frames, counted by the sink and measured again from the file.
    EXPECT_NEAR(double(result.sink->framesWritten), 60.0 * 22050, kPadToleranceFrames);
    EXPECT_NEAR(double(existingFramesAt(urls.audio, 22050)), 60.0 * 22050, kPadToleranceFrames);
}

// With no manifest, the quality is read from the file's last frame, and the anchor is moved back
// by the file's length so the existing audio ends at the current time and nothing is padded.
TEST_F(DayFileOpening, AudioWithoutManifestKeepsItsBitRateAndIsNotShifted) {
    ASSERT_TRUE(fixtures::encodeToneFile(urls.audio.toStdString(), 22050, 24, 20.0));
    const int64_t existing = existingFramesAt(urls.audio, 22050);
    const double existingSec = double(existing) / 22050;
    LogCapture log;
    const auto result = open(WSQualityLevel::crazyGood);
    ASSERT_TRUE(result.sink);
    EXPECT_EQ(result.sink->bitrateKbps, 24);
    EXPECT_TRUE(log.contains("Wavestow recorder: quality from the file's last frame (manifest "
                             "unusable) — 22050 Hz, 24 kbps"));
    EXPECT_NEAR(*result.sink->wallClockAnchor, now - existingSec, 1e-9);
    EXPECT_EQ(result.sink->framesWritten, existing);
    const auto manifest = readManifest(urls.json);
    ASSERT_TRUE(manifest);
    EXPECT_NEAR(*readManifestStartedAt(urls.json), now - existingSec, 0.001);
    // The new manifest records the shifted start: for 20 s of audio, 36000 − 20 = 35980 s past
    // midnight.
    EXPECT_NEAR(manifest->startOffsetSec, 36000 - existingSec, 0.001);
    EXPECT_EQ(manifest->bitrateKbps, 24);
}

// A manifest rate and bitrate of 0 count as unusable, so both come from the file's last frame (16
// kbps).
TEST_F(DayFileOpening, ManifestWithUnusableRateTakesTheLastFrameAndDividesByNothing) {
    ASSERT_TRUE(fixtures::encodeToneFile(urls.audio.toStdString(), 22050, 16, 5.0));
    writeDayManifest(now - 5, 0, 0);
    EXPECT_EQ(lastFrameBitrateKbps(urls.audio), 16);
    const auto result = open(WSQualityLevel::crazyGood);
    ASSERT_TRUE(result.sink);
    EXPECT_EQ(result.sink->sampleRate, 22050);
    EXPECT_EQ(result.sink->bitrateKbps, 16);
    // 5512 is 22050 / 4 rounded down, so the bucket size comes from the file's rate and not from
    // the manifest's zero.
    EXPECT_EQ(result.sink->bucket.bucketFrames(), 5512);
}

// A manifest start three days back is not used as the anchor: the current time is, and the empty
// file stays at zero bytes.
TEST_F(DayFileOpening, ManifestStartMoreThanADayBackIsNotPaddedUpTo) {
    ASSERT_TRUE(writeText(urls.audio, ""));
    writeDayManifest(now - 3 * 86400.0);
    LogCapture log;
    const auto result = open();
    ASSERT_TRUE(result.sink);
    EXPECT_EQ(result.sink->wallClockAnchor, now);
    EXPECT_EQ(result.sink->framesWritten, 0);
    EXPECT_EQ(QFileInfo(urls.audio).size(), 0);
}

// A folder at the MP3's path makes the open fail as fileOpen; the reason is returned and logged,
// and no manifest is written for the failed day.
TEST_F(DayFileOpening, AFileThatCannotBeOpenedIsAFailureWithItsReason) {
    QDir().mkpath(urls.audio); // a folder where the MP3 should be
    LogCapture log;
    const auto result = open();
    EXPECT_FALSE(result.sink);
    EXPECT_EQ(result.failure, DayFileOpenResult::Failure::fileOpen);
    EXPECT_FALSE(result.error.empty());
    EXPECT_TRUE(
        log.contains("Wavestow recorder: could not open MP3 file for write: " + result.error));
    EXPECT_FALSE(QFileInfo::exists(urls.json));
}

// A missing file and malformed JSON both read as no manifest, and none of these reads logs
// anything.
TEST_F(DayFileOpening, ManifestReadingIsStrictAndSilent) {
    LogCapture log;
    EXPECT_FALSE(readManifest(urls.json));
    ASSERT_TRUE(writeText(urls.json, "{not json"));
    EXPECT_FALSE(readManifest(urls.json));
    ASSERT_TRUE(writeText(urls.json, R"({"version":1,"start_offset_sec":5,)"
                                     R"("started_at_iso8601":"2025-03-14T09:00:00Z"})"));
    // This minimal manifest is accepted by readManifest, yet readManifestStartedAt gives no start
    // time for it.
    EXPECT_TRUE(readManifest(urls.json));
    EXPECT_FALSE(readManifestStartedAt(urls.json));
    EXPECT_TRUE(log.lines().empty());

    // A missing MP3 and an empty one both count as zero frames.
    EXPECT_EQ(existingFramesAt(urls.audio, 22050), 0);
    ASSERT_TRUE(writeText(urls.audio, ""));
    EXPECT_EQ(existingFramesAt(urls.audio, 22050), 0);
    // 160000 frames at 16000 Hz is 10 s, which is 220500 frames at 22050 Hz.
    EXPECT_EQ(framesAtRate(ExistingAudio{160000, 16000}, 22050), 220500);
    ASSERT_TRUE(fixtures::encodeToneFile(urls.audio.toStdString(), 22050, 24, 10.0));
    // Every decoded frame counts (no gapless trimming): a frame or two beyond the 10 s.
    EXPECT_NEAR(double(existingFramesAt(urls.audio, 22050)), 220500, 3 * 794);
    // existingAudioAt reports the same frame count as the decoder, before any conversion to
    // another rate.
    EXPECT_EQ(existingAudioAt(urls.audio).fileFrames,
              AudioFile::open(urls.audio.toStdString())->lengthFrames());
}

// A named pipe where the day's MP3 or manifest should be: the opening fails at once with a
// reason instead of waiting for a reader or writer that never comes.
TEST_F(DayFileOpening, NamedPipeInPlaceOfTheDaysFilesFailsAtOnce) {
    // Pipes sit at both the MP3 and manifest paths, and the opening must return within 3 s with
    // "Not a regular file" as its reason.
    const NamedPipe audio(urls.audio);
    const NamedPipe manifest(urls.json);
    DayFileOpenResult result;
    EXPECT_TRUE(returnsWithin(3, [&] { result = open(); }, {&audio, &manifest}))
        << "waited on a pipe";
    EXPECT_FALSE(result.sink);
    EXPECT_EQ(result.failure, DayFileOpenResult::Failure::fileOpen);
    EXPECT_EQ(result.error, "Not a regular file");
}

// A day MP3 left with a cut last frame (the process was killed mid-write) is cut back to its
// last whole frame before the next recording appends, so the frame chain stays unbroken.
TEST_F(DayFileOpening, PartialLastFrameIsCutOffBeforeAppending) {
    ASSERT_TRUE(fixtures::encodeToneFile(urls.audio.toStdString(), 22050, 24, 10.0));
    auto bytes = fixtures::readFileBytes(urls.audio.toStdString());
    const auto frames = fixtures::listFrames(bytes);
    ASSERT_GT(frames.size(), 10u);
    // The end of the second-to-last frame is the last point where the file holds only whole
    // frames; keeping 30 more bytes leaves the last frame cut short.
    const size_t wholeEnd =
        frames[frames.size() - 2].offset + size_t(frames[frames.size() - 2].size);
    bytes.resize(wholeEnd + 30); // the last frame cut 30 bytes into it
    ASSERT_TRUE(fixtures::writeFileBytes(urls.audio.toStdString(), bytes));
    ASSERT_FALSE(fixtures::frameChainBreak(bytes).empty());

    LogCapture log;
    auto result = open();
    ASSERT_TRUE(result.sink);
    // The opening cuts exactly those 30 bytes, logs it with the file's name, and only then lets
    // the encoder append.
    EXPECT_TRUE(log.contains("Wavestow recorder: cut 30 bytes of a partial last frame off "
                             "Wavestow_2025-03-14.mp3 before appending"));
    // Two seconds of tone are appended and the encoder closed, so the cut point is tested with
    // real frames written after it.
    const std::vector<float> more = fixtures::makeTone(22050, 2.0);
    ASSERT_TRUE(result.sink->encoder->encodeMono(more.data(), int(more.size())));
    ASSERT_TRUE(result.sink->encoder->close());
    const auto after = fixtures::readFileBytes(urls.audio.toStdString());
    EXPECT_EQ(fixtures::frameChainBreak(after), "");
    EXPECT_TRUE(fixtures::decodeReportingComplaints(after).complaints.empty());

    // A file that ends on a whole frame is left as it is.
    EXPECT_EQ(cutPartialLastFrame(urls.audio), 0);
    EXPECT_EQ(fixtures::readFileBytes(urls.audio.toStdString()), after);
}

// Gap frames padded as the encoder pads: the day's length told by its size (how the day list
// measures it, and how a waveform cache is matched to its day) is its decoded length, at
// every preset.
TEST_F(DayFileOpening, LongGapMeasuresItsDecodedLengthFromTheFileSizeAtEveryPreset) {
    // Each preset starts with no files and a manifest matching its own bitrate, so the 900 s gap
    // is encoded at that preset's quality.
    for (const WSQualityLevel preset : WSQualityLevel::allCases()) {
        QFile::remove(urls.audio);
        QFile::remove(urls.json);
        const double started = now - 900.0;
        ASSERT_TRUE(writeText(urls.audio, ""));
        writeDayManifest(started, 22050, preset.bitrateKbps());
        auto result = open(preset);
        ASSERT_TRUE(result.sink);
        fillGapNow(*result.sink);
        ASSERT_TRUE(result.sink->encoder->close());
        // The frame walk counts decoded samples, which is the reference length the size-based
        // estimate must match.
        const auto walked = measureMP3Frames(urls.audio);
        ASSERT_TRUE(walked && walked->sampleRate > 0);
        const double decodedSec = double(walked->samples) / walked->sampleRate;
        // The gap, and the few frames the encoder flushes at its close.
        EXPECT_NEAR(decodedSec, 900.0, 0.5) << preset.bitrateKbps() << " kbps";
        const auto fromSize = estimateMP3DurationSec(urls.audio.toStdString());
        ASSERT_TRUE(fromSize);
        // The estimate from the file size must come within 0.1 s of the walked length, and the
        // chain of frames must have no breaks.
        EXPECT_NEAR(*fromSize, decodedSec, 0.1) << preset.bitrateKbps() << " kbps";
        EXPECT_EQ(fixtures::frameChainBreak(fixtures::readFileBytes(urls.audio.toStdString())), "");
    }
}
