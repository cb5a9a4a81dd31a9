/*
 * Tests for the MP3 encoder: each test makes an encoder, or calls the fixture helpers encodeToFile
 * and encodeToneFile, to write a file under a TestHome. It then reads the bytes back, walks the
 * frame headers and decodes the audio to check length, channel mode and level. Encoder calls go
 * create, then open or adoptDescriptor, then encodeMono, then endStream or close. The tests also
 * make calls out of that order. File-size limits and /dev/full stand for a disk that stops taking
 * bytes, and LogCapture checks what the encoder logs.
 */
#include "capture/LAMEEncoder.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <QFile>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

using namespace fixtures;

namespace {

// Input sample rate every test feeds; at 48 kbps the library keeps it, which the non-finite and
// clipping tests assert before they index decoded samples by the second.
constexpr int kInputRate = 22050;

struct PresetCase {
    // Target bitrate in kbps handed to the encoder for one parameterized run.
    int bitrateKbps;
};

// GoogleTest calls this to print the parameter in failure messages, e.g. "24 kbps".
void PrintTo(const PresetCase& c, std::ostream* os) {
    *os << c.bitrateKbps << " kbps";
}

class LAMEEncoderPresets : public ::testing::TestWithParam<PresetCase> {};

// What goes in comes back out at the rate the library chose, longer only by the encoder's
// delay and padding; the frames are mono.
TEST_P(LAMEEncoderPresets, ToneDecodesBackToItsLength) {
    TestHome home;
    const std::string path = home.file("tone.mp3").toStdString();
    const double seconds = 2.0;
    ASSERT_TRUE(encodeToneFile(path, kInputRate, GetParam().bitrateKbps, seconds));

    const auto bytes = readFileBytes(path);
    const auto frames = listFrames(bytes);
    ASSERT_FALSE(frames.empty());
    for (const auto& frame : frames) {
        // The top two bits of the fourth header byte are the MPEG channel mode; 3 means single
        // channel, and it is checked on every frame, not just the first.
        EXPECT_EQ(bytes[frame.offset + 3] >> 6, 3) << "channel mode of a one-channel stream";
    }
    // The last frame must end exactly at the file's end: no partial frame and no bytes after the
    // frame chain.
    EXPECT_EQ(frames.back().offset + size_t(frames.back().size), bytes.size());

    double rate = 0;
    int channels = 0;
    const auto decoded = decodeFile(path, &rate, &channels);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, frames.front().sampleRate);
    const int samplesPerFrame = frames.front().samplesPerFrame;
    // The decoder returns every frame's samples, delay and padding included, so its count is
    // exactly frames times samples per frame.
    EXPECT_EQ(int64_t(decoded.size()), int64_t(frames.size()) * samplesPerFrame);
    // Samples the tone alone fills at the output rate; at 22050 Hz, 2.0 s gives 44100, and extra
    // is what delay and padding add, which must stay under three frames.
    const auto expected = int64_t(std::llround(seconds * rate));
    const int64_t extra = int64_t(decoded.size()) - expected;
    EXPECT_GE(extra, 0);
    EXPECT_LT(extra, 3 * samplesPerFrame);
    // The tone survives (peak 0.5, so an RMS near 0.35 away from the edges).
    const size_t quarter = decoded.size() / 4;
    // The window skips the first and last quarter, where the delay, padding and tone edges fall.
    EXPECT_NEAR(rms({decoded.data() + quarter, 2 * quarter}), 0.3536, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Presets, LAMEEncoderPresets,
                         ::testing::Values(PresetCase{8}, PresetCase{16}, PresetCase{24},
                                           PresetCase{48}, PresetCase{96}),
                         [](const auto& info) {
                             // Test names allow only letters, digits and underscores, so the
                             // suffix is "24kbps" without the space PrintTo uses.
                             return std::to_string(info.param.bitrateKbps) + "kbps";
                         });

TEST(LAMEEncoder, TwoChannelsSelectJointStereo) {
    TestHome home;
    const std::string path = home.file("stereo.mp3").toStdString();
    // Arguments are input rate, channel count and bitrate in kbps.
    auto encoder = LAMEEncoder::create(44100, 2, 128);
    ASSERT_TRUE(encoder);
    ASSERT_TRUE(encoder->open(path));
    const auto tone = makeTone(44100, 0.5);
    // Mono samples go into a two-channel encoder; only the channel mode chosen is checked, not the
    // audio.
    encoder->encodeMono(tone.data(), int(tone.size()));
    ASSERT_TRUE(encoder->close());
    const auto bytes = readFileBytes(path);
    const auto frames = listFrames(bytes);
    ASSERT_FALSE(frames.empty());
    // Channel mode 1 in the header is joint stereo.
    EXPECT_EQ(bytes[frames.front().offset + 3] >> 6, 1);
}

TEST(LAMEEncoder, SecondStreamAppendedDecodesAsOneLongerStream) {
    TestHome home;
    const std::string first = home.file("first.mp3").toStdString();
    const std::string second = home.file("second.mp3").toStdString();
    const std::string day = home.file("day.mp3").toStdString();
    const auto a = makeTone(kInputRate, 1.0, 440);
    const auto b = makeTone(kInputRate, 1.5, 660);
    ASSERT_TRUE(encodeToFile(first, a, kInputRate, 24));
    ASSERT_TRUE(encodeToFile(second, b, kInputRate, 24));
    // The first call gives day the same stream as first; the second call on the same path appends
    // rather than replacing, which the byte comparison below proves.
    ASSERT_TRUE(encodeToFile(day, a, kInputRate, 24));
    const auto before = readFileBytes(day);
    ASSERT_TRUE(encodeToFile(day, b, kInputRate, 24));

    const auto after = readFileBytes(day);
    ASSERT_GT(after.size(), before.size());
    // after is longer, as asserted just above, so comparing before's range against after's start
    // stays in bounds.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "old bytes changed";

    const auto alone1 = decodeFile(first);
    const auto alone2 = decodeFile(second);
    const auto joined = decodeFile(day);
    ASSERT_FALSE(alone1.empty());
    // Each appended stream keeps its own delay and padding, so the joined decode is exactly the
    // two separate lengths added.
    EXPECT_EQ(joined.size(), alone1.size() + alone2.size());
    // The second stream's audio is there after the first's.
    const size_t mid = alone1.size() + alone2.size() / 2;
    EXPECT_NEAR(rms({joined.data() + mid, 4000}), 0.3536, 0.05);
}

TEST(LAMEEncoder, NonFiniteSamplesEncodeAsSilence) {
    TestHome home;
    const std::string path = home.file("nan.mp3").toStdString();
    std::vector<float> samples = makeTone(kInputRate, 3.0);
    // The middle second: NaN, infinities and a huge value LAME takes as it is.
    for (size_t i = kInputRate; i < size_t(2 * kInputRate); ++i) {
        samples[i] = i % 3 == 0   ? std::numeric_limits<float>::quiet_NaN()
                     : i % 3 == 1 ? std::numeric_limits<float>::infinity()
                                  : -std::numeric_limits<float>::infinity();
    }
    ASSERT_TRUE(encodeToFile(path, samples, kInputRate, 48)); // 48 kbps keeps 22050 Hz

    double rate = 0;
    const auto decoded = decodeFile(path, &rate);
    // The windows below treat 22050 decoded samples as one second, so a different output rate must
    // stop the test here.
    ASSERT_EQ(rate, 22050);
    ASSERT_GE(decoded.size(), size_t(3 * kInputRate));
    // Away from the edges (the encoder delays by about 1100 samples) the middle is silent.
    const size_t from = kInputRate + 4000;
    EXPECT_LT(rms({decoded.data() + from, size_t(kInputRate) - 8000}), 0.001);
    // The window from 48100 lies in the third second, so the tone must be back after the bad
    // block.
    EXPECT_NEAR(rms({decoded.data() + 2 * kInputRate + 4000, 10000}), 0.3536, 0.05);
}

// Finite samples far beyond full scale made the library abort the process: they are clipped
// to full scale, so the process lives and the file decodes to its length.
TEST(LAMEEncoder, SamplesFarBeyondFullScaleAreClippedInsteadOfFatal) {
    struct Case {
        const char* name;
        std::function<float(size_t)> sample;
        // Expected RMS of the whole decode; -1 skips the level check for that case.
        double expectedRms;
    };
    // Clipped to full scale, the ±3e5 square wave becomes a ±1 square wave with RMS 1.0, and one
    // spike in two seconds of silence leaves an RMS near 0.
    const Case cases[] = {
        {"spike of 1e7 in silence", [](size_t i) { return i == size_t(kInputRate) ? 1e7f : 0.0f; },
         0.0},
        {"square wave at 3e5", [](size_t i) { return (i / 50) % 2 ? 3e5f : -3e5f; }, 1.0},
        {"1e30", [](size_t) { return 1e30f; }, -1},
        {"-1e30", [](size_t) { return -1e30f; }, -1},
    };
    for (const Case& c : cases) {
        // A fresh TestHome per case, so each case writes its own loud.mp3.
        TestHome home;
        const std::string path = home.file("loud.mp3").toStdString();
        std::vector<float> samples(size_t(2 * kInputRate));
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = c.sample(i);
        }
        ASSERT_TRUE(encodeToFile(path, samples, kInputRate, 48)) << c.name;
        double rate = 0;
        const auto decoded = decodeFile(path, &rate);
        ASSERT_EQ(rate, 22050) << c.name;
        // Length must be 2 s within 0.2 s, i.e. 44100 ± 4410 samples at 22050 Hz.
        EXPECT_NEAR(double(decoded.size()) / rate, 2.0, 0.2) << c.name;
        if (c.expectedRms >= 0) {
            EXPECT_NEAR(rms(decoded), c.expectedRms, 0.15) << c.name;
        }
    }
}

TEST(LAMEEncoder, OutputBufferGrowsOnlyPastTheWorstCase) {
    TestHome home;
    auto encoder = LAMEEncoder::create(kInputRate, 1, 24);
    ASSERT_TRUE(encoder);
    ASSERT_TRUE(encoder->open(home.file("grow.mp3").toStdString()));
    // Once open, the output buffer holds 65536 bytes.
    EXPECT_EQ(encoder->outputBufferSize(), 65536u);
    std::vector<float> block(46670, 0.1f);
    // 46669 samples still fit the starting buffer.
    encoder->encodeMono(block.data(), 46669);
    EXPECT_EQ(encoder->outputBufferSize(), 65536u);
    encoder->encodeMono(block.data(), 46670);
    // One more sample, 46670, no longer fits, so the buffer grows to 66561 bytes.
    EXPECT_EQ(encoder->outputBufferSize(), 66561u);
    encoder->encodeMono(block.data(), 100);
    // A smaller block later never shrinks it back.
    EXPECT_EQ(encoder->outputBufferSize(), 66561u);
}

TEST(LAMEEncoder, NothingHappensWithoutFramesFileOrAfterClose) {
    TestHome home;
    const std::string path = home.file("idle.mp3").toStdString();
    // Collects log lines so the end can check that none of these idle calls logged anything.
    LogCapture log;
    auto encoder = LAMEEncoder::create(kInputRate, 1, 24);
    ASSERT_TRUE(encoder);
    const auto tone = makeTone(kInputRate, 0.5);
    // Before open, encodeMono reports success but drops the samples.
    EXPECT_TRUE(encoder->encodeMono(tone.data(), int(tone.size()))); // not open: dropped
    ASSERT_TRUE(encoder->open(path));
    // Zero and negative counts succeed and write nothing, so the freshly opened file stays at 0
    // bytes.
    EXPECT_TRUE(encoder->encodeMono(tone.data(), 0));
    EXPECT_TRUE(encoder->encodeMono(tone.data(), -5));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_TRUE(encoder->close());
    EXPECT_TRUE(encoder->close()); // the second close does nothing
    // Size after the flush on close; encoding afterwards must leave it unchanged.
    const auto size = std::filesystem::file_size(path);
    EXPECT_TRUE(encoder->encodeMono(tone.data(), int(tone.size())));
    EXPECT_EQ(std::filesystem::file_size(path), size);
    EXPECT_TRUE(log.lines().empty());

    // Closed without ever being opened: nothing to flush, no file.
    auto unused = LAMEEncoder::create(kInputRate, 1, 24);
    EXPECT_TRUE(unused->close());
}

TEST(LAMEEncoder, DestroyingAnOpenEncoderFlushesIntoTheFile) {
    TestHome home;
    const std::string path = home.file("dropped.mp3").toStdString();
    {
        auto encoder = LAMEEncoder::create(kInputRate, 1, 48);
        ASSERT_TRUE(encoder->open(path));
        const auto tone = makeTone(kInputRate, 1.0);
        // There is no close: leaving the scope destroys the encoder, which must flush the frames
        // into the file.
        encoder->encodeMono(tone.data(), int(tone.size()));
    }
    // At least one second of samples, 22050, decodes from the file the destructor finished.
    EXPECT_GE(decodeFile(path).size(), size_t(kInputRate));
}

TEST(LAMEEncoder, OpenFailureIsReportedWithTheSystemsText) {
    TestHome home;
    auto encoder = LAMEEncoder::create(kInputRate, 1, 24);
    std::string error;
    // The parent folders do not exist, so open fails and error receives the system's text for that
    // errno.
    EXPECT_FALSE(encoder->open(home.file("missing/folder/day.mp3").toStdString(), &error));
    EXPECT_EQ(error, "No such file or directory");
}

TEST(LAMEEncoder, FailedWriteIsLoggedAndReported) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    LogCapture log;
    auto encoder = LAMEEncoder::create(kInputRate, 1, 24);
    // /dev/full opens for writing, but every write to it fails with no space left on device.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    encoder->adoptDescriptor(full); // a device: open() takes regular files only
    const auto tone = makeTone(kInputRate, 2.0);
    bool allWritten = true;
    for (size_t at = 0; at < tone.size(); at += 4096) {
        // encodeMono comes first in the &&, so every block is still fed after one fails;
        // allWritten ends false if any block failed.
        allWritten =
            encoder->encodeMono(tone.data() + at, int(std::min<size_t>(4096, tone.size() - at))) &&
            allWritten;
    }
    EXPECT_FALSE(allWritten);
    EXPECT_FALSE(encoder->close());
    EXPECT_TRUE(log.containsPrefix("LAMEEncoder: write failed: No space left on device"));
}

// A full disk stops a write part-way, inside a frame. The file goes back to its size before
// that write, and what is written once the disk takes bytes again is a fresh stream: the
// frames chain unbroken and decode without a complaint.
TEST(LAMEEncoder, WriteStoppedPartWayIsCutBackAndTheNextBytesDecodeCleanly) {
    TestHome home;
    const std::string path = home.file("day.mp3").toStdString();
    auto encoder = LAMEEncoder::create(kInputRate, 1, 24);
    ASSERT_TRUE(encoder && encoder->open(path));
    // Six seconds at 22050 Hz is 132300 samples, fed in thirds.
    const auto tone = makeTone(kInputRate, 6.0);
    // Feeds tone[from, to) in 4096-sample blocks, calling encodeMono on each even after a failure,
    // and returns false if any block failed.
    const auto feed = [&](size_t from, size_t to) {
        bool all = true;
        for (size_t at = from; at < to; at += 4096) {
            all =
                encoder->encodeMono(tone.data() + at, int(std::min<size_t>(4096, to - at))) && all;
        }
        return all;
    };
    // Current size from stat, or -1 if stat fails.
    const auto fileSize = [&] {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : int64_t(-1);
    };
    ASSERT_TRUE(feed(0, tone.size() / 3));
    const int64_t before = fileSize();
    LogCapture log;
    // Allows exactly 100 more bytes; the write that crosses the limit fails with "File too large",
    // as the expected log line shows.
    ScopedFileSizeLimit limit(rlim_t(before + 100)); // the next write stops inside a frame
    const bool written = feed(tone.size() / 3, 2 * tone.size() / 3);
    const int64_t after = fileSize();
    limit.lift(); // before anything is said: a test log in a file cannot grow either
    EXPECT_FALSE(written);
    EXPECT_EQ(after, before) << "the partial write stays in the file";
    EXPECT_TRUE(log.contains(
        "LAMEEncoder: cut 100 bytes of a partial write off the file (File too large)"));
    // With the limit lifted, the last third must write in full.
    ASSERT_TRUE(feed(2 * tone.size() / 3, tone.size()));
    ASSERT_TRUE(encoder->close());
    const auto bytes = readFileBytes(path);
    // An empty string means every frame header leads straight to the next.
    EXPECT_EQ(frameChainBreak(bytes), "");
    const DecodeReport report = decodeReportingComplaints(bytes);
    EXPECT_GT(report.frames, 0);
    EXPECT_TRUE(report.complaintFrames.empty()) << report.complaints;
}

// Ending a stream puts its last samples into the file and counts what that adds beyond
// them; the next stream starts clean, so frames appended in between are never reached into.
TEST(LAMEEncoderStreams, EndingAStreamFlushesItAndCountsWhatItAdds) {
    TestHome home;
    const std::string path = home.file("streams.mp3").toStdString();
    auto encoder = LAMEEncoder::create(kInputRate, 1, 24);
    ASSERT_TRUE(encoder && encoder->open(path));
    int64_t extra = -1;
    // Ending a stream that got no samples adds nothing and writes no bytes.
    ASSERT_TRUE(encoder->endStream(&extra));
    EXPECT_EQ(extra, 0) << "nothing given, nothing to end";
    EXPECT_TRUE(readFileBytes(path).empty());

    const auto tone = makeTone(kInputRate, 1.0);
    ASSERT_TRUE(encoder->encodeMono(tone.data(), int(tone.size())));
    ASSERT_TRUE(encoder->endStream(&extra));
    const auto first = listFrames(readFileBytes(path));
    ASSERT_FALSE(first.empty());
    // Frames in the file times samples per frame, scaled back to the input rate; at an output rate
    // of 22050 the ratio is 1 and inFile is just that product.
    const int64_t inFile = int64_t(first.size()) * first.front().samplesPerFrame * kInputRate /
                           first.front().sampleRate;
    // extra is the delay and padding beyond the 22050 given samples, allowed 2 samples of
    // rounding.
    EXPECT_NEAR(double(extra), double(inFile - int64_t(tone.size())), 2.0);
    EXPECT_GT(extra, 0);

    ASSERT_TRUE(encoder->encodeMono(tone.data(), int(tone.size())));
    ASSERT_TRUE(encoder->close());
    const auto bytes = readFileBytes(path);
    const auto all = listFrames(bytes);
    ASSERT_GT(all.size(), first.size());
    // Right after the 4-byte header comes the side info, whose first field is main_data_begin; 0
    // means the frame takes no bits from the reservoir of earlier frames.
    const size_t side = all[first.size()].offset + 4; // no CRC; MPEG-2: 8 bits
    EXPECT_EQ(bytes[side], 0) << "the next stream's first frame borrows from the one before";
    EXPECT_EQ(frameChainBreak(bytes), "");
    const DecodeReport report = decodeReportingComplaints(bytes);
    EXPECT_TRUE(report.complaintFrames.empty()) << report.complaints;
}

} // namespace
