// A sound server that dies (killed, or ended with SIGTERM) or hangs while the line input
// records or a day plays, and comes back: nothing crashes, the loss is reported, the GUI
// thread never waits for the server, and the next try after the server's return records and
// plays again. Each test runs a private server of its own, never the one the other device
// tests share.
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
#include "support/SoundStart.h"
#include "support/TestController.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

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

// A day holding a tone of kHz from 01:00 on, for the tests that play through the controller.
QString writeToneDay(ControllerStation& s, double seconds, double hz) {
    const QString path = s.dayFile("2026-05-09");
    if (!fixtures::encodeToneFile(path.toStdString(), 22050, 48, seconds, hz)) {
        return QString();
    }
    s.writeManifest("2026-05-09", 3600);
    return path;
}

// A private server and a station with a day of a tone of kDayHz from 01:00 on, for the tests
// that play through the controller.
class ControllerPlayback : public testing::Test {
protected:
    static constexpr double kDayHz = 2203;
    void SetUp() override {
        ASSERT_TRUE(server.start(&error)) << error;
        path = writeToneDay(s, 60, kDayHz);
        ASSERT_FALSE(path.isEmpty());
    }
    PrivateSoundServer server;
    std::string error;
    ControllerStation s;
    QString path;
};

class SoundServerGoes : public testing::TestWithParam<ServerEnd> {
protected:
    void SetUp() override { ASSERT_TRUE(server.start(&error_)) << error_; }
    PrivateSoundServer server;
    std::string error_;
};


// The recorder says its line input is back (within backMs) and records from it again.
void expectLineInputBackAndRecording(const WSRecorder& recorder, const FakeRecorderHost& host,
                                     int backMs) {
    ASSERT_TRUE(waitUntil(
        [&] { return host.status().startsWith("Line input back — recording (line input) → "); },
        backMs))
        << host.status().toStdString();
    const double back = recorder.currentRecordingDurationSec();
    EXPECT_TRUE(
        waitUntil([&] { return recorder.currentRecordingDurationSec() > back + 0.5; }, 15000));
}
} // namespace

// The line input's source reports a server that went away (once), stops cleanly, cannot
// start while the server is gone, and delivers again from the first start after its return,
// three times over.
TEST_P(SoundServerGoes, LineInputReportsTheLossAndRecordsAgainAfterTheServerReturns) {
    CaptureInput input;
    CaptureLog log;
    input.setFailureHandler(log.onFailure());
    log.expected = AudioFormat{48000, 1, true};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const CaptureStart opened = startInputAndWait(input, log.onBuffer());
        ASSERT_TRUE(opened.format) << opened.error;
        EXPECT_EQ(*opened.format, log.expected);
        EXPECT_FALSE(opened.deviceName.empty());
        EXPECT_TRUE(input.isRunning());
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
        const CaptureStart without = startInputAndWait(input, log.onBuffer());
        EXPECT_FALSE(without.format) << "started without a server";
        EXPECT_FALSE(without.error.empty());
        EXPECT_FALSE(without.noDevice); // no server is not the server's answer "no device"
        EXPECT_FALSE(input.isRunning());

        ASSERT_TRUE(server.start(&error_)) << error_;
    }
    EXPECT_EQ(log.failures, 3);
    EXPECT_EQ(log.wrongBuffers, 0);
}

// An opened input holds what it takes until its owner is ready for it, then hands that on
// first: the audio of a start is not lost while the outcome travels to the GUI thread.
TEST(LineInputDelivery, AudioTakenBeforeTheOwnerIsReadyComesFirstWhenItIs) {
    PrivateSoundServer server;
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    CaptureInput input;
    std::atomic<int64_t> frames{0};
    std::optional<CaptureStart> outcome = input.start(
        [&](const PcmBuffer& buffer) { frames += buffer.frameCount(); },
        [&](const CaptureStart& o) { outcome = o; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 15000));
    ASSERT_TRUE(outcome->format) << outcome->error;
    const double rate = outcome->format->sampleRate;
    waitUntil([] { return false; }, 2500); // the owner is busy elsewhere meanwhile
    EXPECT_EQ(frames.load(), 0) << "delivered before the owner was ready";
    input.beginDelivery();
    EXPECT_GE(double(frames.load()) / rate, 1.0) << "the audio taken meanwhile was not kept";
    const int64_t held = frames.load();
    EXPECT_TRUE(waitUntil([&] { return frames.load() > held; }, 5000)) << "nothing after it";
    input.stop();
}

// The recorder says the line input is lost, keeps the day file open, and records into it
// again once the server is back; the day MP3's frames stay one unbroken chain.
TEST_P(SoundServerGoes, RecorderRecordsAgainIntoTheSameDayFileAfterTheServerReturns) {
    TestHome home;
    FakeRecorderHost host;
    WSRecorder recorder(freePortRecorderOptions());
    recorder.setController(&host);
    LogCapture log;
    ASSERT_TRUE(startRecordingAndWait(recorder, host)) << host.status().toStdString();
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
        ASSERT_TRUE(startEngineAndWait(engine, &error)) << error;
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
        EXPECT_FALSE(startEngineAndWait(engine, &error)) << "started without a server";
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
    const QString path = writeToneDay(s, 60, kHz);
    ASSERT_FALSE(path.isEmpty());
    TestController c(s.clock, s.dialogs, PlaybackEngine::Output::defaultDevice);
    c.setupAudioEngine();
    ASSERT_TRUE(waitUntil([&] { return c.audioEngine->isRunning(); }, 15000));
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

    // Play while the server is still away: said once the opening reports back, and nothing
    // else breaks.
    c.startPlayback(3600 + 2);
    EXPECT_TRUE(waitUntil(
        [&] { return c.statusBarText->text().startsWith("Playback output unavailable — "); },
        15000))
        << c.statusBarText->text().toStdString();
    EXPECT_TRUE(log.containsPrefix("Wavestow: Failed to start audio engine: "));
    c.stopPlayback();

    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    MonitorCapture monitor;
    ASSERT_TRUE(monitor.start(PrivateSoundServer::kSinkMonitor));
    c.togglePlayback();
    ASSERT_TRUE(c.isPlaying);
    EXPECT_TRUE(waitUntil([&] { return log.contains("Wavestow: Playback output reopened"); }, 15000));
    EXPECT_TRUE(waitUntil([&] { return hears(monitor, kHz); }, 15000))
        << "the day was not heard after the server's return";
    c.stopPlayback();
}

INSTANTIATE_TEST_SUITE_P(SoundServer, SoundServerGoes, testing::ValuesIn(kServerEnds), endName);

// ---- A server that hangs -----------------------------------------------------------------

namespace {

// Ticks every 10 ms on the GUI thread's event loop and keeps the longest time between two
// ticks: how long the GUI thread was kept from its events.
class EventLoopProbe {
public:
    EventLoopProbe() {
        last_ = std::chrono::steady_clock::now();
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            const auto now = std::chrono::steady_clock::now();
            longest_ = std::max(longest_, std::chrono::duration<double>(now - last_).count());
            last_ = now;
            ++ticks_;
        });
        timer_.start(10);
    }
    double longestGapSec() const { return longest_; }
    int ticks() const { return ticks_; }

private:
    QTimer timer_;
    std::chrono::steady_clock::time_point last_;
    double longest_ = 0;
    int ticks_ = 0;
};

// Far below the 2 s a start may wait for a hung server: the GUI thread never waited for it.
constexpr double kNeverWaitedSec = 1.0;

} // namespace

// A server that hangs (stopped, not gone): the running input reports a stall; a start against
// it reports "sound server not answering" later while the event loop runs on, and a start
// given up while connecting ends at once; once the server runs again, so does the input.
TEST(SoundServerHangs, LineInputReportsTheStallAndItsStartNeverHoldsTheEventLoop) {
    PrivateSoundServer server;
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    CaptureInput input;
    CaptureLog log;
    input.setFailureHandler(log.onFailure());
    log.expected = AudioFormat{48000, 1, true};
    ASSERT_TRUE(startInputAndWait(input, log.onBuffer()).format);
    ASSERT_TRUE(waitUntil([&] { return log.buffers >= 2; }, 15000));

    server.signal(SIGSTOP);
    ASSERT_TRUE(waitUntil([&] { return log.failures == 1; }, 10000));
    EXPECT_EQ(log.reason(), "no audio from the input for more than 2 s");
    input.stop();

    EventLoopProbe probe;
    const CaptureStart hung = startInputAndWait(input, log.onBuffer());
    EXPECT_FALSE(hung.format);
    EXPECT_EQ(hung.error, "sound server not answering");
    EXPECT_GT(probe.ticks(), 20); // the loop ran while the start waited
    // Given up while it connects: nothing of it is reported, nothing is left behind.
    bool reported = false;
    EXPECT_FALSE(input.start(log.onBuffer(), [&](const CaptureStart&) { reported = true; }));
    input.stop();
    EXPECT_FALSE(input.isRunning());
    EXPECT_LT(probe.longestGapSec(), kNeverWaitedSec);

    server.signal(SIGCONT);
    waitUntil([] { return false; }, 300); // a report of the given-up start would come by now
    EXPECT_FALSE(reported);
    ASSERT_TRUE(startInputAndWait(input, log.onBuffer()).format);
    const int before = log.buffers;
    EXPECT_TRUE(waitUntil([&] { return log.buffers >= before + 2; }, 15000));
    input.stop();
    EXPECT_EQ(log.failures, 1);
}

// A private server of the test's own and a recorder recording its line input.
class RecorderOnItsOwnServer : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start(&error)) << error;
        recorder.setController(&host);
        ASSERT_TRUE(startRecordingAndWait(recorder, host)) << host.status().toStdString();
        ASSERT_TRUE(
            waitUntil([&] { return recorder.currentRecordingDurationSec() > 0.5; }, 15000));
    }
    PrivateSoundServer server;
    std::string error;
    TestHome home;
    FakeRecorderHost host;
    WSRecorder recorder{freePortRecorderOptions()};
};

// The recorder's retries against a hung server never hold the GUI thread, and say why they
// failed; once the server runs again the recording goes on.
TEST_F(RecorderOnItsOwnServer, RetriesAgainstAHungServerNeverHoldTheEventLoopAndSayWhy) {

    LogCapture log;
    EventLoopProbe probe;
    server.signal(SIGSTOP);
    ASSERT_TRUE(
        waitUntil([&] { return host.status() == "Line input lost — retrying…"; }, 10000));
    // Tries after 1 s, then 2 s after its failure: two tries that each wait out the server
    // (the second, failing as the first did, is not logged again).
    ASSERT_TRUE(waitUntil([&] { return recorder.lineInputRetryDelayMs() == 4000; }, 20000));
    EXPECT_TRUE(log.contains("Wavestow recorder: line input still unavailable — sound server "
                             "not answering; next try in 2 s"));
    EXPECT_FALSE(log.containsPrefix("Wavestow recorder: line input still unavailable — sound "
                                    "server not answering; next try in 4 s"));
    EXPECT_EQ(host.status(), "Line input lost — retrying…");
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_LT(probe.longestGapSec(), kNeverWaitedSec);

    server.signal(SIGCONT);
    ASSERT_NO_FATAL_FAILURE(expectLineInputBackAndRecording(recorder, host, 20000));
    EXPECT_FALSE(recorder.toggleRecording());
}

// The station's disk fills while the line input records, and the sound server restarts while
// it is still full: once the input is back the status line still names the write failure (the
// audio still goes nowhere), and it says recording only once the disk takes bytes again.
TEST_F(RecorderOnItsOwnServer, AWriteFailureStaysOnTheLineThroughARestartUntilTheDiskIsFreed) {
    const OutputURLs day = *makeOutputURLs(Clock::system().nowSec());
    const std::string fileName = QFileInfo(day.audio).fileName().toStdString();

    const std::string failing =
        "Recording — writing " + fileName + " failed: File too large. Still trying.";
    const auto status = [&] { return host.status().toStdString(); };
    std::vector<std::string> said; // after the disk filled, the server went, the input came back
    bool reopened = false;
    {
        LogCapture log;
        // No room at all: a short write (a silent frame of a catch-up) must not get through.
        const rlim_t limit = rlim_t(QFileInfo(day.audio).size());
        std::optional<ScopedFileSizeLimit> full(std::in_place, limit);
        waitUntil([&] { return status() == failing; }, 15000);
        said.push_back(status());
        server.signal(SIGKILL);
        waitUntil([&] { return status().rfind("Line input lost", 0) == 0; }, 10000);
        said.push_back(status());
        // The server's own files are not on the full disk: it starts without the limit (the
        // input is away meanwhile, so nothing is written).
        full.reset();
        const bool started = server.start(&error);
        full.emplace(limit);
        reopened = started && waitUntil(
                                  [&] {
                                      return log.containsPrefix(
                                          "Wavestow recorder: line input reopened (");
                                  },
                                  20000);
        waitUntil([&] { return status() != failing; }, 4000); // it must not change
        said.push_back(status());
        full.reset(); // before anything is said: a test log in a file cannot grow either
    }
    ASSERT_TRUE(reopened) << error;
    EXPECT_EQ(said, (std::vector<std::string>{failing, "Line input lost — retrying… " + failing,
                                              failing}));
    EXPECT_TRUE(host.outages.back());
    EXPECT_TRUE(
        waitUntil([&] { return status() == "Recording (line input) → " + fileName; }, 15000))
        << status();
    EXPECT_FALSE(host.outages.back());
    ASSERT_FALSE(recorder.toggleRecording());
    EXPECT_EQ(fixtures::frameChainBreak(fixtures::readFileBytes(day.audio.toStdString())), "");
}

// The controller's engine set-up and a play against a hung server return at once; the failed
// opening is said when it reports back, and the play after the server's return is heard.
TEST_F(ControllerPlayback, PlayAgainstAHungServerNeverHoldsTheEventLoop) {
    server.signal(SIGSTOP);
    LogCapture log;
    EventLoopProbe probe;
    TestController c(s.clock, s.dialogs, PlaybackEngine::Output::defaultDevice);
    c.setupAudioEngine();
    c.loadRecording(path);
    ASSERT_TRUE(c.loadedFile);
    c.startPlayback(3600 + 2);
    EXPECT_TRUE(c.isPlaying);
    const std::string unavailable =
        "Playback output unavailable — The audio output could not be opened: sound server not "
        "answering.";
    EXPECT_TRUE(waitUntil([&] { return c.statusBarText->text().toStdString() == unavailable; },
                          15000))
        << c.statusBarText->text().toStdString();
    EXPECT_TRUE(log.contains("Wavestow: Failed to start audio engine: The audio output could not "
                             "be opened: sound server not answering."));
    EXPECT_LT(probe.longestGapSec(), kNeverWaitedSec);
    c.stopPlayback();

    server.signal(SIGCONT);
    MonitorCapture monitor;
    ASSERT_TRUE(monitor.start(PrivateSoundServer::kSinkMonitor));
    c.togglePlayback();
    EXPECT_TRUE(waitUntil([&] { return hears(monitor, kDayHz); }, 15000))
        << "the day was not heard after the server ran again";
    c.stopPlayback();
}

// ---- Reports of another start ----------------------------------------------------------

namespace {

// Passes a sound server's connections through a loopback TCP port of its own and cuts them
// as a server that goes away would: with Cut::atPlaybackStreamRequest a connection the moment
// its client asks for a playback stream (to the client, the server went away halfway through
// its start), and every connection whenever cutEveryConnection() is called. While it lives,
// PULSE_SERVER names it.
class CuttingProxy {
public:
    enum class Cut { atPlaybackStreamRequest, onlyOnDemand };

    explicit CuttingProxy(Cut cut)
        : cutAtPlaybackStreamRequest_(cut == Cut::atPlaybackStreamRequest) {
        const QByteArray server = qgetenv("PULSE_SERVER");
        target_ = server.startsWith("unix:") ? server.mid(5).toStdString() : std::string();
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(listener_, 8) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
        if (::pipe2(wake_, O_CLOEXEC) != 0) {
            wake_[0] = wake_[1] = -1;
        }
        previous_ = server;
        qputenv("PULSE_SERVER", QByteArray("tcp:127.0.0.1:") + QByteArray::number(port_));
        thread_ = std::thread([this] { run(); });
    }
    ~CuttingProxy() {
        qputenv("PULSE_SERVER", previous_);
        if (::write(wake_[1], "q", 1) < 0) {
            // the thread then ends with the listener's close below at the latest
        }
        thread_.join();
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    bool ready() const { return port_ != 0 && !target_.empty() && wake_[0] >= 0; }
    int cuts() const { return cuts_; }

    // From any thread: ends every connection through it (the server's side closed, the
    // client's told the end) and waits until each client has closed its end. A client closes
    // it while it handles the loss, on its connection's thread under that connection's lock,
    // so whatever takes that lock afterwards comes after the loss was handled. False when a
    // client did not close its end within timeoutMs.
    bool cutEveryConnection(int timeoutMs = 10000) {
        std::unique_lock lock(mutex_);
        const uint64_t asked = ++cutsAsked_;
        if (::write(wake_[1], "c", 1) != 1) {
            return false;
        }
        return cutDone_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return cutsDone_ >= asked; });
    }

private:
    struct Link {
        int client = -1;
        int server = -1;
        std::vector<unsigned char> fromClient; // bytes of a packet not yet whole
    };

    // Whether the client's buffered bytes hold a whole packet that asks for a playback stream;
    // passes every whole packet before it on.
    bool passPackets(Link& link) const {
        constexpr size_t kHeader = 20;
        constexpr uint32_t kCreatePlaybackStream = 3;
        auto& b = link.fromClient;
        size_t at = 0;
        while (b.size() - at >= kHeader) {
            auto word = [&](size_t offset) {
                return uint32_t(b[offset]) << 24 | uint32_t(b[offset + 1]) << 16 |
                       uint32_t(b[offset + 2]) << 8 | uint32_t(b[offset + 3]);
            };
            const uint32_t length = word(at);
            if (b.size() - at < kHeader + length) {
                break;
            }
            const bool command = word(at + 4) == 0xFFFFFFFFu;
            if (cutAtPlaybackStreamRequest_ && command && length >= 5 && b[at + kHeader] == 'L' &&
                word(at + kHeader + 1) == kCreatePlaybackStream) {
                return true;
            }
            const size_t whole = kHeader + length;
            if (::send(link.server, b.data() + at, whole, MSG_NOSIGNAL) != ssize_t(whole)) {
                return true;
            }
            at += whole;
        }
        b.erase(b.begin(), b.begin() + ptrdiff_t(at));
        return false;
    }

    void run() {
        std::vector<Link> links;
        std::vector<int> closing; // clients cut on demand, until they close their end
        uint64_t cutsHandled = 0;
        for (;;) {
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const Link& link : links) {
                fds.push_back({link.client, POLLIN, 0});
                fds.push_back({link.server, POLLIN, 0});
            }
            const size_t firstClosing = fds.size();
            for (const int client : closing) {
                fds.push_back({client, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                break;
            }
            if (fds[0].revents) {
                char command = 0;
                if (::read(wake_[0], &command, 1) != 1 || command != 'c') {
                    break;
                }
                for (const Link& link : links) {
                    ::close(link.server);
                    ::shutdown(link.client, SHUT_WR);
                    closing.push_back(link.client);
                    ++cuts_;
                }
                links.clear();
                ++cutsHandled;
            } else {
                std::vector<int> stillClosing;
                for (size_t i = 0; i < closing.size(); ++i) {
                    unsigned char chunk[4096];
                    if (fds[firstClosing + i].revents &&
                        ::recv(closing[i], chunk, sizeof chunk, 0) <= 0) {
                        ::close(closing[i]);
                    } else {
                        stillClosing.push_back(closing[i]);
                    }
                }
                closing = std::move(stillClosing);
                passLinks(links, fds);
            }
            if (closing.empty()) {
                std::lock_guard lock(mutex_);
                if (cutsDone_ < cutsHandled) {
                    cutsDone_ = cutsHandled;
                    cutDone_.notify_all();
                }
            }
        }
        for (const Link& link : links) {
            ::close(link.client);
            ::close(link.server);
        }
        for (const int client : closing) {
            ::close(client);
        }
    }

    // Passes what came on each link and takes a new connection; fds as polled.
    void passLinks(std::vector<Link>& links, const std::vector<pollfd>& fds) {
        std::vector<Link> kept;
        for (size_t i = 0; i < links.size(); ++i) {
            Link& link = links[i];
            bool cut = false;
            unsigned char chunk[65536];
            if (fds[2 + 2 * i].revents) {
                const ssize_t n = ::recv(link.client, chunk, sizeof chunk, 0);
                cut = n <= 0;
                if (n > 0) {
                    link.fromClient.insert(link.fromClient.end(), chunk, chunk + n);
                    if (passPackets(link)) {
                        cut = true;
                        ++cuts_;
                    }
                }
            }
            if (!cut && fds[3 + 2 * i].revents) {
                const ssize_t n = ::recv(link.server, chunk, sizeof chunk, 0);
                cut = n <= 0 || ::send(link.client, chunk, size_t(n), MSG_NOSIGNAL) != n;
            }
            if (cut) {
                ::close(link.client);
                ::close(link.server);
            } else {
                kept.push_back(std::move(link));
            }
        }
        links = std::move(kept);
        if (fds[1].revents & POLLIN) {
            Link link;
            link.client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            link.server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, target_.c_str(), sizeof address.sun_path - 1);
            if (::connect(link.server, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
                0) {
                links.push_back(std::move(link));
            } else {
                ::close(link.client);
                ::close(link.server);
            }
        }
    }

    const bool cutAtPlaybackStreamRequest_;
    std::string target_;
    QByteArray previous_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<int> cuts_{0};
    std::mutex mutex_;
    std::condition_variable cutDone_;
    uint64_t cutsAsked_ = 0; // under mutex_
    uint64_t cutsDone_ = 0;  // under mutex_
    std::thread thread_;
};

} // namespace

// A loss reported while the user presses play again belongs to the output that was lost: the
// reopened output's playback goes on, and nothing says it is lost.
TEST_F(ControllerPlayback, ALossReportedBeforeAReopenLeavesTheNewPlaybackPlaying) {
    TestController c(s.clock, s.dialogs, PlaybackEngine::Output::defaultDevice);
    c.setupAudioEngine();
    ASSERT_TRUE(waitUntil([&] { return c.audioEngine->isRunning(); }, 15000));
    c.loadRecording(path);
    c.startPlayback(3600 + 2);

    // The server the reopen will reach runs before the first goes (from here on every new
    // connection reaches it).
    PrivateSoundServer second;
    ASSERT_TRUE(second.start(&error)) << error;
    LogCapture log;
    server.signal(SIGKILL);
    // The engine notices on its own thread; its report to the GUI thread waits in the queue
    // while the user presses play again.
    for (int i = 0; i < 1000 && c.audioEngine->isRunning(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(c.audioEngine->isRunning());
    c.stopPlayback();
    c.startPlayback(3600 + 2);

    MonitorCapture monitor;
    ASSERT_TRUE(monitor.start(PrivateSoundServer::kSinkMonitor));
    EXPECT_TRUE(waitUntil([&] { return hears(monitor, kDayHz); }, 15000))
        << "the day was not heard after the reopen";
    EXPECT_TRUE(c.isPlaying);
    EXPECT_TRUE(c.audioEngine->isRunning());
    EXPECT_NE(c.statusBarText->text(), "Playback output lost — press play to reopen it.");
    EXPECT_FALSE(log.containsPrefix("Wavestow: Playback output lost"));
    c.stopPlayback();
}

// A connection that goes while a start opens its stream fails that start, said as its own
// failure, and is never reported as the loss of an output that was open.
TEST_F(ControllerPlayback, AServerGoneDuringTheStartIsTheStartsFailureNotALostOutput) {
    CuttingProxy proxy(CuttingProxy::Cut::atPlaybackStreamRequest);
    ASSERT_TRUE(proxy.ready());

    LogCapture log;
    TestController c(s.clock, s.dialogs, PlaybackEngine::Output::defaultDevice);
    c.setupAudioEngine();
    c.loadRecording(path);
    c.startPlayback(3600 + 2);
    ASSERT_TRUE(waitUntil(
        [&] { return c.statusBarText->text().startsWith("Playback output unavailable — "); },
        15000))
        << c.statusBarText->text().toStdString();
    // Whatever else was reported by now has reached the GUI thread.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_GE(proxy.cuts(), 1);
    EXPECT_TRUE(c.statusBarText->text().startsWith("Playback output unavailable — The audio "
                                                   "output "))
        << c.statusBarText->text().toStdString();
    EXPECT_TRUE(log.containsPrefix("Wavestow: Failed to start audio engine: "));
    EXPECT_FALSE(log.containsPrefix("Wavestow: Playback output lost"));
    EXPECT_TRUE(c.isPlaying); // a failed start leaves the transport as the user set it
    c.stopPlayback();
}

// ---- A server lost between a start's opening and its outcome -----------------------------

namespace {

// A private server reached through a proxy that cuts every connection on demand.
class ServerLostAsAStartOpens : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start(&error)) << error;
        proxy.emplace(CuttingProxy::Cut::onlyOnDemand);
        ASSERT_TRUE(proxy->ready());
    }
    // Cuts every connection, the first time only: the start that runs it loses its server
    // after its stream opened and before its outcome is posted.
    std::function<void()> cutOnce() {
        return [this] {
            if (!cutAsked.exchange(true)) {
                cutSeen = proxy->cutEveryConnection();
            }
        };
    }
    PrivateSoundServer server;
    std::string error;
    std::optional<CuttingProxy> proxy; // made once the server runs: it passes to that server
    std::atomic<bool> cutAsked{false};
    std::atomic<bool> cutSeen{false};
};

} // namespace

// The recorder's first line input opens, then loses its server before the outcome reaches the
// recorder: the loss comes after the outcome, so the recorder says the input is lost, retries
// and records again, rather than showing a recording that never grows.
TEST_F(ServerLostAsAStartOpens, RecorderRetriesRatherThanShowingARecordingThatNeverGrows) {
    TestHome home;
    FakeRecorderHost host;
    WSRecorderOptions options = freePortRecorderOptions();
    options.makeCaptureSource = [this] {
        auto input = std::make_unique<CaptureInput>();
        input->setStreamOpenedHook(cutOnce());
        return input;
    };
    WSRecorder recorder(options);
    recorder.setController(&host);
    EXPECT_FALSE(recorder.toggleRecording()); // the input opens off the GUI thread
    ASSERT_TRUE(waitUntil([&] { return host.status() == "Line input lost — retrying…"; }, 15000))
        << host.status().toStdString() << " with " << recorder.currentRecordingDurationSec()
        << " s recorded, retry armed: " << recorder.isLineInputRetryArmed();
    EXPECT_TRUE(cutSeen) << "the input's connection was not cut";
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_TRUE(recorder.isLineInputRetryArmed());

    ASSERT_NO_FATAL_FAILURE(expectLineInputBackAndRecording(recorder, host, 15000));
    EXPECT_FALSE(recorder.toggleRecording());
}

// The engine's output opens, then loses its server before the outcome reaches the GUI thread:
// the start's success is followed by the lost output's report, never by silence; the next
// start opens the output again.
TEST_F(ServerLostAsAStartOpens, PlaybackEngineReportsTheOutputLostAfterTheStartsSuccess) {
    PlaybackEngine engine;
    std::vector<std::string> said; // GUI thread, in order
    engine.setOutputLostObserver(
        [&](const std::string& reason) { said.push_back("lost: " + reason); });
    engine.setOutputOpenedHook(cutOnce());
    engine.start([&](bool opened, const std::string& why) {
        said.push_back(opened ? std::string("opened") : "failed: " + why);
    });
    auto saidSoFar = [&] {
        std::string all;
        for (const auto& s : said) {
            all += "[" + s + "] ";
        }
        return all;
    };
    ASSERT_TRUE(waitUntil([&] { return said.size() >= 2; }, 15000))
        << saidSoFar() << "running: " << engine.isRunning();
    EXPECT_TRUE(cutSeen) << "the output's connection was not cut";
    EXPECT_EQ(said[0], "opened");
    EXPECT_TRUE(said[1].starts_with("lost: ")) << saidSoFar();
    EXPECT_FALSE(engine.isRunning());

    std::string why;
    EXPECT_TRUE(startEngineAndWait(engine, &why)) << why;
    EXPECT_TRUE(engine.isRunning());
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(said.size(), 2u) << saidSoFar();
}
