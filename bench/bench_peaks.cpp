// Waveform computation of a 24-hour day file at the default preset.
#include "archive/PeaksCache.h"
#include "platform/AudioFile.h"
#include "platform/Processors.h"
#include "support/BenchSupport.h"
#include "support/DayFixtures.h"

#include <benchmark/benchmark.h>
#include <chrono>

using namespace wavestow::bench;

namespace {

// The whole day, split among one thread per processor the process may run on.
void BM_PeaksWholeDayThreaded(benchmark::State& state) {
    const std::string day = dayFixturePath();
    size_t buckets = 0;
    for (auto _ : state) {
        PeaksError error;
        auto peaks = generatePeaks(day, kPeaksBucketSec, &error);
        if (!peaks) {
            state.SkipWithError(error.fullDescription().c_str());
            break;
        }
        buckets = peaks->rms.size();
    }
    state.counters["threads"] = double(usableProcessorCount());
    state.counters["buckets"] = double(buckets);
    state.counters["day_s"] = benchmark::Counter(
        1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PeaksWholeDayThreaded)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(benchIterations(3));

// The whole day on a given number of threads (1: read from start to end on one thread). The
// CPU column is the whole process's time, so the threads' overhead shows against one thread.
void BM_PeaksWholeDayOnThreads(benchmark::State& state) {
    const std::string day = dayFixturePath();
    PeaksComputeOptions options;
    options.threads = int(state.range(0));
    for (auto _ : state) {
        PeaksError error;
        auto peaks = generatePeaks(day, kPeaksBucketSec, &error, options);
        if (!peaks) {
            state.SkipWithError(error.fullDescription().c_str());
            break;
        }
        benchmark::DoNotOptimize(peaks);
    }
    state.counters["threads"] = double(options.threads);
}
BENCHMARK(BM_PeaksWholeDayOnThreads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(8)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);

// One hour on one thread, the way a file that cannot be split is read.
void BM_PeaksOneHourOneThread(benchmark::State& state) {
    const std::string hour = hourFixturePath();
    double audioSec = 0;
    std::chrono::steady_clock::duration elapsed{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto file = AudioFile::open(hour);
        auto peaks = computePeaks(*file, kPeaksBucketSec, nullptr);
        benchmark::DoNotOptimize(peaks);
        elapsed += std::chrono::steady_clock::now() - start;
        audioSec += double(file->lengthFrames()) / file->sampleRate();
    }
    // Seconds of audio per second of work: a plain factor, not a rate per second.
    state.counters["x_realtime"] = audioSec / std::chrono::duration<double>(elapsed).count();
}
BENCHMARK(BM_PeaksOneHourOneThread)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(benchIterations(2));

} // namespace

BENCHMARK_MAIN();
