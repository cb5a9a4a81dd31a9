// The recorder's hot roads: one hour of 48 kHz stereo through the whole capture pipeline
// (conversion, level, padding check, encoding at the default preset, buckets, file append),
// the encoder alone on the same hour (the ceiling), and marker rows appended to a day log.
#include "capture/CapturePipeline.h"
#include "capture/QualityLevel.h"
#include "capture/RecorderMarkerLog.h"
#include "platform/Clock.h"
#include "support/BenchSupport.h"

#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace {

using wavestow::bench::benchIterations;
using wavestow::bench::benchSmokeRun;

constexpr double kHourSec = 3600.0;
// The audio each iteration takes through: an hour, or five seconds in a smoke run.
const double kRunSec = benchSmokeRun() ? 5.0 : kHourSec;
// Rate of the synthetic capture buffers; the manual clock also advances against it, so 48000
// frames move the wall clock one second.
constexpr int kInputRate = 48000;
// Frames per capture buffer; as the buffers are stereo and interleaved, each holds 8192 samples.
constexpr int kBufferFrames = 4096;

// Only the calling thread's CPU time is counted, so work on any other thread is left out of the
// cpu counters.
double threadCpuSec() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Standard output goes nowhere while it lives: the drift and marker lines are written (their
// cost counts) but not shown.
class QuietStdout {
public:
    // The flush sends output already buffered to the real standard output before descriptor 1 is
    // pointed at /dev/null; the duplicate kept in saved_ restores it later.
    QuietStdout() {
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    // Flushing before the restore sends lines written while quiet to /dev/null rather than letting
    // them appear after it.
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }

private:
    int saved_ = -1;
};

// Ten seconds of programme-like stereo (tones that change, noise, quiet stretches), cut into
// capture buffers and played round and round.
std::vector<PcmBuffer> programmeBuffers() {
    // A fixed seed gives every run the same programme, so timings compare across runs.
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<PcmBuffer> buffers;
    double phase = 0;
    double hz = 220;
    // 480000 frames, but the outer loop always fills whole buffers: 118 buffers of 4096 frames, or
    // 483328 frames.
    const int total = 10 * kInputRate;
    for (int start = 0; start < total; start += kBufferFrames) {
        PcmBuffer buffer{AudioFormat{double(kInputRate), 2, true}, {}};
        buffer.samples.reserve(size_t(kBufferFrames) * 2);
        for (int i = start; i < start + kBufferFrames; ++i) {
            // Every half second (24000 frames) a new tone between 100 and 3099 Hz is chosen.
            if (i % (kInputRate / 2) == 0) {
                hz = 100.0 + double(rng() % 3000);
            }
            // The phase accumulates across tone changes, so the waveform has no jump when the
            // frequency switches.
            phase += 2.0 * M_PI * hz / kInputRate;
            // Every seventh half-second stretch is near-silent: index 6 covers frames 144000 to
            // 167999, that is 3.0 to 3.5 s.
            const bool quiet = (i / (kInputRate / 2)) % 7 == 6;
            const float s =
                quiet ? 0.001f * noise(rng) : 0.4f * float(std::sin(phase)) + noise(rng);
            buffer.samples.push_back(s);
            // The second channel follows the first at 0.8 with its own noise, pushed right after
            // it to keep the interleaved order.
            buffer.samples.push_back(0.8f * s + noise(rng));
        }
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}

// The encoder is mono at the default preset's rate and bitrate, and the sink gets the same anchor
// as the clock, so both start at the same wall time.
std::unique_ptr<DayFileSink> daySink(const QString& path, double anchor) {
    const WSQualityLevel preset = WSQualityLevel::defaultLevel();
    auto sink = std::make_unique<DayFileSink>();
    sink->encoder = LAMEEncoder::create(preset.sampleRate(), 1, preset.bitrateKbps());
    sink->encoder->open(path.toStdString());
    sink->audioPath = path.toStdString();
    sink->sampleRate = preset.sampleRate();
    sink->bitrateKbps = preset.bitrateKbps();
    sink->wallClockAnchor = anchor;
    sink->bucket.reset(5512, 0);
    return sink;
}

void BM_CapturePipelineOneHour(benchmark::State& state) {
    const auto buffers = programmeBuffers();
    double wall = 0, cpu = 0;
    int64_t buckets = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        const double anchor = 1.7e9;
        ManualClock clock(anchor);
        CapturePipeline::Reports reports;
        reports.level = [](float db) { benchmark::DoNotOptimize(db); };
        // Bucket counts add up over all iterations and are divided by total hours at the end.
        reports.peaks = [&buckets](std::vector<float> rms) { buckets += int64_t(rms.size()); };
        CapturePipeline pipeline(clock, reports);
        pipeline.swapSink(daySink(dir.path() + "/day.mp3", anchor));
        QuietStdout quiet;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSec();
        int64_t frames = 0;
        // The buffers cycle round; a full hour is 172800000 frames, which takes 42188 buffers and
        // overshoots by 2048 frames.
        for (size_t i = 0; frames < int64_t(kRunSec * kInputRate); ++i) {
            pipeline.handleSourceBuffer(buffers[i % buffers.size()]);
            frames += kBufferFrames;
            // The wall clock keeps pace with the audio: the padding check runs, pads nothing.
            clock.setNow(anchor + double(frames) / kInputRate);
        }
        // Detaching the sink hands it back so its encoder can be closed inside the timed span, and
        // the final flush is counted.
        pipeline.swapSink(nullptr)->encoder->close();
        cpu += threadCpuSec() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Hours come from kRunSec, not from the frames fed, so the small overshoot is ignored.
    const double hours = double(state.iterations()) * kRunSec / kHourSec;
    // For example, two one-hour iterations in 60 s of wall time give 7200 / 60 = 120.
    state.counters["x_realtime"] = hours * kHourSec / wall;
    state.counters["cpu_s_per_audio_hour"] = cpu / hours;
    state.counters["buckets_per_hour"] = double(buckets) / hours;
}
BENCHMARK(BM_CapturePipelineOneHour)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(benchIterations(2));

void BM_EncoderAloneOneHour(benchmark::State& state) {
    const WSQualityLevel preset = WSQualityLevel::defaultLevel();
    // Each call covers the same stretch of audio as one capture buffer; the integer division drops
    // the fraction.
    const int frames = kBufferFrames * preset.sampleRate() / kInputRate; // 1881
    std::vector<float> block(static_cast<size_t>(frames));
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    for (int i = 0; i < frames; ++i) {
        block[size_t(i)] =
            0.4f * float(std::sin(2 * M_PI * 440.0 * i / preset.sampleRate())) + noise(rng);
    }
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        auto encoder = LAMEEncoder::create(preset.sampleRate(), 1, preset.bitrateKbps());
        encoder->open((dir.path() + "/lame.mp3").toStdString());
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSec();
        // The same block is fed again until the run length at the preset rate is reached,
        // overshooting by less than one block.
        for (int64_t done = 0; done < int64_t(kRunSec * preset.sampleRate()); done += frames) {
            encoder->encodeMono(block.data(), frames);
        }
        encoder->close();
        cpu += threadCpuSec() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double hours = double(state.iterations()) * kRunSec / kHourSec;
    state.counters["x_realtime"] = hours * kHourSec / wall;
    state.counters["cpu_s_per_audio_hour"] = cpu / hours;
}
BENCHMARK(BM_EncoderAloneOneHour)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(benchIterations(2));

void BM_MarkerRowsAppended(benchmark::State& state) {
    const int rows = benchSmokeRun() ? 200 : 20000;
    double wall = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        {
            // The station folder is pointed at the fresh temporary directory; the settings object
            // is scoped so it is gone before the log is created.
            QSettings station(QSettings::NativeFormat, QSettings::UserScope, "Kelvarin", "Station");
            station.setValue("StationFolderPath", dir.path());
        }
        ManualClock clock(1.7e9);
        RecorderMarkerLog log(clock, nullptr);
        std::vector<MarkerWire> markers;
        // Timestamps are not zero-padded: i = 3725 gives "11:2:5". Every fifth row (i % 5 == 0) is
        // an hour marker, the rest are breaks.
        for (int i = 0; i < rows; ++i) {
            markers.push_back(
                MarkerWire{i % 5 ? "break" : "hour",
                           std::to_string(10 + i / 3600) + ":" + std::to_string(i / 60 % 60) + ":" +
                               std::to_string(i % 60),
                           "2026-05-08T10:00:00.000Z", "Spot block " + std::to_string(i), 30.0,
                           std::nullopt, std::nullopt});
        }
        // The markers are built before the clock starts, so only handleIncomingMarker is timed.
        QuietStdout quiet;
        const auto start = std::chrono::steady_clock::now();
        for (const auto& marker : markers) {
            log.handleIncomingMarker(marker);
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["rows_per_s"] = double(rows) * double(state.iterations()) / wall;
}
BENCHMARK(BM_MarkerRowsAppended)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(benchIterations(3));

} // namespace

int main(int argc, char** argv) {
    // Never the real home: settings and the fallback recordings folder live in a temporary one.
    QTemporaryDir home;
    // Every path that is derived from these variables lands in the temporary home for the whole
    // process.
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        qputenv(var, home.path().toUtf8());
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    benchmark::Initialize(&argc, argv);
    // Arguments the benchmark library does not know end the run with status 1 before any case
    // runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
