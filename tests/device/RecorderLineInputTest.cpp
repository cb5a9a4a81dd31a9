// The line input through a real sound server: the private PulseAudio server of the test
// command, whose null sink's monitor is remapped as the default input. A tone played into
// the sink is recorded into the day MP3 and decodes back at the tone's level.
#include "capture/RecorderDayFiles.h"
#include "capture/WSRecorder.h"
#include "support/AudioFixtures.h"
#include "support/PrivateSoundServer.h"
#include "support/RecorderFakes.h"
#include "support/TestHome.h"
#include "support/Wait.h"

#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

constexpr double kToneHz = 997.0; // not a frequency other tests' audio is likely to hold

// The amplitude of the tone's frequency in each quarter second: other audio that reaches the
// shared sink meanwhile (another test playing) does not count.
std::vector<double> toneAmplitudes(const std::vector<float>& samples, double rate) {
    const auto quarter = size_t(rate / 4);
    std::vector<double> amplitudes;
    for (size_t at = 0; at + quarter <= samples.size(); at += quarter) {
        double re = 0, im = 0;
        for (size_t i = 0; i < quarter; ++i) {
            const double phase = 2.0 * M_PI * kToneHz * double(i) / rate;
            re += samples[at + i] * std::cos(phase);
            im += samples[at + i] * std::sin(phase);
        }
        amplitudes.push_back(2.0 * std::hypot(re, im) / double(quarter));
    }
    return amplitudes;
}

} // namespace

TEST(RecorderLineInput, ToneThroughTheSoundServerIsRecordedAtItsLevel) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        << "PULSE_SERVER is not set: this test records through the private PulseAudio server "
           "that scripts/run-tests.sh starts (a null sink as default output, its monitor "
           "remapped as the default input). Run it through that script.";
    TestHome home;
    FakeRecorderHost host;
    WSRecorder recorder(freePortRecorderOptions());
    recorder.setController(&host);
    ASSERT_TRUE(startRecordingAndWait(recorder, host)) << host.status().toStdString();
    const OutputURLs day = *makeOutputURLs(Clock::system().nowSec());
    EXPECT_EQ(host.status().toStdString(),
              "Recording (line input) → " + QFileInfo(day.audio).fileName().toStdString());

    // Three seconds of a tone at half scale, played into the default output.
    const double toneSec = 3.0;
    const auto tone = fixtures::makeTone(48000, toneSec, kToneHz, 0.5f);
    QByteArray bytes;
    for (float s : tone) {
        bytes.append(reinterpret_cast<const char*>(&s), 4)
            .append(reinterpret_cast<const char*>(&s), 4);
    }
    // A quarter second of buffer in the player: a player starved of CPU on a busy machine
    // would otherwise underrun, and the sound server skips what comes late.
    QProcess player;
    player.start("pacat", {"--playback", "--format=float32le", "--rate=48000", "--channels=2",
                           "--latency-msec=250"});
    ASSERT_TRUE(player.waitForStarted(10000)) << "pacat could not be started";
    player.write(bytes);
    player.closeWriteChannel();
    ASSERT_TRUE(waitUntil([&] { return player.state() == QProcess::NotRunning; }, 30000));
    ASSERT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
    // A second more of input makes sure the tone's end has come through.
    const double recordedAtEnd = recorder.currentRecordingDurationSec();
    ASSERT_TRUE(waitUntil(
        [&] { return recorder.currentRecordingDurationSec() > recordedAtEnd + 1.0; }, 30000));
    ASSERT_FALSE(recorder.toggleRecording());

    double rate = 0;
    const auto recorded = fixtures::decodeFile(day.audio.toStdString(), &rate);
    ASSERT_FALSE(recorded.empty());
    const auto amplitudes = toneAmplitudes(recorded, rate);
    const double loudest = *std::max_element(amplitudes.begin(), amplitudes.end());
    EXPECT_NEAR(20 * std::log10(loudest), 20 * std::log10(0.5), 1.0);
    const auto loudQuarters = std::count_if(amplitudes.begin(), amplitudes.end(),
                                            [&](double a) { return a > loudest / std::sqrt(2.0); });
    EXPECT_NEAR(double(loudQuarters), toneSec * 4, 2); // about three seconds of it
    EXPECT_GT(host.peaks.size(), 0u);
}

// Auto-resume at launch before the sound server is up, as on a station PC at boot: the start
// says what it waits for, tries again, and records by itself once the server answers.
TEST(RecorderLineInput, AutoResumeBeforeTheSoundServerIsUpRecordsByItselfOnceItIs) {
    TestHome home;
    PrivateSoundServer server; // named for the process, not started yet
    FakeRecorderHost host;
    WSRecorder recorder(freePortRecorderOptions());
    recorder.setController(&host);
    recorder.requestAutoResume();
    ASSERT_TRUE(waitUntil([&] { return !host.statuses.empty(); }));
    EXPECT_TRUE(host.status().startsWith("Line input unavailable — "))
        << host.status().toStdString();
    EXPECT_FALSE(recorder.isRecording());

    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    // It records once the server answers. The tone reaches it once the server's input delivers
    // (the time before, a new server's first block, is silence in the file); a second of it is
    // in the file once that many of the live waveform's buckets, reported in file order, hold it.
    const auto toneBuckets = [&] {
        return std::count_if(host.peaks.begin(), host.peaks.end(),
                             [](float rms) { return rms > 0.1f; });
    };
    ASSERT_TRUE(waitUntil([&] { return double(toneBuckets()) * kPeakBucketSec >= 1.0; }, 30000))
        << host.status().toStdString();
    EXPECT_GT(recorder.currentRecordingDurationSec(), 1.0);
    const OutputURLs day = *makeOutputURLs(Clock::system().nowSec());
    EXPECT_EQ(host.status().toStdString(),
              "Recording (line input) → " + QFileInfo(day.audio).fileName().toStdString());
    ASSERT_FALSE(recorder.toggleRecording());

    // What it recorded is the server's input: its tone.
    double rate = 0;
    const auto recorded = fixtures::decodeFile(day.audio.toStdString(), &rate);
    const auto amplitudes = toneAmplitudes(recorded, rate);
    ASSERT_FALSE(amplitudes.empty());
    EXPECT_GT(*std::max_element(amplitudes.begin(), amplitudes.end()), 0.1);
}
