// The per-buffer pipeline on its own: conversion, level, watch, padding, encoding, buckets,
// drift reports, write failures and swapping day files.
#include "capture/CapturePipeline.h"
#include "archive/MP3FrameIndex.h"
#include "capture/DayFileOpening.h"
#include "capture/WallClockSync.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/Wait.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <span>

namespace {

struct Reported {
    std::mutex mutex;
    std::vector<float> levels;
    std::vector<float> peaks;
    std::vector<std::string> writeFailures;
};

CapturePipeline::Reports reportsInto(Reported& r) {
    CapturePipeline::Reports reports;
    reports.level = [&r](float db) {
        std::lock_guard lock(r.mutex);
        r.levels.push_back(db);
    };
    reports.peaks = [&r](std::vector<float> rms) {
        std::lock_guard lock(r.mutex);
        r.peaks.insert(r.peaks.end(), rms.begin(), rms.end());
    };
    reports.writeFailed = [&r](uint64_t, const std::string& error) {
        std::lock_guard lock(r.mutex);
        r.writeFailures.push_back(error);
    };
    return reports;
}

std::unique_ptr<DayFileSink> sinkAt(const std::string& path, std::optional<double> anchor,
                                    double rate = 22050) {
    auto sink = std::make_unique<DayFileSink>();
    sink->encoder = LAMEEncoder::create(int(rate), 1, 24);
    if (path == "/dev/full") {
        sink->encoder->adoptDescriptor(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    } else {
        EXPECT_TRUE(sink->encoder && sink->encoder->open(path));
    }
    sink->encoder->setLogWriteFailures(false);
    sink->audioPath = path;
    sink->sampleRate = rate;
    sink->wallClockAnchor = anchor;
    sink->bucket.reset(5512, 0);
    return sink;
}

PcmBuffer mono(double rate, std::vector<float> samples) {
    return PcmBuffer{AudioFormat{rate, 1, true}, std::move(samples)};
}

int countPrefix(const LogCapture& log, const std::string& prefix) {
    const auto lines = log.lines();
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

class Pipeline : public ::testing::Test {
protected:
    std::string path(const char* name) { return (dir.path() + "/" + name).toStdString(); }

    // Closes the open day file, which must hold whole frames, as long as the clock ran since
    // anchor, that decode without complaint (decoding hours takes long: only when asked).
    void closeAndExpectFileAtClock(const std::string& file, double anchor, bool decode = true) {
        auto sink = pipeline.swapSink(nullptr);
        ASSERT_TRUE(sink->encoder->close());
        const auto bytes = fixtures::readFileBytes(file);
        EXPECT_EQ(fixtures::frameChainBreak(bytes), "");
        const auto length = measureMP3Frames(QString::fromStdString(file));
        ASSERT_TRUE(length && length->sampleRate > 0);
        EXPECT_NEAR(double(length->samples) / length->sampleRate, clock.nowSec() - anchor, 0.25);
        if (decode) {
            const auto report = fixtures::decodeReportingComplaints(bytes);
            EXPECT_TRUE(report.complaintFrames.empty()) << report.complaints;
        }
    }

    QTemporaryDir dir;
    ManualClock clock{1000.0};
    Reported reported;
    CapturePipeline pipeline{clock, reportsInto(reported)};
};

} // namespace

TEST_F(Pipeline, LaggingFileIsPaddedAheadOfTheBufferAndDriftIsReportedAtMostOnceASecond) {
    const std::string file = path("pad.mp3");
    pipeline.swapSink(sinkAt(file, 1000.0));
    const auto halfSecond = mono(22050, std::vector<float>(11025, 0.25f));
    clock.setNow(1000.0 + (22050.0 + 11025 + 0.5) / 22050); // a second and a buffer behind
    LogCapture log;
    pipeline.handleSourceBuffer(halfSecond);
    EXPECT_EQ(pipeline.framesWritten(), 22050 + 11025);
    EXPECT_TRUE(log.contains("Wavestow recorder: wall-clock pad — 22050 frames (1.000s) silence "
                             "inserted to close gap (deficit was 22050 frames)"));
    EXPECT_EQ(countPrefix(log, "Wavestow sync: "), 1); // the first buffer reports at once
    clock.advance(0.5);
    pipeline.handleSourceBuffer(halfSecond);
    EXPECT_EQ(countPrefix(log, "Wavestow sync: "), 1);
    clock.advance(0.5);
    pipeline.handleSourceBuffer(halfSecond);
    EXPECT_EQ(countPrefix(log, "Wavestow sync: "), 2);
    EXPECT_EQ(countPrefix(log, "Wavestow recorder: wall-clock pad"), 1); // in step: no more
    // Buckets run across the silence and the buffers: 55125 frames make 10 buckets, the
    // first four silent.
    {
        std::lock_guard lock(reported.mutex);
        ASSERT_EQ(reported.peaks.size(), 10u);
        EXPECT_EQ(reported.peaks[3], 0.0f);
        EXPECT_NEAR(reported.peaks[4], 0.25f, 1e-3);
    }
    auto sink = pipeline.swapSink(nullptr);
    ASSERT_TRUE(sink->encoder->close());
    double rate = 0;
    const auto decoded = fixtures::decodeFile(file, &rate);
    EXPECT_NEAR(double(decoded.size()) / rate, 2.5, 0.15);
}

// A line input as a sound server delivers it: 4096-frame blocks at 48 kHz, handed over at the
// end of the server's 100 ms period and a varying few tens of ms later still, so a block
// arrives up to about 135 ms after its last frame was taken. That swing alone pads nothing;
// a source clock that runs slow, or a source that stops taking frames for a while (that audio
// is lost), leaves a lag that is still closed: a gap once the gap window has only blocks from
// after it, a slip too small for a gap once the jitter window has.
struct DeliveryCase {
    const char* name;
    double slowFraction; // the source's clock runs this much slower than the wall clock
    double gapAtSec;     // from here it takes no frames for gapSec
    double gapSec;
};

class DeliveryJitter : public Pipeline, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(DeliveryJitter, OnlyALastingLagIsPadded) {
    const DeliveryCase& c = GetParam();
    constexpr double kAnchor = 1000.0;
    constexpr double kRunSec = 240.0;
    constexpr double kPeriodSec = 0.1;
    constexpr double kRate = 48000;
    constexpr int64_t kBlock = 4096;
    pipeline.swapSink(sinkAt(path("jitter.mp3"), kAnchor));
    LogCapture log;
    const auto block = mono(kRate, std::vector<float>(size_t(kBlock), 0.25f));
    struct Pad {
        double at; // seconds since the anchor
        int frames;
    };
    std::vector<Pad> pads;
    size_t linesSeen = 0;
    uint32_t seed = 12345;
    double arrived = 0;
    double lastTaken = 0;
    int64_t sourceFrames = 0;
    for (int64_t end = kBlock;; end += kBlock) {
        double taken = double(end) / (kRate * (1 - c.slowFraction));
        if (c.gapSec > 0 && taken > c.gapAtSec) {
            taken += c.gapSec;
        }
        if (taken > kRunSec) {
            break;
        }
        seed = seed * 1664525u + 1013904223u;
        const double late = double(seed >> 8) / double(1u << 24) * 0.035;
        arrived = std::max(arrived, std::ceil(taken / kPeriodSec) * kPeriodSec + late);
        clock.setNow(kAnchor + arrived);
        pipeline.handleSourceBuffer(block);
        lastTaken = taken;
        sourceFrames = end;
        const auto lines = log.lines();
        const std::string padPrefix = "Wavestow recorder: wall-clock pad — ";
        for (; linesSeen < lines.size(); ++linesSeen) {
            if (lines[linesSeen].rfind(padPrefix, 0) == 0) {
                pads.push_back(Pad{arrived, std::atoi(lines[linesSeen].c_str() + padPrefix.size())});
            }
        }
    }
    // What the file lacks at the end: the clock's frames at the last block's end minus the
    // source's frames (at the file's rate).
    const auto lag = int64_t(lastTaken * 22050) - sourceFrames * 22050 / int64_t(kRate);
    int64_t padded = 0;
    for (const Pad& pad : pads) {
        EXPECT_LE(pad.frames, kMaxPadFramesPerBuffer);
        padded += pad.frames;
    }
    if (lag < kPadToleranceFrames) {
        EXPECT_TRUE(pads.empty()) << pads.size() << " pads, the first at " << pads[0].at << " s";
    }
    // Left open: the tolerance, and what a slow clock loses while the jitter window looks back.
    EXPECT_GE(padded, lag - kPadToleranceFrames -
                          int64_t(c.slowFraction * kDeliveryJitterWindowSec * 22050) - 200);
    EXPECT_LE(padded, lag + 800); // at most the delivery's least delay beyond it
    if (c.slowFraction > 0) {
        // One pad each time the slow clock has lost the tolerance, no sooner.
        const double every = double(kPadToleranceFrames) / 22050 / c.slowFraction;
        for (size_t i = 1; i < pads.size(); ++i) {
            EXPECT_GT(pads[i].at - pads[i - 1].at, every * 0.7) << "pad " << i;
        }
    }
    if (c.gapSec > 0) {
        // Closed once the audio is back, at the latest when its window no longer holds the
        // time before the gap.
        const double window = c.gapSec > kGapLeastSec ? kGapWindowSec : kDeliveryJitterWindowSec;
        const double closedBy = c.gapAtSec + std::max(window, c.gapSec) + 0.5;
        for (const Pad& pad : pads) {
            EXPECT_GE(pad.at, c.gapAtSec + c.gapSec);
            EXPECT_LE(pad.at, closedBy);
        }
    }
    auto sink = pipeline.swapSink(nullptr);
    EXPECT_TRUE(sink->encoder->close());
}

INSTANTIATE_TEST_SUITE_P(
    Delivery, DeliveryJitter,
    ::testing::Values(DeliveryCase{"SteadySource", 0, 0, 0},
                      DeliveryCase{"ClockSlowByAFiftiethOfAPercent", 0.0005, 0, 0},
                      DeliveryCase{"ClockSlowByOnePercent", 0.01, 0, 0},
                      DeliveryCase{"SlipTooSmallForAGap", 0, 100.0, 0.1},
                      DeliveryCase{"GapShorterThanItsWindow", 0, 100.0, 0.5},
                      DeliveryCase{"GapLongerThanItsWindow", 0, 100.0, 3.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Pipeline, LevelIsMeteredWithoutADayFileAndBuffersWithoutConverterAreDropped) {
    pipeline.setBuildsConverterFromBuffers(false);
    pipeline.handleSourceBuffer(mono(48000, std::vector<float>(4096, 0.5f)));
    EXPECT_TRUE(reported.levels.empty());

    pipeline.setBuildsConverterFromBuffers(true); // the line input builds it from the buffer
    pipeline.handleSourceBuffer(mono(48000, std::vector<float>(4096, 0.5f)));
    ASSERT_TRUE(pipeline.resamplerOutFormat());
    EXPECT_EQ(pipeline.resamplerOutFormat()->sampleRate, 22050);
    ASSERT_EQ(reported.levels.size(), 1u);
    EXPECT_NEAR(reported.levels[0], 20 * std::log10(0.5), 0.5);
    EXPECT_EQ(pipeline.framesWritten(), 0);

    // A buffer in another format (a link whose converter is not built yet) is not converted.
    pipeline.setBuildsConverterFromBuffers(false);
    pipeline.handleSourceBuffer(mono(44100, std::vector<float>(4096, 0.5f)));
    EXPECT_EQ(reported.levels.size(), 1u);
}

TEST_F(Pipeline, NonFiniteSamplesAreRecordedAsSilence) {
    const std::string file = path("nan.mp3");
    pipeline.swapSink(sinkAt(file, std::nullopt));
    std::vector<float> samples(22050, std::numeric_limits<float>::quiet_NaN());
    std::fill(samples.begin() + 11025, samples.end(), std::numeric_limits<float>::infinity());
    pipeline.handleSourceBuffer(mono(22050, samples));
    auto sink = pipeline.swapSink(nullptr);
    ASSERT_TRUE(sink->encoder->close());
    const auto decoded = fixtures::decodeFile(file);
    ASSERT_FALSE(decoded.empty());
    EXPECT_EQ(fixtures::rms(decoded), 0.0);
    EXPECT_EQ(reported.levels.back(), -160.0f);
}

// Samples beyond full scale from a source are clipped before the encoder (which aborts the
// process far beyond it) and counted in one log line at most every ten seconds.
TEST_F(Pipeline, SamplesBeyondFullScaleAreClippedAndCountedAtMostEveryTenSeconds) {
    const std::string file = path("loud.mp3");
    pipeline.swapSink(sinkAt(file, std::nullopt));
    LogCapture log;
    std::vector<float> spike(22050, 0.0f);
    spike[11025] = 1e7f;
    std::vector<float> square(22050);
    for (size_t i = 0; i < square.size(); ++i) {
        square[i] = (i / 50) % 2 ? 3e5f : -3e5f;
    }
    pipeline.handleSourceBuffer(mono(22050, spike));
    pipeline.handleSourceBuffer(mono(22050, square));
    clock.advance(5);
    pipeline.handleSourceBuffer(mono(22050, std::vector<float>(22050, 1e30f)));
    const std::string prefix = "Wavestow recorder: source audio beyond full scale — ";
    EXPECT_EQ(countPrefix(log, prefix), 1);
    clock.advance(5);
    pipeline.handleSourceBuffer(mono(22050, std::vector<float>(22050, -1e30f)));
    EXPECT_EQ(countPrefix(log, prefix), 2);
    EXPECT_LE(reported.levels.back(), 0.0f);

    auto sink = pipeline.swapSink(nullptr);
    ASSERT_TRUE(sink->encoder->close());
    double rate = 0;
    const auto decoded = fixtures::decodeFile(file, &rate);
    ASSERT_GT(rate, 0);
    EXPECT_NEAR(double(decoded.size()) / rate, 4.0, 0.2);
}

// The line input may start in another format than the device was asked about (a device
// plugged in between): its buffers are converted from what they are, not dropped.
TEST_F(Pipeline, LineInputInAnotherFormatThanAskedIsRecorded) {
    pipeline.setBuildsConverterFromBuffers(true);
    ASSERT_TRUE(pipeline.buildResampler(AudioFormat{48000, 2, true}));
    pipeline.swapSink(sinkAt(path("changed.mp3"), std::nullopt));
    LogCapture log;
    pipeline.handleSourceBuffer(mono(44100, std::vector<float>(44100, 0.25f)));
    pipeline.handleSourceBuffer(mono(44100, std::vector<float>(44100, 0.25f)));
    EXPECT_NEAR(double(pipeline.framesWritten()), 2 * 22050, 2048);
    EXPECT_EQ(countPrefix(log, "Wavestow recorder: input delivers "), 1);
    pipeline.swapSink(nullptr);
}

// A gap that is slow to write (a long outage) is written off the thread that swaps the file
// in; what arrives meanwhile is held back and goes into the file right after the gap, in
// order, at its own place.
class GapFillPipeline : public Pipeline {
protected:
    // A day file whose gap of silent frames is written only once the test lets it.
    std::unique_ptr<DayFileSink> sinkWithHeldGap(const std::string& file, int64_t gapFrames) {
        auto sink = sinkAt(file, std::nullopt);
        GapFill fill;
        fill.framesAfter = gapFrames * 576 * 22050 / 16000;
        fill.write = [this, gapFrames,
                      after = fill.framesAfter](int fd, const std::atomic<bool>& cancel,
                                                std::string* error, int64_t* framesIn) {
            released.wait();
            int64_t written = 0;
            const bool ok = appendSilentFrames(fd, silentMP3Frames(16000, 24), gapFrames, error,
                                               &cancel, &written);
            *framesIn = after * written / gapFrames;
            return ok;
        };
        fill.writtenText = "gap written";
        sink->gapFill = std::move(fill);
        return sink;
    }

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

TEST_F(GapFillPipeline, AudioArrivingDuringTheFillIsWrittenRightAfterItInOrder) {
    const std::string file = path("gap.mp3");
    constexpr int64_t kGapFrames = 100; // 3.6 s at 16000 Hz
    pipeline.swapSink(sinkWithHeldGap(file, kGapFrames));
    // Three distinct tones arrive while the gap is still being written; none waits for it.
    const double tones[] = {300.0, 600.0, 900.0};
    for (double hz : tones) {
        pipeline.handleSourceBuffer(mono(22050, fixtures::makeTone(22050, 0.5, hz, 0.5f)));
    }
    EXPECT_EQ(pipeline.framesWritten(), 0);
    LogCapture log;
    release.set_value();
    // Taken in as soon as the gap is written, without waiting for another buffer.
    const int64_t gapAfter = kGapFrames * 576 * 22050 / 16000;
    ASSERT_TRUE(waitUntil([&] { return pipeline.framesWritten() == gapAfter + 3 * 11025; }));
    pipeline.handleSourceBuffer(mono(22050, std::vector<float>(11025, 0.0f)));
    EXPECT_EQ(pipeline.framesWritten(), gapAfter + 4 * 11025);
    EXPECT_TRUE(log.contains("Wavestow recorder: gap written"));
    auto sink = pipeline.swapSink(nullptr);
    ASSERT_TRUE(sink->encoder->close());

    double rate = 0;
    const auto decoded = fixtures::decodeFile(file, &rate);
    ASSERT_EQ(rate, 16000);
    EXPECT_LT(fixtures::rms({decoded.data(), size_t(kGapFrames - 2) * 576}), 1e-6);
    // Each tone sits in its own half second after the gap: count zero crossings.
    for (int i = 0; i < 3; ++i) {
        const size_t from = size_t(kGapFrames * 576) + size_t(i) * 8000 + 2000 + 1100;
        int crossings = 0;
        for (size_t k = from + 1; k < from + 4000; ++k) {
            crossings += (decoded[k - 1] < 0) != (decoded[k] < 0) ? 1 : 0;
        }
        EXPECT_NEAR(crossings / 2.0 / 0.25, tones[i], tones[i] * 0.1) << i;
    }
}

TEST_F(GapFillPipeline, HeldBackAudioIsBoundedAndNothingIsLostWhenTheFileCloses) {
    const std::string file = path("held.mp3");
    pipeline.swapSink(sinkWithHeldGap(file, 10));
    LogCapture log;
    for (int second = 0; second < 40; ++second) {
        pipeline.handleSourceBuffer(mono(22050, std::vector<float>(22050, 0.25f)));
        clock.advance(1.0);
    }
    EXPECT_TRUE(log.containsPrefix(
        "Wavestow recorder: gap fill still running — dropped the oldest 1.000s"));
    // Closed before the gap is written: the fill stops, and what was held back still goes in.
    auto sink = pipeline.swapSink(nullptr);
    release.set_value();
    sink->settleGap();
    EXPECT_EQ(sink->framesWritten, 30 * 22050);
    EXPECT_TRUE(log.contains("Wavestow recorder: 30.000s of audio held back during the gap fill "
                             "written after it"));
    ASSERT_TRUE(sink->encoder->close());
    double rate = 0;
    EXPECT_NEAR(double(fixtures::decodeFile(file, &rate).size()) / 16000, 30.0, 0.5);
}

TEST_F(Pipeline, FirstNonSilentWatchReportsTheDelayOrItsTimeoutOnce) {
    LogCapture log;
    pipeline.armNonSilentWatch(1000.0, "14:03:22");
    const auto quiet = mono(22050, std::vector<float>(2048, 0.001f)); // -60 dBFS
    clock.setNow(1005.0);
    pipeline.handleSourceBuffer(quiet);
    EXPECT_TRUE(pipeline.nonSilentWatch());
    clock.setNow(1005.1);
    pipeline.handleSourceBuffer(quiet);
    pipeline.handleSourceBuffer(quiet);
    EXPECT_FALSE(pipeline.nonSilentWatch());
    EXPECT_EQ(countPrefix(log, "Wavestow diag: first_nonsilent_after_mic_start TIMEOUT"), 1);
    EXPECT_TRUE(log.contains("Wavestow diag: first_nonsilent_after_mic_start TIMEOUT (5.0s "
                             "elapsed; mic_start emit_clock=14:03:22; buffer still ≤ -50.0 dBFS)"));

    pipeline.armNonSilentWatch(2000.0, "15:00:00");
    clock.setNow(2001.2344);
    pipeline.handleSourceBuffer(mono(22050, std::vector<float>(2048, 0.5f))); // -6.0 dBFS
    EXPECT_TRUE(log.contains("Wavestow diag: first_nonsilent_after_mic_start delta=1234ms "
                             "(mic_start emit_clock=15:00:00, db=-6.0)"));
    EXPECT_FALSE(pipeline.nonSilentWatch());
}

TEST_F(Pipeline, FailingWritesCountNothingAndAreShownOnceAndLoggedEveryTenSeconds) {
    if (!QFile::exists("/dev/full")) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    pipeline.swapSink(sinkAt("/dev/full", std::nullopt));
    LogCapture log;
    const auto buffer = mono(22050, fixtures::makeTone(22050, 0.5));
    for (int second = 0; second < 25; ++second) {
        pipeline.handleSourceBuffer(buffer);
        pipeline.handleSourceBuffer(buffer);
        clock.advance(1.0);
    }
    EXPECT_EQ(pipeline.framesWritten(), 0) << "frames that never reached the file count";
    EXPECT_EQ(reported.writeFailures.size(), 1u);
    EXPECT_EQ(countPrefix(log, "Wavestow recorder: MP3 write failed: "), 3); // at 0, 10 and 20 s
    EXPECT_EQ(countPrefix(log, "LAMEEncoder: "), 0);
    auto sink = pipeline.swapSink(nullptr);
    sink->encoder->close();
}

// A full disk for a while, then space again: what could not be written counts nothing, and
// once the file takes bytes again the time lost becomes silence written off the capture
// thread, so the audio is back at its own time of day within a few seconds, whether the
// outage lasted seconds or hours. The file holds whole frames that decode cleanly.
struct OutageCase {
    const char* name;
    double outageSec;
    double bufferEverySec; // while the disk is full
};

class DiskFullPipeline : public Pipeline, public ::testing::WithParamInterface<OutageCase> {};

TEST_P(DiskFullPipeline, FailedWritesCountNothingAndTheOutageIsFilledOnceTheDiskTakesBytes) {
    const OutageCase& c = GetParam();
    const std::string file = path("outage.mp3");
    constexpr double kAnchor = 1000.0;
    pipeline.swapSink(sinkAt(file, kAnchor));
    const auto buffer = mono(22050, fixtures::makeTone(22050, 0.5));
    const auto play = [&](double seconds, double every) {
        for (double t = 0; t < seconds - 1e-9; t += every) {
            clock.advance(every);
            pipeline.handleSourceBuffer(buffer);
        }
    };
    const auto lagFrames = [&] {
        return int64_t((clock.nowSec() - kAnchor) * 22050) - pipeline.framesWritten();
    };
    play(5.0, 0.5);
    const int64_t before = pipeline.framesWritten();
    ScopedFileSizeLimit full(rlim_t(QFileInfo(QString::fromStdString(file)).size() + 100));
    play(c.outageSec, c.bufferEverySec);
    const auto failures = [&] {
        std::lock_guard lock(reported.mutex);
        return reported.writeFailures.size();
    };
    // A fill tried meanwhile may still be on its way to find the disk full.
    const bool failureSeen = waitUntil([&] { return failures() > 0; });
    const int64_t during = pipeline.framesWritten();
    full.lift(); // before anything is said: a test log in a file cannot grow either
    EXPECT_TRUE(failureSeen);
    EXPECT_EQ(during, before) << "frames that never reached the file count";
    EXPECT_EQ(failures(), 1u);
    // The file is tried again at least once a second, as long as buffers come (a try
    // still running holds them back).
    ASSERT_TRUE(waitUntil([&] {
        play(0.5, 0.5);
        return lagFrames() <= 2 * kPadToleranceFrames;
    })) << "still "
        << double(lagFrames()) / 22050 << " s behind the clock";
    play(2.0, 0.5);
    EXPECT_LE(std::abs(lagFrames()), 2 * kPadToleranceFrames);
    // Decoding hours takes long; the frames are the same kind.
    closeAndExpectFileAtClock(file, kAnchor, c.outageSec < 600);
}

INSTANTIATE_TEST_SUITE_P(Outages, DiskFullPipeline,
                         ::testing::Values(OutageCase{"FortySeconds", 40.0, 0.5},
                                           OutageCase{"ThreeHours", 3 * 3600.0, 60.0}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

int64_t sizeOfFile(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).size();
}

// Bytes this process has written so far (every thread, every file).
int64_t bytesWrittenByProcess() {
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:")) {
            return line.mid(6).trimmed().toLongLong();
        }
    }
    return -1;
}

} // namespace

// Room freed for only part of an outage's silence: the whole frames that go in stay and
// count, every later try writes little while the disk is full again, and the rest follows
// once there is room, so the file never shrinks and is back at the clock's time.
TEST_F(Pipeline, RoomForPartOfAnOutageTakesWholeSilentFramesThatStayAndCount) {
    const std::string file = path("part.mp3");
    constexpr double kAnchor = 1000.0;
    constexpr int64_t kFrameBytes = 108; // a silent frame at 16000 Hz, 24 kbps
    constexpr int64_t kFramesAt22050 = 576 * 22050 / 16000;
    pipeline.swapSink(sinkAt(file, kAnchor));
    const auto buffer = mono(22050, fixtures::makeTone(22050, 0.5));
    std::vector<int64_t> sizes;
    const auto play = [&](double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 0.5) {
            clock.advance(0.5);
            pipeline.handleSourceBuffer(buffer);
            sizes.push_back(sizeOfFile(file));
        }
    };
    const auto lagFrames = [&] {
        return int64_t((clock.nowSec() - kAnchor) * 22050) - pipeline.framesWritten();
    };
    // A try of the file ten seconds on, waited for: a fill an earlier buffer began ends
    // first, so the try is this buffer's own; a failed try is logged once it is taken in (at
    // most every ten seconds), and then no fill is left running.
    LogCapture log;
    const auto tryAgain = [&] {
        waitUntil([&] { return !pipeline.fillRunning(); });
        const int seen = countPrefix(log, "Wavestow recorder: MP3 write failed: ");
        clock.advance(kWriteFailureLogIntervalSec);
        pipeline.handleSourceBuffer(buffer);
        sizes.push_back(sizeOfFile(file));
        return waitUntil([&] {
            return !pipeline.fillRunning() &&
                   countPrefix(log, "Wavestow recorder: MP3 write failed: ") > seen;
        });
    };
    play(5.0);
    const int64_t before = pipeline.framesWritten();
    const int64_t outageSize = sizeOfFile(file);
    auto full = std::make_unique<ScopedFileSizeLimit>(rlim_t(outageSize));
    play(60.0);
    const bool outage = tryAgain();
    const int64_t during = pipeline.framesWritten();

    // Room for about 19 s of silence, and a cut frame.
    const int64_t room = 528 * kFrameBytes + 50;
    auto part = std::make_unique<ScopedFileSizeLimit>(rlim_t(outageSize + room));
    const bool tried = tryAgain();
    const int64_t filledSize = sizeOfFile(file);
    const int64_t filledFrames = pipeline.framesWritten();
    // Full again: every try writes at most a second or two of audio's frames (it stops at
    // its first block), not the outage's whole silence.
    constexpr int kTries = 5;
    const int64_t writtenBefore = bytesWrittenByProcess();
    int triesSeen = 0;
    while (triesSeen < kTries && tryAgain()) {
        ++triesSeen;
    }
    const int64_t writtenDuring = bytesWrittenByProcess() - writtenBefore;
    const int64_t stillFullSize = sizeOfFile(file);
    part.reset();
    full.reset();

    ASSERT_TRUE(outage && tried && triesSeen == kTries) << "a try was not seen to fail";
    EXPECT_EQ(during, before);
    EXPECT_EQ(filledSize - outageSize, 528 * kFrameBytes)
        << "whole frames lost or a cut frame left in " << room << " bytes of room";
    EXPECT_EQ(stillFullSize, filledSize);
    // The silent frames that went in count: 528 frames at 16000 Hz, to within a frame.
    EXPECT_NEAR(double(filledFrames - before), 528.0 * kFramesAt22050, double(kFramesAt22050));
    if (writtenBefore >= 0) {
        const int64_t twoSecondsOfFrames = 2 * (16000 / 576 + 1) * kFrameBytes;
        EXPECT_LT(writtenDuring, kTries * twoSecondsOfFrames) << "the full disk was written again";
    }

    // Room again: the rest of the outage goes in at the next try.
    ASSERT_TRUE(waitUntil([&] {
        play(0.5);
        return lagFrames() <= 2 * kPadToleranceFrames;
    })) << "still "
        << double(lagFrames()) / 22050 << " s behind the clock";
    play(2.0);
    EXPECT_LE(std::abs(lagFrames()), 2 * kPadToleranceFrames);
    for (size_t i = 1; i < sizes.size(); ++i) {
        // Only a cut frame, never a whole one, may be seen and then cut off.
        EXPECT_GT(sizes[i], *std::max_element(sizes.begin(), sizes.begin() + i) - kFrameBytes)
            << "the file shrank at sample " << i;
    }
    closeAndExpectFileAtClock(file, kAnchor);
}

namespace {

// main_data_begin of the Layer III frame at the start of bytes: how far back into earlier
// frames its audio data begins.
int mainDataBegin(std::span<const uint8_t> frame, int samplesPerFrame) {
    const size_t side = (frame[1] & 0x1) ? 4 : 6; // after the header and a CRC
    return samplesPerFrame == 1152 ? (frame[side] << 1) | (frame[side + 1] >> 7) : frame[side];
}

bool silentFrame(std::span<const uint8_t> frame) {
    return std::all_of(frame.begin() + 4, frame.end(), [](uint8_t b) { return b == 0; });
}

} // namespace

// A source that pauses without going away: the time it was away is caught up with silent
// frames, and the audio after them neither borrows bits from them nor is preceded by audio
// from before the pause, so it is heard from its own time on.
TEST_F(Pipeline, AudioAfterACatchUpFillInARunningStreamIsHeardFromItsOwnTime) {
    const std::string file = path("pause.mp3");
    constexpr double kAnchor = 1000.0;
    constexpr double kPauseSec = 10.0;
    pipeline.swapSink(sinkAt(file, kAnchor));
    const auto play = [&](double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 0.1) {
            clock.advance(0.1);
            pipeline.handleSourceBuffer(mono(22050, fixtures::makeTone(22050, 0.1, 500.0, 0.5f)));
        }
    };
    play(3.0);
    clock.advance(kPauseSec);
    play(3.0);
    ASSERT_TRUE(waitUntil([&] { return pipeline.framesWritten() > int64_t(15 * 22050); }));
    auto sink = pipeline.swapSink(nullptr);
    ASSERT_TRUE(sink->encoder->close());

    const auto bytes = fixtures::readFileBytes(file);
    EXPECT_EQ(fixtures::frameChainBreak(bytes), "");
    const auto frames = fixtures::listFrames(bytes);
    const auto frameBytes = [&](size_t i) {
        return std::span<const uint8_t>(bytes.data() + frames[i].offset, size_t(frames[i].size));
    };
    size_t runStart = 0;
    size_t runEnd = 0; // the first frame after the longest silent run
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
        while (j < frames.size() && silentFrame(frameBytes(j))) {
            ++j;
        }
        if (j - i > runEnd - runStart) {
            runStart = i;
            runEnd = j;
        }
        i = j + 1;
    }
    ASSERT_GT(runEnd - runStart, size_t(200)) << "no silent run for the pause";
    ASSERT_LT(runEnd, frames.size());
    EXPECT_EQ(mainDataBegin(frameBytes(runEnd), frames[runEnd].samplesPerFrame), 0)
        << "the first frame after the silence borrows bits from it";

    double rate = 0;
    const auto decoded = fixtures::decodeFile(file, &rate);
    ASSERT_EQ(rate, 16000);
    const auto audible = [&](size_t k) { return std::fabs(decoded[k]) > 0.05f; };
    size_t firstHeard = 0;
    while (firstHeard < decoded.size() && !audible(firstHeard)) {
        ++firstHeard;
    }
    // The tone goes on where the clock says, as the first tone began at the anchor (the
    // file's samples stand for the same times before and after the pause), and is heard at
    // once: no audio from before the pause after the silence, no muted frames.
    const auto resumes = size_t((3.0 + kPauseSec) * rate) + firstHeard;
    size_t lastBefore = size_t(runStart) * 576;
    while (lastBefore > 0 && !audible(lastBefore)) {
        --lastBefore;
    }
    size_t firstAfter = size_t(runStart + 2) * 576; // past the overlap of the frame before
    while (firstAfter < decoded.size() && !audible(firstAfter)) {
        ++firstAfter;
    }
    EXPECT_GE(firstAfter, size_t(runEnd) * 576) << "audio from before the pause after it";
    EXPECT_LE(firstAfter, resumes) << "the hole is longer than the pause";
    EXPECT_GE(firstAfter + 576 + 160, resumes) << "the tone resumes before its time";
    ASSERT_LT(firstAfter + 1760, decoded.size());
    for (size_t at = firstAfter + 160; at < firstAfter + 1760; at += 160) {
        EXPECT_GT(fixtures::rms({decoded.data() + at, 160}), 0.3)
            << "muted " << double(at - firstAfter) / rate << " s after the pause's end";
    }
    EXPECT_LE(double(firstAfter - lastBefore) / rate, kPauseSec + 0.005);
}

TEST(SilentFill, WritesStartWithASecondOfAudioAndGrowToABound) {
    struct Case {
        int64_t done, framesPerSecond, block;
    };
    const Case cases[] = {{0, 28, 28},      {28, 28, 28},   {56, 28, 56},   {3000, 28, 3000},
                          {5000, 28, 4096}, {0, 0, 1},      {0, 39, 39},    {100000, 39, 4096}};
    for (const auto& c : cases) {
        EXPECT_EQ(silentBlockFrames(c.done, c.framesPerSecond), c.block) << c.done;
    }
}

TEST_F(Pipeline, SwappingDayFilesLosesNoFrameAndRebuildsAConverterForANewRate) {
    const std::string first = path("swap-a.mp3");
    const std::string second = path("swap-b.mp3");
    pipeline.buildResampler(AudioFormat{48000, 2, true});
    pipeline.swapSink(sinkAt(first, std::nullopt));
    PcmBuffer stereo{AudioFormat{48000, 2, true}, {}};
    const auto tone = fixtures::makeTone(48000, 1.0);
    for (float s : tone) {
        stereo.samples.push_back(s);
        stereo.samples.push_back(s);
    }
    pipeline.handleSourceBuffer(stereo);
    const int64_t inFirst = pipeline.framesWritten();
    LogCapture log;
    auto old = pipeline.swapSink(sinkAt(second, std::nullopt, 16000));
    EXPECT_EQ(old->framesWritten, inFirst);
    EXPECT_TRUE(log.contains("Wavestow recorder: rebuilding resampler (was 22050 Hz → 16000 Hz; "
                             "true source 48000 Hz/2ch)"));
    pipeline.handleSourceBuffer(stereo);
    ASSERT_TRUE(old->encoder->close());
    auto last = pipeline.swapSink(nullptr);
    EXPECT_EQ(pipeline.framesWritten(), 0);
    ASSERT_TRUE(last->encoder->close());
    // Two seconds went in; the two files hold them, less the filters' latency.
    EXPECT_NEAR(double(inFirst) / 22050 + double(last->framesWritten) / 16000, 2.0, 0.1);
}
