// Waveform computation of a 24-hour day file at the default preset.
#include "archive/PeaksCache.h"
#include "platform/AudioFile.h"
#include "support/DayFixtures.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>

using namespace wavestow::bench;

namespace {

// The whole day, split among one thread per processor.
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
    state.counters["threads"] = double(std::thread::hardware_concurrency());
    state.counters["buckets"] = double(buckets);
    state.counters["day_s"] = benchmark::Counter(
        1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PeaksWholeDayThreaded)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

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
BENCHMARK(BM_PeaksOneHourOneThread)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

} // namespace

BENCHMARK_MAIN();
