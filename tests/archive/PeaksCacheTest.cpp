/*
 * Tests the waveform peaks cache from end to end. It checks the fixed little-endian file layout
 * that encodePeaksFile and savePeaksFile write and that loadPeaksFile and decodePeaksFile read
 * back, along with the error each malformed file yields. It also checks how computePeaks splits
 * channel 0 into whole-frame buckets and that threaded generation matches one pass. The rest
 * covers when cachedPeaksFor serves or discards a cache beside its day, background results tagged
 * with a generation, and appendLivePeak growing a live waveform. The helpers build raw files field
 * by field so that each rejection can be reached on purpose.
 */
#include "archive/PeaksCache.h"
#include "platform/AudioFile.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <bit>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>

using namespace fixtures;
using Bytes = std::vector<uint8_t>;

namespace {

// Appends v least significant byte first, the byte order the expected file tables use; 2 becomes
// 02 00 00 00.
void putU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(uint8_t(v >> (8 * i)));
    }
}
// Writes the raw bits of a double as two 32-bit halves, low half first, so the eight bytes come
// out little-endian whatever the host's byte order.
void putF64(Bytes& b, double v) {
    const auto bits = std::bit_cast<uint64_t>(v);
    putU32(b, uint32_t(bits));
    putU32(b, uint32_t(bits >> 32));
}
// A float goes through its 32-bit pattern, so NaN and negative values land in the file exactly as
// given.
void putF32(Bytes& b, float v) {
    putU32(b, std::bit_cast<uint32_t>(v));
}

// Lays fields out as the expected table shows: magic, version, bucket seconds, total seconds,
// count, maximum, then the values. count is written as given, not taken from values.size(), so a
// case can claim more buckets than follow.
Bytes peaksBytes(const char* magic, uint32_t version, double bucketSec, double totalSec,
                 uint32_t count, float maxRMS, const std::vector<float>& values) {
    Bytes b(magic, magic + 4);
    putU32(b, version);
    putF64(b, bucketSec);
    putF64(b, totalSec);
    putU32(b, count);
    putF32(b, maxRMS);
    for (float v : values) {
        putF32(b, v);
    }
    return b;
}

TEST(PeaksFile, WrittenByteForByte) {
    TestHome home;
    // Fields in order bucketSec, totalDurationSec, rms, maxRMS, as the checks on the loaded copy
    // confirm.
    const PeaksData peaks{0.25, 0.75, {0.5f, 1.0f, 0.25f}, 1.0f};
    const Bytes expected = {
        'W',  'S',  'P',  'K',                          // magic
        0x02, 0x00, 0x00, 0x00,                         // version 2
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD0, 0x3F, // 0.25
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE8, 0x3F, // 0.75
        0x03, 0x00, 0x00, 0x00,                         // three buckets
        0x00, 0x00, 0x80, 0x3F,                         // maxRMS 1.0
        0x00, 0x00, 0x00, 0x3F,                         // 0.5
        0x00, 0x00, 0x80, 0x3F,                         // 1.0
        0x00, 0x00, 0x80, 0x3E,                         // 0.25
    };
    // Both the in-memory encoding and the saved file must equal the table, so any change to the
    // layout fails here.
    EXPECT_EQ(encodePeaksFile(peaks), expected);

    const std::string path = home.file("Wavestow_2024-03-01.peaks").toStdString();
    ASSERT_TRUE(savePeaksFile(peaks, path, nullptr));
    EXPECT_EQ(readFileBytes(path), expected);
    auto loaded = loadPeaksFile(path, nullptr);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->bucketSec, 0.25);
    EXPECT_EQ(loaded->totalDurationSec, 0.75);
    EXPECT_EQ(loaded->rms, peaks.rms);
    EXPECT_EQ(loaded->maxRMS, 1.0f);
    // peaksPathFor swaps only the extension, keeping the folder and the stem.
    EXPECT_EQ(peaksPathFor("/a/b/Wavestow_2024-03-01.mp3"), "/a/b/Wavestow_2024-03-01.peaks");
}

// One malformed file: name labels the test instance, bytes go to disk, and code and description
// are the error both readers must report.
struct BadCacheCase {
    const char* name;
    Bytes bytes;
    int code;
    const char* description;
};

// Lets gtest name a failing parameter by its name instead of dumping its byte vector.
void PrintTo(const BadCacheCase& c, std::ostream* os) {
    *os << c.name;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each case breaks one rule, and several also break a later one, which pins the order of checks.
// Fewer than the 32 header bytes (4+4+8+8+4+4) give 2 before the magic is read, and bad magic (3)
// comes before version. Version (5) comes before bucketSec (6), bucketSec before payload length
// (4), and length before value checks (7). Versions below 2 read as older, above 2 as unknown.
// Finite positive but extreme buckets are still rejected, and a count of 0xFFFFFFFF with one value
// must read as short.
const std::vector<BadCacheCase> kBadCaches = {
    {"ThirtyOneBytesWithoutMagic", Bytes(31, 'x'), 2, "Peaks file truncated"},
    {"Empty", {}, 2, "Peaks file truncated"},
    {"WrongMagicBeforeVersion", peaksBytes("WSPX", 1, 0.25, 1, 0, 1, {}), 3, "Bad peaks magic"},
    {"VersionOneEvenWithZeroBucket", peaksBytes("WSPK", 1, 0, 1, 0, 1, {}), 5,
     "Peaks file is an older format (v1); will regenerate."},
    {"VersionZero", peaksBytes("WSPK", 0, 0.25, 1, 0, 1, {}), 5,
     "Peaks file is an older format (v0); will regenerate."},
    {"ZeroBucketBeforePayload", peaksBytes("WSPK", 2, 0, 1, 1000, 1, {}), 6,
     "Peaks file has invalid bucketSec"},
    {"NegativeBucket", peaksBytes("WSPK", 2, -0.25, 1, 0, 1, {}), 6,
     "Peaks file has invalid bucketSec"},
    {"NaNBucket", peaksBytes("WSPK", 2, kNaN, 1, 0, 1, {}), 6, "Peaks file has invalid bucketSec"},
    {"CountBeyondEnd", peaksBytes("WSPK", 2, 0.25, 1, 3, 1, {0.1f, 0.2f}), 4,
     "Peaks file payload short"},
    {"CountThatWouldWrap", peaksBytes("WSPK", 2, 0.25, 1, 0xFFFFFFFFu, 1, {0.1f}), 4,
     "Peaks file payload short"},
    {"UnknownLaterVersion", peaksBytes("WSPK", 3, 0.25, 1, 1, 1, {0.1f}), 5,
     "Peaks file is an unknown format (v3); will regenerate."},
    {"TinyBucket", peaksBytes("WSPK", 2, 1e-300, 1, 1, 1, {0.1f}), 6,
     "Peaks file has invalid bucketSec"},
    {"HugeBucket", peaksBytes("WSPK", 2, 1e300, 1, 1, 1, {0.1f}), 6,
     "Peaks file has invalid bucketSec"},
    {"NaNDuration", peaksBytes("WSPK", 2, 0.25, kNaN, 1, 1, {0.1f}), 7,
     "Peaks file has invalid values"},
    {"NegativeDuration", peaksBytes("WSPK", 2, 0.25, -1, 1, 1, {0.1f}), 7,
     "Peaks file has invalid values"},
    {"NaNMaximum", peaksBytes("WSPK", 2, 0.25, 1, 1, float(kNaN), {0.1f}), 7,
     "Peaks file has invalid values"},
    {"NaNValue", peaksBytes("WSPK", 2, 0.25, 1, 2, 1, {0.1f, float(kNaN)}), 7,
     "Peaks file has invalid values"},
    {"NegativeValue", peaksBytes("WSPK", 2, 0.25, 1, 2, 1, {-0.1f, 0.2f}), 7,
     "Peaks file has invalid values"},
};

class PeaksFileErrors : public ::testing::TestWithParam<BadCacheCase> {};

TEST_P(PeaksFileErrors, CraftedFileGivesItsCode) {
    TestHome home;
    const BadCacheCase& c = GetParam();
    const std::string path = home.file("bad.peaks").toStdString();
    ASSERT_TRUE(writeFileBytes(path, c.bytes));
    // from 0 reads the file on disk and from 1 decodes the same bytes in memory; both must give
    // the same domain, code and text.
    for (int from = 0; from < 2; ++from) {
        PeaksError error;
        auto peaks = from == 0 ? loadPeaksFile(path, &error) : decodePeaksFile(c.bytes, &error);
        EXPECT_FALSE(peaks);
        EXPECT_EQ(error.domain, "Wavestow");
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.description, c.description);
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, PeaksFileErrors, ::testing::ValuesIn(kBadCaches),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PeaksFile, TrailingBytesAreIgnored) {
    TestHome home;
    Bytes bytes = peaksBytes("WSPK", 2, 0.5, 1.0, 2, 0.125f, {0.1f, 0.2f});
    // Five bytes past the two declared values: the reader stops after count values and accepts the
    // rest unread.
    bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
    const std::string path = home.file("new.peaks").toStdString();
    writeFileBytes(path, bytes);
    auto peaks = loadPeaksFile(path, nullptr);
    ASSERT_TRUE(peaks);
    EXPECT_EQ(peaks->rms, (std::vector<float>{0.1f, 0.2f}));
    EXPECT_EQ(peaks->maxRMS, 0.125f); // as stored, not recomputed

    PeaksError error;
    // A missing file fails in the File domain rather than with a format code, and still carries a
    // description.
    EXPECT_FALSE(loadPeaksFile(home.file("none.peaks").toStdString(), &error));
    EXPECT_EQ(error.domain, "File");
    EXPECT_FALSE(error.description.empty());
}

// A whole number of frames per bucket: 5513 at 22050 Hz, 11025 at 44100 Hz; the last bucket
// holds what is left; only channel 0 counts.
TEST(PeaksComputation, BucketsHoldWholeFramesAndTheLastTheRest) {
    struct Case {
        int rate;
        int64_t perBucket;
    };
    // bucketSec is rebuilt from a whole frame count, so at 22050 Hz it is 5513/22050, not a round
    // number; at 8000 Hz it is exactly 2000 frames.
    for (const Case c : {Case{22050, 5513}, Case{44100, 11025}, Case{8000, 2000}}) {
        // Three full buckets plus 100 frames make a fourth, short bucket, hence four expected
        // values.
        const int64_t frames = 3 * c.perBucket + 100;
        std::vector<float> stereo;
        for (int64_t i = 0; i < frames; ++i) {
            // Each bucket has one level with alternating sign, so its RMS is that level; the short
            // fourth bucket also holds 0.75.
            const float level = i < c.perBucket ? 0.5f : i < 2 * c.perBucket ? 0.25f : 0.75f;
            stereo.push_back(i % 2 ? level : -level);
            stereo.push_back(0.9f); // channel 1 is ignored
        }
        auto file = AudioFile::fromSamples(c.rate, 2, stereo);
        auto peaks = computePeaks(*file, kPeaksBucketSec, nullptr);
        ASSERT_TRUE(peaks);
        EXPECT_EQ(peaks->bucketSec, double(c.perBucket) / c.rate);
        EXPECT_EQ(peaks->totalDurationSec, double(frames) / c.rate);
        EXPECT_EQ(peaks->rms, (std::vector<float>{0.5f, 0.25f, 0.75f, 0.75f}));
        EXPECT_EQ(peaks->maxRMS, 0.75f);
    }
    // Pins the exact double that bucketSec takes at 22050 Hz.
    EXPECT_EQ(5513.0 / 22050, 0.25002267573696145);
}

TEST(PeaksComputation, SilenceAndZeroFrames) {
    TestHome home;
    // 10000 frames give three buckets, the last one short.
    auto silent = AudioFile::fromSamples(16000, 1, std::vector<float>(10000, 0.0f));
    auto peaks = computePeaks(*silent, kPeaksBucketSec, nullptr);
    ASSERT_TRUE(peaks);
    EXPECT_EQ(peaks->rms, (std::vector<float>{0, 0, 0}));
    // maxRMS falls back to 1.0 when every bucket is zero, and again below when there are no
    // buckets.
    EXPECT_EQ(peaks->maxRMS, 1.0f);

    auto none = AudioFile::fromSamples(16000, 1, {});
    peaks = computePeaks(*none, kPeaksBucketSec, nullptr);
    ASSERT_TRUE(peaks);
    EXPECT_TRUE(peaks->rms.empty());
    EXPECT_EQ(peaks->totalDurationSec, 0);
    EXPECT_EQ(peaks->maxRMS, 1.0f);
    const std::string path = home.file("zero.peaks").toStdString();
    ASSERT_TRUE(savePeaksFile(*peaks, path, nullptr));
    // With no buckets the file is the header alone, one byte more than the 31 that read as
    // truncated.
    EXPECT_EQ(std::filesystem::file_size(path), 32u);

    // A day file with no bytes yet cannot be opened, and says so.
    const std::string day = home.file("Wavestow_2024-03-01.mp3").toStdString();
    writeFileBytes(day, {});
    PeaksError error;
    // The AudioFile error from opening passes through unchanged; fullDescription appends domain
    // and code in parentheses.
    EXPECT_FALSE(generatePeaks(day, kPeaksBucketSec, &error));
    EXPECT_EQ(error.domain, "AudioFile");
    EXPECT_EQ(error.fullDescription(), "The audio file " + day + " is empty. (AudioFile error 2)");
}

TEST(PeaksComputation, BucketTooLargeForABufferIsCodeOne) {
    auto file = AudioFile::fromSamples(16000, 1, std::vector<float>(100, 0.1f));
    PeaksError error;
    // A bucket of 1e12 seconds needs more frames than a read buffer can hold, so the computation
    // fails with code 1.
    EXPECT_FALSE(computePeaks(*file, 1e12, &error));
    EXPECT_EQ(error.fullDescription(), "Could not allocate read buffer (Wavestow error 1)");
}

// A day file as recorded: two streams appended, a tag ahead, stray bytes; the threaded
// computation must give what one thread reading the whole file gives.
TEST(PeaksComputation, ThreadsGiveWhatOneThreadGives) {
    TestHome home;
    const std::string day = home.file("day.mp3").toStdString();
    ASSERT_TRUE(encodeToFile(day, makeVariedAudio(22050, 50.0, 3), 22050, 24));
    // Encoding to the same path a second time appends another stream to the day.
    ASSERT_TRUE(encodeToFile(day, makeVariedAudio(22050, 20.0, 4), 22050, 24));
    Bytes bytes = readFileBytes(day);
    const auto frames = listFrames(bytes);
    // Frame offsets are taken before any insertion, so the three zero bytes land right before
    // frame 900 and force the decoder to find its place mid-file.
    bytes.insert(bytes.begin() + long(frames[900].offset), {0x00, 0x00, 0x00});
    // The head's four size bytes are followed by exactly ten body bytes, the same shape as the
    // true-size case in the next test.
    Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    bytes.insert(bytes.begin(), tag.begin(), tag.end());
    writeFileBytes(day, bytes);
    // The same file still being written: its last frame cut short.
    const std::string live = home.file("live.mp3").toStdString();
    // Dropping the last 50 bytes cuts the final frame short.
    writeFileBytes(live, Bytes(bytes.begin(), bytes.end() - 50));

    for (const std::string& path : {day, live}) {
        auto file = AudioFile::open(path);
        ASSERT_TRUE(file);
        auto single = computePeaks(*file, kPeaksBucketSec, nullptr);
        ASSERT_TRUE(single);
        for (int threads : {2, 3, 8}) {
            // Duration, bucket size, maximum and bucket count must match the single pass exactly;
            // only bucket values get a 1e-4 tolerance.
            auto threaded = generatePeaksOnThreads(path, kPeaksBucketSec, {threads, 8});
            ASSERT_TRUE(threaded) << threads << " threads";
            EXPECT_EQ(threaded->bucketSec, single->bucketSec);
            EXPECT_EQ(threaded->totalDurationSec, single->totalDurationSec);
            EXPECT_EQ(threaded->maxRMS, single->maxRMS);
            ASSERT_EQ(threaded->rms.size(), single->rms.size());
            float worst = 0;
            for (size_t i = 0; i < single->rms.size(); ++i) {
                worst = std::max(worst, std::fabs(threaded->rms[i] - single->rms[i]));
            }
            EXPECT_LE(worst, 1e-4f) << threads << " threads, " << path;
        }
    }
}

// A leading tag whose size is wrong: the waveform's decoder believed it and found no audio
// ("holds no audio that can be decoded") or lost the frames it skipped. It starts at the
// first frame, as the frame walks do, and the day's waveform is that of the audio alone.
TEST(PeaksComputation, BogusTagSizeHidesNoAudio) {
    TestHome home;
    const std::string plain = home.file("plain.mp3").toStdString();
    ASSERT_TRUE(encodeToneFile(plain, 22050, 24, 5.0));
    // The same audio with no tag gives the reference waveform that every tagged variant must
    // reproduce exactly.
    const auto expected = generatePeaks(plain, kPeaksBucketSec, nullptr);
    ASSERT_TRUE(expected);
    ASSERT_GT(expected->rms.size(), 10u);
    const Bytes audio = readFileBytes(plain);

    struct Case {
        const char* name;
        Bytes size; // the tag head's four size bytes; ten bytes of tag body follow
    };
    // The sizes are right, reach past the end of the file, reach into the audio, or stop inside
    // the ten body bytes.
    for (const Case& c : {Case{"true size", {0, 0, 0, 10}},
                          Case{"size beyond the file", {0x7F, 0x7F, 0x7F, 0x7F}},
                          Case{"size into the audio", {0, 0, 0, 0x7F}},
                          Case{"size too small", {0, 0, 0, 4}}}) {
        Bytes bytes = {'I', 'D', '3', 3, 0, 0};
        bytes.insert(bytes.end(), c.size.begin(), c.size.end());
        // Ten spaces of tag body, then the untouched audio.
        bytes.insert(bytes.end(), 10, 0x20);
        bytes.insert(bytes.end(), audio.begin(), audio.end());
        const std::string day = home.file("Wavestow_2024-03-01.mp3").toStdString();
        ASSERT_TRUE(writeFileBytes(day, bytes));
        PeaksError error;
        const auto peaks = generatePeaks(day, kPeaksBucketSec, &error);
        ASSERT_TRUE(peaks) << c.name << ": " << error.fullDescription();
        EXPECT_EQ(peaks->totalDurationSec, expected->totalDurationSec) << c.name;
        EXPECT_EQ(peaks->rms, expected->rms) << c.name;
    }
}

TEST(PeaksCache, UsedOnlyWhenNotLiveAndStillFittingItsDay) {
    TestHome home;
    LogCapture log;
    const std::string day = home.file("Wavestow_2024-03-01.mp3").toStdString();
    ASSERT_TRUE(encodeToFile(day, makeVariedAudio(22050, 12.0), 22050, 24));
    auto peaks = generatePeaks(day, kPeaksBucketSec, nullptr);
    ASSERT_TRUE(peaks);
    const std::string cache = peaksPathFor(day);
    // The cache goes under peaksPathFor's name, which is where cachedPeaksFor looks.
    ASSERT_TRUE(savePeaksFile(*peaks, cache, nullptr));

    // false means the day is not being recorded; the cache is served and its bucket count is
    // logged.
    auto cached = cachedPeaksFor(day, false);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->rms, peaks->rms);
    EXPECT_TRUE(log.contains("Wavestow: Loaded peaks from cache (" +
                             std::to_string(peaks->rms.size()) + " buckets)"));

    // The day grew after the cache was saved: the cache no longer serves.
    ASSERT_TRUE(encodeToFile(day, makeVariedAudio(22050, 5.0), 22050, 24));
    EXPECT_FALSE(cachedPeaksFor(day, false));
    // A refused cache is left in place; only the recording case below deletes it.
    EXPECT_TRUE(std::filesystem::exists(cache));

    // The day being recorded: its cache is deleted.
    EXPECT_FALSE(cachedPeaksFor(day, true));
    EXPECT_FALSE(std::filesystem::exists(cache));
    // With the cache gone, a lookup for a day that is not live finds nothing.
    EXPECT_FALSE(cachedPeaksFor(day, false));

    // Ten bytes are below the header size, so the cache is not served.
    writeFileBytes(cache, Bytes(10, 0));
    EXPECT_FALSE(cachedPeaksFor(day, false));
}

// A cache beside its day whose values are damaged (a length that is not a number passes
// every comparison with the day's) is said and not used.
TEST(PeaksCache, DamagedCacheBesideItsDayIsSaidAndNotUsed) {
    TestHome home;
    const std::string day = home.file("Wavestow_2024-03-04.mp3").toStdString();
    ASSERT_TRUE(encodeToFile(day, makeVariedAudio(22050, 3.0), 22050, 24));
    // Each passes the magic and size checks but fails a later one (NaN duration, extreme bucket,
    // NaN value, unknown version), and each must be logged as unusable.
    const std::vector<Bytes> damaged = {
        peaksBytes("WSPK", 2, 0.25, kNaN, 2, 1, {0.1f, 0.2f}),
        peaksBytes("WSPK", 2, 1e-300, 3.0, 2, 1, {0.1f, 0.2f}),
        peaksBytes("WSPK", 2, 0.25, 3.0, 2, 1, {0.1f, float(kNaN)}),
        peaksBytes("WSPK", 9, 0.25, 3.0, 2, 1, {0.1f, 0.2f}),
    };
    for (const Bytes& bytes : damaged) {
        ASSERT_TRUE(writeFileBytes(peaksPathFor(day), bytes));
        // A fresh capture for each case, so each log check sees only that case's lines.
        LogCapture log;
        EXPECT_FALSE(cachedPeaksFor(day, false));
        EXPECT_TRUE(log.containsPrefix("Wavestow: Peaks cache unusable, recomputing: "));
    }
}

TEST(PeaksCache, BackgroundComputationReportsWhatItWasFor) {
    TestHome home;
    LogCapture log;
    const std::string day = home.file("Wavestow_2024-03-02.mp3").toStdString();
    ASSERT_TRUE(encodeToFile(day, makeVariedAudio(22050, 6.0), 22050, 24));
    const std::string empty = home.file("Wavestow_2024-03-03.mp3").toStdString();
    writeFileBytes(empty, {});

    QObject context;
    std::vector<PeaksComputation> results;
    auto take = [&](const PeaksComputation& r) {
        results.push_back(r);
        return true;
    };
    // The generation numbers 7 and 8 come back in the results so a caller can tell which request
    // each answers. Results arrive only while events are processed, so the loop below pumps them
    // for up to 30 seconds.
    startPeaksComputation(day, 7, &context, take);
    startPeaksComputation(empty, 8, &context, take);
    QElapsedTimer waited;
    waited.start();
    while (results.size() < 2 && waited.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(results.size(), 2u);
    // Completion order is not fixed, so results are sorted by generation before they are checked.
    std::sort(results.begin(), results.end(),
              [](const auto& a, const auto& b) { return a.generation < b.generation; });
    EXPECT_EQ(results[0].dayPath, day);
    ASSERT_TRUE(results[0].peaks);
    EXPECT_EQ(results[0].generation, 7u);
    const size_t buckets = results[0].peaks->rms.size();
    // The bucket count is the day's frames divided by 4000, rounded up.
    EXPECT_EQ(int64_t(buckets), (AudioFile::open(day)->lengthFrames() + 3999) / 4000);
    // A successful run also saves the cache beside the day.
    EXPECT_TRUE(loadPeaksFile(peaksPathFor(day), nullptr));
    EXPECT_TRUE(log.contains("Wavestow: Peaks generated and cached (" + std::to_string(buckets) +
                             " buckets)"));

    EXPECT_EQ(results[1].dayPath, empty);
    EXPECT_EQ(results[1].generation, 8u);
    EXPECT_FALSE(results[1].peaks);
    EXPECT_TRUE(log.contains("Wavestow: Peaks generation failed: The audio file " + empty +
                             " is empty. (AudioFile error 2)"));
    // A failed run logs its error and writes no cache.
    EXPECT_FALSE(std::filesystem::exists(peaksPathFor(empty)));
}

TEST(LivePeaks, GrowTheOpenDayBeingRecordedAndRepaintTwiceASecondAtMost) {
    std::optional<PeaksData> peaks;
    double stamp = 0;
    const std::string today = "/rec/Wavestow_2024-03-01.mp3";

    struct Step {
        std::string loaded;
        std::string recording;
        float rms;
        double now;
        bool appended;
        bool repaint;
        size_t buckets;
        float maxRMS;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first three steps are ignored because the open day is not the one being recorded, or
    // nothing is recorded. The first append repaints; later ones repaint only once enough time has
    // passed. The value at 100.6 repaints 0.6 s after the last repaint, while those at 100.1 to
    // 100.3 do not.
    const std::vector<Step> steps = {
        {"", today, 0.5f, 100.0, false, false, 0, 0},               // nothing open
        {"/rec/other.mp3", today, 0.5f, 100.0, false, false, 0, 0}, // another day open
        {today, "", 0.5f, 100.0, false, false, 0, 0},               // nothing recorded yet
        {today, today, 0.3f, 100.0, true, true, 1, 0.3f},           // first bucket repaints
        {today, today, 0.5f, 100.1, true, false, 2, 0.5f},
        {today, today, 0.2f, 100.2, true, false, 3, 0.5f}, // quieter: max stays
        {today, today, nan, 100.3, true, false, 4, 0.5f},  // not a number: max stays
        {today, today, 0.4f, 100.6, true, true, 5, 0.5f},  // 0.6 s after the last repaint
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        const auto outcome =
            appendLivePeak(peaks, stamp, s.loaded, s.recording, s.rms, 0.25, s.now);
        EXPECT_EQ(outcome.appended, s.appended) << "step " << i;
        EXPECT_EQ(outcome.repaint, s.repaint) << "step " << i;
        EXPECT_EQ(peaks ? peaks->rms.size() : 0u, s.buckets) << "step " << i;
        if (peaks) {
            EXPECT_EQ(peaks->maxRMS, s.maxRMS) << "step " << i;
            // Duration is always bucket length times bucket count, which also counts the NaN
            // bucket that was appended but left out of the maximum.
            EXPECT_EQ(peaks->totalDurationSec, 0.25 * double(peaks->rms.size())) << "step " << i;
        }
    }
    EXPECT_EQ(peaks->bucketSec, 0.25);
}

} // namespace
