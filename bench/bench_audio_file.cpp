// AudioFile on day files at the default preset: opening (the exact length needs a scan of
// every frame) and decoding.
#include "platform/AudioFile.h"
#include "support/BenchSupport.h"
#include "support/DayFixtures.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

using namespace wavestow::bench;

namespace {

void BM_AudioFileDecodeOneHour(benchmark::State& state) {
    const std::string hour = hourFixturePath();
    std::vector<float> block(16384);
    double audioSec = 0;
    std::chrono::steady_clock::duration elapsed{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto file = AudioFile::open(hour);
        if (!file) {
            state.SkipWithError("open failed");
            break;
        }
        while (file->read(block.data(), int64_t(block.size())) > 0) {
        }
        elapsed += std::chrono::steady_clock::now() - start;
        audioSec += double(file->lengthFrames()) / file->sampleRate();
    }
    // Seconds of audio per second of work: a plain factor, not a rate per second.
    state.counters["x_realtime"] = audioSec / std::chrono::duration<double>(elapsed).count();
}
BENCHMARK(BM_AudioFileDecodeOneHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchIterations(3));

void BM_AudioFileOpenWholeDay(benchmark::State& state) {
    const std::string day = dayFixturePath();
    AudioFile::open(day); // warm the page cache
    int64_t frames = 0;
    for (auto _ : state) {
        auto file = AudioFile::open(day);
        frames = file ? file->lengthFrames() : 0;
    }
    state.counters["length_h"] = double(frames) / 16000.0 / 3600.0;
    state.counters["open_s"] = benchmark::Counter(
        1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AudioFileOpenWholeDay)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading a block from anywhere in the day, as playback does after a seek.
void BM_AudioFileSeekAndReadInDay(benchmark::State& state) {
    auto file = AudioFile::open(dayFixturePath());
    std::vector<float> block(4096);
    int64_t target = 0;
    for (auto _ : state) {
        target = (target + 7919LL * 16000) % (file->lengthFrames() - 4096);
        file->seek(target);
        file->read(block.data(), 4096);
    }
    state.counters["seeks_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioFileSeekAndReadInDay)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
