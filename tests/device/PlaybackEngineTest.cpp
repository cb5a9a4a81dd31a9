// The playback engine: levels per block, the record of what plays, and audio reaching a real
// sound server's output at the level it was decoded at.
#include "platform/PlaybackEngine.h"
#include "support/MonitorCapture.h"
#include "support/SoundStart.h"
#include "support/Wait.h"

#include <QtGlobal>

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {

class MemorySource final : public PlaybackSource {
public:
    MemorySource(double rate, int channels, std::vector<float> samples)
        : rate_(rate), channels_(channels), samples_(std::move(samples)) {}
    double sampleRate() const override { return rate_; }
    int channels() const override { return channels_; }
    int64_t read(float* out, int64_t maxFrames) override {
        const int64_t total = int64_t(samples_.size()) / channels_;
        const int64_t n = std::min(maxFrames, total - pos_);
        std::copy_n(samples_.begin() + pos_ * channels_, n * channels_, out);
        pos_ += n;
        return n;
    }

private:
    double rate_;
    int channels_;
    std::vector<float> samples_;
    int64_t pos_ = 0;
};

std::vector<float> tone(double rate, double seconds, double hz, float amplitude) {
    std::vector<float> out(size_t(rate * seconds));
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = amplitude * float(std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    }
    return out;
}

} // namespace

// ---- Levels ------------------------------------------------------------------------------

TEST(PlaybackLevels, BlockLevelsPerChannel) {
    const std::vector<float> silence(2048, 0.0f);
    EXPECT_EQ(blockLevelsDb(silence, 2), std::make_pair(kSilenceDb, kSilenceDb));

    // A full-scale square wave is 0 dB; a mono block gives the same level twice.
    std::vector<float> square(1024);
    for (size_t i = 0; i < square.size(); ++i) {
        square[i] = (i / 8) % 2 ? 1.0f : -1.0f;
    }
    const auto [monoL, monoR] = blockLevelsDb(square, 1);
    EXPECT_FLOAT_EQ(monoL, 0.0f);
    EXPECT_FLOAT_EQ(monoR, 0.0f);

    // Left at half scale (-6.02 dB), right silent.
    std::vector<float> stereo(2048, 0.0f);
    for (size_t f = 0; f < 1024; ++f) {
        stereo[2 * f] = f % 2 ? 0.5f : -0.5f;
    }
    const auto [left, right] = blockLevelsDb(stereo, 2);
    EXPECT_NEAR(left, -6.0206f, 1e-3);
    EXPECT_EQ(right, kSilenceDb);
}

// ---- Without an output -------------------------------------------------------------------

TEST(PlaybackEngineNullOutput, RecordsWhatPlaysUntilStopped) {
    PlaybackEngine engine(PlaybackEngine::Output::none);
    std::vector<std::pair<float, float>> levels;
    engine.setLevelObserver([&](float l, float r) { levels.emplace_back(l, r); });
    EXPECT_FALSE(engine.isRunning());
    bool opened = false;
    engine.start([&](bool ok, const std::string&) { opened = ok; });
    EXPECT_TRUE(opened); // nothing to open: at once
    EXPECT_TRUE(engine.isRunning());
    EXPECT_FALSE(engine.currentSegment());

    PlaybackSegment segment;
    segment.source = std::make_unique<MemorySource>(22050, 1, std::vector<float>(100));
    segment.startFrame = 40;
    segment.frameCount = 60;
    segment.leadingSilenceFrames = 5;
    engine.play(std::move(segment));
    ASSERT_TRUE(engine.currentSegment());
    EXPECT_EQ(engine.currentSegment()->startFrame, 40);
    EXPECT_EQ(engine.currentSegment()->frameCount, 60);
    EXPECT_EQ(engine.currentSegment()->leadingSilenceFrames, 5);

    engine.stopPlayer();
    EXPECT_FALSE(engine.currentSegment());
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.back(), std::make_pair(kSilenceDb, kSilenceDb));
}

// ---- Against the test sound server -------------------------------------------------------

// A tone played through the engine reaches the default output (captured from its monitor)
// at the amplitude it was decoded at; the meters follow it, and fall to silence on stop.
TEST(PlaybackEngineDevice, ToneReachesTheOutputAtItsLevel) {
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        GTEST_SKIP() << "no test sound server (run through scripts/run-tests.sh)";
    }
    constexpr double kRate = 22050;
    constexpr double kHz = 1499;
    constexpr float kAmplitude = 0.5f;
    const float expectedDb = float(20 * std::log10(kAmplitude / std::sqrt(2.0)));

    PlaybackEngine engine;
    std::atomic<float> leftDb{kSilenceDb};
    std::atomic<float> rightDb{kSilenceDb};
    engine.setLevelObserver([&](float l, float r) {
        leftDb = l;
        rightDb = r;
    });
    std::string error;
    ASSERT_TRUE(startEngineAndWait(engine, &error)) << error;

    MonitorCapture monitor;
    ASSERT_TRUE(monitor.start());

    PlaybackSegment segment;
    segment.source = std::make_unique<MemorySource>(kRate, 1, tone(kRate, 20, kHz, kAmplitude));
    segment.frameCount = int64_t(kRate * 20);
    engine.play(std::move(segment));

    // Wait for a tenth of a second of capture that carries the whole tone.
    double heard = 0;
    const bool reached = waitUntil(
        [&] {
            const auto& s = monitor.samples();
            const size_t window = size_t(monitor.sampleRate() / 10);
            if (s.size() < window) {
                return false;
            }
            heard = toneAmplitude(s.data() + s.size() - window, window, monitor.sampleRate(), kHz);
            return std::abs(heard - kAmplitude) < 0.01;
        },
        15000);
    EXPECT_TRUE(reached) << "tone amplitude heard: " << heard;
    EXPECT_TRUE(waitUntil([&] { return std::abs(leftDb - expectedDb) < 0.5; }, 5000))
        << "left meter " << leftDb.load() << " dB, expected " << expectedDb;
    EXPECT_NEAR(rightDb.load(), leftDb.load(), 0.1);

    engine.stopPlayer();
    EXPECT_EQ(leftDb.load(), kSilenceDb);
    // The output goes quiet; the meters stay at silence as the silent blocks go out.
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto& s = monitor.samples();
            const size_t window = size_t(monitor.sampleRate() / 10);
            return s.size() >= window && toneAmplitude(s.data() + s.size() - window, window,
                                                       monitor.sampleRate(), kHz) < 0.01;
        },
        10000));
    EXPECT_EQ(leftDb.load(), kSilenceDb);
    EXPECT_EQ(rightDb.load(), kSilenceDb);
}
