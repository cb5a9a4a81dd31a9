// A sound server that dies (killed, or ended with SIGTERM) or hangs while the line input
// records or a day plays, and comes back: nothing crashes, the loss is reported, and the
// next try after the server's return records and plays again. Each test runs a private
// server of its own, never the one the other device tests share.
#include "archive/MP3FrameIndex.h"
#include "capture/RecorderDayFiles.h"
#include "capture/WSRecorder.h"
#include "platform/CaptureInput.h"
#include "platform/PlaybackEngine.h"
#include "shell/StatusBarView.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/MonitorCapture.h"
#include "support/PrivateSoundServer.h"
#include "support/RecorderFakes.h"
#include "support/TestController.h"
#include "support/TestHome.h"
#include "support/Wait.h"

#include <QFileInfo>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>

namespace {

struct ServerEnd {
    int signalNumber;
    const char* name;
};
const ServerEnd kServerEnds[] = {{SIGKILL, "Killed"}, {SIGTERM, "Terminated"}};

std::string endName(const testing::TestParamInfo<ServerEnd>& info) {
    return info.param.name;
}

// What a capture source delivered and reported, filled on its thread.
struct CaptureLog {
    std::atomic<int> buffers{0};
    std::atomic<int> wrongBuffers{0}; // not 4096 frames in the announced format
    std::atomic<int> failures{0};
    std::mutex mutex;
    std::string lastReason;
    AudioFormat expected;

    CaptureSource::BufferHandler onBuffer() {
        return [this](const PcmBuffer& buffer) {
            if (buffer.format != expected || buffer.frameCount() > CaptureInput::kBufferFrames) {
                ++wrongBuffers;
            }
            ++buffers;
        };
    }
    CaptureSource::FailureHandler onFailure() {
        return [this](const std::string& reason) {
            std::lock_guard lock(mutex);
            lastReason = reason;
            ++failures;
        };
    }
    std::string reason() {
        std::lock_guard lock(mutex);
        return lastReason;
    }
};

// A mono tone as a source the engine plays from its start.
class ToneSource final : public PlaybackSource {
public:
    ToneSource(double rate, double seconds, double hz) : rate_(rate) {
        samples_ = fixtures::makeTone(int(rate), seconds, hz, 0.5f);
    }
    double sampleRate() const override { return rate_; }
    int channels() const override { return 1; }
    int64_t read(float* out, int64_t maxFrames) override {
        const int64_t n = std::min<int64_t>(maxFrames, int64_t(samples_.size()) - pos_);
        std::copy_n(samples_.begin() + pos_, n, out);
        pos_ += n;
        return n;
    }

private:
    double rate_;
    std::vector<float> samples_;
    int64_t pos_ = 0;
};

// Whether the monitor's last tenth of a second carries the tone (played at half scale;
// nothing else plays into the private server).
bool hears(MonitorCapture& monitor, double hz) {
    const auto& s = monitor.samples();
    const size_t window = size_t(monitor.sampleRate() / 10);
    return s.size() >= window &&
           toneAmplitude(s.data() + s.size() - window, window, monitor.sampleRate(), hz) > 0.3;
}

class SoundServerGoes : public testing::TestWithParam<ServerEnd> {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
    }
    PrivateSoundServer server;
};

} // namespace

// The line input's source reports a server that went away (once), stops cleanly, cannot
// start while the server is gone, and delivers again from the first start after its return,
// three times over.
TEST_P(SoundServerGoes, LineInputReportsTheLossAndRecordsAgainAfterTheServerReturns) {
    CaptureInput input;
    CaptureLog log;
    input.setFailureHandler(log.onFailure());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto format = input.inputFormat();
        ASSERT_TRUE(format);
        EXPECT_EQ(*format, (AudioFormat{48000, 1, true}));
        log.expected = *format;
        std::string error;
        ASSERT_TRUE(input.start(log.onBuffer(), &error)) << error;
        const int before = log.buffers;
        ASSERT_TRUE(waitUntil([&] { return log.buffers >= before + 3 || log.failures > round; },
                              15000))
            << "no audio from the sound server";
        ASSERT_EQ(log.failures, round) << "reported before the server went: " << log.reason()
                                       << " (" << log.buffers - before << " buffers)";

        server.signal(GetParam().signalNumber);
        ASSERT_TRUE(waitUntil([&] { return log.failures == round + 1; }, 10000))
            << "the lost server was not reported";
        EXPECT_FALSE(log.reason().empty());
        input.stop();
        EXPECT_FALSE(input.isRunning());
        EXPECT_FALSE(input.start(log.onBuffer(), &error)) << "started without a server";
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(input.inputFormat());
        EXPECT_EQ(defaultInputDeviceName(), "");

        ASSERT_TRUE(server.start(&error)) << error;
    }
    EXPECT_EQ(log.failures, 3);
    EXPECT_EQ(log.wrongBuffers, 0);
    EXPECT_FALSE(defaultInputDeviceName().empty());
}

// The recorder says the line input is lost, keeps the day file open, and records into it
// again once the server is back; the day MP3's frames stay one unbroken chain.
TEST_P(SoundServerGoes, RecorderRecordsAgainIntoTheSameDayFileAfterTheServerReturns) {
    TestHome home;
    FakeRecorderHost host;
    WSRecorder recorder(freePortRecorderOptions());
    recorder.setController(&host);
    LogCapture log;
    ASSERT_TRUE(recorder.toggleRecording()) << host.status().toStdString();
    const OutputURLs day = *makeOutputURLs(Clock::system().nowSec());
    const std::string fileName = QFileInfo(day.audio).fileName().toStdString();
    ASSERT_TRUE(waitUntil([&] { return recorder.currentRecordingDurationSec() > 1.0; }, 15000));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        server.signal(GetParam().signalNumber);
        ASSERT_TRUE(waitUntil([&] { return host.status() == "Line input lost — retrying…"; },
                              10000));
        EXPECT_TRUE(recorder.isRecording());
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        // Tries come at most 5 s apart.
        ASSERT_TRUE(waitUntil(
            [&] {
                return host.status().toStdString() ==
                       "Line input back — recording (line input) → " + fileName;
            },
            15000))
            << host.status().toStdString();
        const double back = recorder.currentRecordingDurationSec();
        ASSERT_TRUE(
            waitUntil([&] { return recorder.currentRecordingDurationSec() > back + 1.0; }, 15000));
    }
    EXPECT_TRUE(log.containsPrefix("Wavestow recorder: line input lost — "));
    EXPECT_TRUE(log.containsPrefix("Wavestow recorder: line input reopened ("));
    ASSERT_FALSE(recorder.toggleRecording());
    EXPECT_EQ(fixtures::frameChainBreak(fixtures::readFileBytes(day.audio.toStdString())), "");
}

// The playback engine reports its lost output once and counts as stopped; the next start
// opens the returned server's output and a tone reaches it again.
TEST_P(SoundServerGoes, PlaybackEngineReportsTheLostOutputAndPlaysAgainAfterTheServerReturns) {
    constexpr double kHz = 1499;
    PlaybackEngine engine;
    std::atomic<int> lost{0};
    engine.setOutputLostObserver([&](const std::string&) { ++lost; });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string error;
        ASSERT_TRUE(engine.start(&error)) << error;
        ASSERT_TRUE(engine.isRunning());
        MonitorCapture monitor;
        ASSERT_TRUE(monitor.start(PrivateSoundServer::kSinkMonitor));
        PlaybackSegment segment;
        segment.source = std::make_unique<ToneSource>(22050, 30, kHz);
        segment.frameCount = 22050 * 30;
        engine.play(std::move(segment));
        ASSERT_TRUE(waitUntil([&] { return hears(monitor, kHz); }, 15000))
            << "the tone did not reach the output";

        server.signal(GetParam().signalNumber);
        ASSERT_TRUE(waitUntil([&] { return lost == round + 1; }, 10000))
            << "the lost output was not reported";
        EXPECT_FALSE(engine.isRunning());
        EXPECT_FALSE(engine.start(&error)) << "started without a server";
        EXPECT_FALSE(error.empty());
        ASSERT_TRUE(server.start(&error)) << error;
    }
    EXPECT_EQ(lost, 2);
}

// Through the controller: the lost output is said in the log and on the status line and
// playback stops; pressing play reopens it and the day is heard again.
TEST_P(SoundServerGoes, ControllerSaysTheOutputIsLostAndTheNextPlayReopensIt) {
    constexpr double kHz = 2203;
    ControllerStation s;
    const QString path = s.dayFile("2026-05-09");
    ASSERT_TRUE(fixtures::encodeToneFile(path.toStdString(), 22050, 48, 60, kHz));
    s.writeManifest("2026-05-09", 3600);
    TestController c(s.clock, s.dialogs, PlaybackEngine::Output::defaultDevice);
    c.setupAudioEngine();
    ASSERT_TRUE(c.audioEngine->isRunning());
    c.loadRecording(path);
    ASSERT_TRUE(c.loadedFile);
    {
        MonitorCapture monitor;
        ASSERT_TRUE(monitor.start(PrivateSoundServer::kSinkMonitor));
        c.startPlayback(3600 + 2);
        ASSERT_TRUE(waitUntil([&] { return hears(monitor, kHz); }, 15000));
    }

    LogCapture log;
    server.signal(GetParam().signalNumber);
    ASSERT_TRUE(waitUntil(
        [&] {
            return c.statusBarText->text() == "Playback output lost — press play to reopen it.";
        },
        10000))
        << c.statusBarText->text().toStdString();
    EXPECT_TRUE(log.containsPrefix("Wavestow: Playback output lost — "));
    EXPECT_FALSE(c.isPlaying);

    // Play while the server is still away: said, and nothing else breaks.
    c.startPlayback(3600 + 2);
    EXPECT_TRUE(log.containsPrefix("Wavestow: Failed to start audio engine: "));
    EXPECT_TRUE(c.statusBarText->text().startsWith("Playback output unavailable — "));
    c.stopPlayback();

    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    MonitorCapture monitor;
    ASSERT_TRUE(monitor.start(PrivateSoundServer::kSinkMonitor));
    c.togglePlayback();
    ASSERT_TRUE(c.isPlaying);
    EXPECT_TRUE(log.contains("Wavestow: Playback output reopened"));
    EXPECT_TRUE(waitUntil([&] { return hears(monitor, kHz); }, 15000))
        << "the day was not heard after the server's return";
    c.stopPlayback();
}

INSTANTIATE_TEST_SUITE_P(SoundServer, SoundServerGoes, testing::ValuesIn(kServerEnds), endName);

// A server that hangs (stopped, not gone): the running input reports a stall, and a start
// returns with an error instead of waiting for it; once it runs again, so does the input.
TEST(SoundServerHangs, LineInputReportsTheStallAndStartDoesNotWaitForTheHungServer) {
    PrivateSoundServer server;
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    CaptureInput input;
    CaptureLog log;
    input.setFailureHandler(log.onFailure());
    log.expected = input.inputFormat().value_or(AudioFormat{});
    ASSERT_TRUE(input.start(log.onBuffer(), &error)) << error;
    ASSERT_TRUE(waitUntil([&] { return log.buffers >= 2; }, 15000));

    server.signal(SIGSTOP);
    ASSERT_TRUE(waitUntil([&] { return log.failures == 1; }, 10000));
    EXPECT_EQ(log.reason(), "no audio from the input for more than 2 s");
    input.stop();
    EXPECT_FALSE(input.start(log.onBuffer(), &error)); // returns: a hang would time the test out
    EXPECT_FALSE(error.empty());
    PlaybackEngine engine;
    EXPECT_FALSE(engine.start(&error));

    server.signal(SIGCONT);
    ASSERT_TRUE(input.start(log.onBuffer(), &error)) << error;
    const int before = log.buffers;
    EXPECT_TRUE(waitUntil([&] { return log.buffers >= before + 2; }, 15000));
    input.stop();
    EXPECT_TRUE(engine.start(&error)) << error;
}
