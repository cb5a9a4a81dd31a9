/*
 * Tests a streaming converter that turns multichannel float PCM into mono samples at a chosen
 * output rate, along with the ISO 8601 parsing and formatting helpers. A converter is made once by
 * create from an input format and an output rate. Buffers are then fed through convert, which
 * fills an output vector and returns false for a buffer whose format differs from the one given to
 * create. The tone helper continues its phase from block to block, so successive calls form one
 * unbroken signal. The time tests compare parsed seconds against a UTC base built independently
 * with Qt.
 */
#include "platform/SampleRateConverter.h"
#include "platform/IsoTime.h"
#include "platform/VectorMath.h"
#include "support/ScopedTimeZone.h"

#include <QDateTime>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Builds interleaved stereo holding a 440 Hz sine, scaled separately for each channel. Passing
// startFrame as n × 4096 makes block n continue block n−1 with no jump in the waveform.
PcmBuffer stereoTone(double rate, size_t frames, size_t startFrame, float left, float right) {
    PcmBuffer buffer;
    buffer.format = AudioFormat{rate, 2, true};
    for (size_t i = 0; i < frames; ++i) {
        // The phase is computed from the absolute frame index rather than accumulated from sample
        // to sample, so rounding cannot drift over 48 blocks.
        const float s = float(std::sin(2.0 * M_PI * 440.0 * double(startFrame + i) / rate));
        buffer.samples.push_back(left * s);
        buffer.samples.push_back(right * s);
    }
    return buffer;
}

} // namespace

// Expected length: 48 × 4096 = 196608 input frames × 22050 / 48000 = 90316.8 output frames.
TEST(SampleRateConverter, StreamsStereoToMonoAtTheOutputRateKeepingTheLevel) {
    auto converter = SampleRateConverter::create(AudioFormat{48000, 2, true}, 22050);
    ASSERT_TRUE(converter);
    EXPECT_EQ(converter->outputFormat(), (AudioFormat{22050, 1, false}));
    std::vector<float> all, out;
    for (size_t block = 0; block < 48; ++block) { // 48 × 4096 frames, about 4.1 s
        ASSERT_TRUE(converter->convert(stereoTone(48000, 4096, block * 4096, 0.5f, 0.5f), out));
        all.insert(all.end(), out.begin(), out.end());
    }
    const double expected = 48.0 * 4096 * 22050 / 48000;
    EXPECT_NEAR(double(all.size()), expected, 2048); // the filter holds back its latency
    // Skips the first 22050 samples so the filter's start-up lies outside the window. Averaging
    // two equal channels of amplitude 0.5 keeps amplitude 0.5, whose RMS is 0.5/√2 ≈ 0.354.
    const std::span<const float> middle(all.data() + 22050, 22050);
    EXPECT_NEAR(rootMeanSquare(middle), 0.5 / std::sqrt(2.0), 0.01);
}

// The two channels carry the same tone with opposite signs, so averaging gives zero in every
// frame. At equal rates, 1000 frames give exactly 1000 samples.
TEST(SampleRateConverter, ChannelsAreAveragedAndNonFiniteSamplesBecomeSilence) {
    auto converter = SampleRateConverter::create(AudioFormat{22050, 2, true}, 22050);
    ASSERT_TRUE(converter);
    std::vector<float> out;
    ASSERT_TRUE(converter->convert(stereoTone(22050, 1000, 0, 1.0f, -1.0f), out));
    EXPECT_EQ(out.size(), 1000u);
    EXPECT_EQ(rootMeanSquare(out), 0.0f);

    PcmBuffer planar{AudioFormat{22050, 2, false}, {0.2f, 0.4f, 0.6f, 1.0f}}; // L: .2 .4, R: .6 1
    ASSERT_TRUE(converter->convert(planar, out));
    ASSERT_EQ(out.size(), 2u);
    // The planar averages are (0.2 + 0.6) / 2 = 0.4 and (0.4 + 1.0) / 2 = 0.7.
    EXPECT_FLOAT_EQ(out[0], 0.4f);
    EXPECT_FLOAT_EQ(out[1], 0.7f);

    // NaN and infinity go into a resampling stream. Feeding the same buffer four times checks the
    // output produced after the bad samples have entered the filter, not only the first call's.
    auto resampling = SampleRateConverter::create(AudioFormat{48000, 1, true}, 22050);
    PcmBuffer bad{AudioFormat{48000, 1, true}, std::vector<float>(4096, 0.25f)};
    bad.samples[10] = std::numeric_limits<float>::quiet_NaN();
    bad.samples[20] = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(resampling->convert(bad, out));
        for (float s : out) {
            ASSERT_TRUE(std::isfinite(s));
        }
    }
}

TEST(SampleRateConverter, RefusesUnusableFormatsAndForeignBuffers) {
    std::string error;
    // create refuses zero channels, a zero input rate and a negative output rate; only the first
    // case checks that the error text is filled.
    EXPECT_FALSE(SampleRateConverter::create(AudioFormat{48000, 0, true}, 22050, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(SampleRateConverter::create(AudioFormat{0, 2, true}, 22050));
    EXPECT_FALSE(SampleRateConverter::create(AudioFormat{48000, 2, true}, -1));
    auto converter = SampleRateConverter::create(AudioFormat{48000, 2, true}, 22050);
    // out starts non-empty to show that a refused convert empties it. An empty buffer in the
    // matching format succeeds and yields no samples.
    std::vector<float> out{1, 2, 3};
    EXPECT_FALSE(converter->convert(stereoTone(44100, 100, 0, 1, 1), out, &error));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(converter->convert(PcmBuffer{AudioFormat{48000, 2, true}, {}}, out));
    EXPECT_TRUE(out.empty());
}

TEST(IsoTime, InternetDateTimeNeedsFractionAndZone) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    // base is the test instant in whole UTC seconds, built with Qt, so the expected values do not
    // rely on the parser under test.
    const double base =
        double(QDateTime(QDate(2026, 5, 8), QTime(14, 3, 22), Qt::UTC).toSecsSinceEpoch());
    const Case cases[] = {
        {"2026-05-08T14:03:22.125Z", base + 0.125},
        {"2026-05-08T14:03:22.1Z", base + 0.1},
        {"2026-05-08T16:03:22.125+02:00", base + 0.125},
        {"2026-05-08T11:33:22.5-0230", base + 0.5},
        {"2026-05-08T14:03:22Z", std::nullopt},
        {"2026-05-08T14:03:22.125", std::nullopt},
        {"2026-05-08 14:03:22.125Z", std::nullopt},
        {"2026-05-08T14:03:22.125Zjunk", std::nullopt},
        {"2026-13-08T14:03:22.125Z", std::nullopt},
        {"2026-05-08T24:03:22.125Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parseIso8601WithFraction(c.text);
        ASSERT_EQ(parsed.has_value(), c.seconds.has_value()) << c.text;
        if (parsed) {
            EXPECT_NEAR(*parsed, *c.seconds, 1e-6) << c.text;
        }
    }
    EXPECT_EQ(formatIso8601UtcMillis(base + 0.25), "2026-05-08T14:03:22.250Z");
    // 0.25 is exact in binary, so the millisecond text parses back to the identical double and
    // exact equality holds.
    EXPECT_EQ(parseIso8601WithFraction(formatIso8601UtcMillis(base + 0.25)), base + 0.25);
}

TEST(IsoTime, FractionMayBeLeftOutWhereTheReaderAllowsIt) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    const double base =
        double(QDateTime(QDate(2026, 5, 8), QTime(14, 3, 22), Qt::UTC).toSecsSinceEpoch());
    const Case cases[] = {
        {"2026-05-08T14:03:22Z", base},
        {"2026-05-08T15:03:22+01:00", base},
        {"2026-05-08T14:03:22.125Z", base + 0.125},
        {"2026-05-08T14:03:22.Z", std::nullopt},
        {"2026-05-08T14:03:22", std::nullopt},
        {"2026-05-08T14:03Z", std::nullopt},
        {"2026-05-08T14:03:22Z ", std::nullopt},
    };
    for (const auto& c : cases) {
        // With IsoFraction::optional whole seconds are accepted, and 15:03:22+01:00 equals base. A
        // dot with no digits, a missing zone, missing seconds or a trailing space still fails.
        const auto parsed = parseIso8601WithFraction(c.text, IsoFraction::optional);
        ASSERT_EQ(parsed.has_value(), c.seconds.has_value()) << c.text;
        if (parsed) {
            EXPECT_NEAR(*parsed, *c.seconds, 1e-6) << c.text;
        }
    }
    // The POSIX zone XYZ-1 is UTC plus one hour. The expected 15:03:22 also shows that
    // formatLocalClock truncates .999 rather than rounding up to :23.
    ScopedTimeZone zone("XYZ-1");
    EXPECT_EQ(formatLocalClock(base + 0.999), "15:03:22");
}
