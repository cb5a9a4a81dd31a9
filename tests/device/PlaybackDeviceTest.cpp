// A day played through the controller's engine on the test sound server: what reaches the
// output's monitor has the level of the decoded day, and the transport's meters follow it.
#include "support/AudioFixtures.h"
#include "support/MonitorCapture.h"
#include "support/TestController.h"
#include "support/Wait.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(PlaybackDevice, DayReachesTheOutputAtItsDecodedLevelAndTheMetersFollow) {
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        GTEST_SKIP() << "no test sound server (run through scripts/run-tests.sh)";
    }
    // No other test plays this frequency into the shared sound server (the line input test
    // plays 997 Hz, the engine test 1499 Hz), so tests running beside this one do not mix in.
    constexpr double kHz = 2203;
    ControllerStation s;
    const QString path = s.dayFile("2026-05-09");
    ASSERT_TRUE(fixtures::encodeToneFile(path.toStdString(), 22050, 48, 20, kHz));
    s.writeManifest("2026-05-09", 3600);

    // What the day decodes to, away from its edges.
    double rate = 0;
    const auto decoded = fixtures::decodeFile(path.toStdString(), &rate);
    ASSERT_GT(decoded.size(), size_t(10 * rate));
    const std::span<const float> middle(decoded.data() + size_t(5 * rate), size_t(rate));
    const double amplitude = toneAmplitude(middle.data(), middle.size(), rate, kHz);
    const float levelDb = float(20 * std::log10(fixtures::rms(middle)));

    TestController c(s.clock, s.dialogs, PlaybackEngine::Output::defaultDevice);
    c.setupAudioEngine();
    // The output opens off the GUI thread and reports back through the event loop.
    ASSERT_TRUE(waitUntil([&] { return c.audioEngine->isRunning(); }, 15000));
    c.loadRecording(path);
    ASSERT_TRUE(c.loadedFile);
    MonitorCapture monitor;
    ASSERT_TRUE(monitor.start());

    c.startPlayback(3600 + 2);
    ASSERT_TRUE(c.isPlaying);
    double heard = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto& captured = monitor.samples();
            const size_t window = size_t(monitor.sampleRate() / 10);
            if (captured.size() < window) {
                return false;
            }
            heard = toneAmplitude(captured.data() + captured.size() - window, window,
                                  monitor.sampleRate(), kHz);
            return std::abs(heard - amplitude) < 0.02;
        },
        15000))
        << "heard " << heard << ", decoded " << amplitude;
    EXPECT_TRUE(waitUntil([&] { return std::abs(c.playbackLevelDbL - levelDb) < 0.5; }, 5000))
        << "left meter " << c.playbackLevelDbL.load() << " dB, decoded " << levelDb << " dB";
    EXPECT_NEAR(c.playbackLevelDbR.load(), c.playbackLevelDbL.load(), 0.1);
    EXPECT_NEAR(c.playbackLevelDb.load(), c.playbackLevelDbL.load(), 0.1);

    c.stopPlayback();
    EXPECT_EQ(c.playbackLevelDbL.load(), -160.0f);
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto& captured = monitor.samples();
            const size_t window = size_t(monitor.sampleRate() / 10);
            return toneAmplitude(captured.data() + captured.size() - window, window,
                                 monitor.sampleRate(), kHz) < 0.01;
        },
        10000));
    EXPECT_EQ(c.playbackLevelDbL.load(), -160.0f);
    EXPECT_EQ(c.playbackLevelDbR.load(), -160.0f);
}
