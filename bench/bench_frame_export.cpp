// Frame-copy export from a 24-hour day file at the default preset.
#include "archive/FrameCopyExport.h"
#include "archive/MP3FrameIndex.h"
#include "support/BenchSupport.h"
#include "support/DayFixtures.h"

#include <benchmark/benchmark.h>
#include <filesystem>

using namespace wavestow::bench;

namespace {

// A span given in seconds of a 24-hour day, scaled to the day fixture's length.
Selection span(double fromSec, double toSec) {
    const double scale = dayFixtureSec() / 86400.0;
    Selection s;
    s.startSec = fromSec * scale;
    s.endSec = toSec * scale;
    return s;
}

// opened: the day's frame walk is remembered, as after opening the day; else forgotten.
void runExport(benchmark::State& state, const std::vector<Selection>& selections,
               bool opened = false) {
    forgetMP3FrameWalks();
    if (opened && !measureMP3Frames(QString::fromStdString(dayFixturePath()))) {
        state.SkipWithError("the day file could not be measured");
        return;
    }
    FrameCopyExportRequest request;
    request.sourcePath = dayFixturePath();
    request.selections = selections;
    request.outputPath = (std::filesystem::path(fixtureCacheDir()) / "export-out.mp3").string();
    performFrameWalkExport(request); // warm the page cache
    for (auto _ : state) {
        if (auto error = performFrameWalkExport(request)) {
            state.SkipWithError(error->description().c_str());
            break;
        }
    }
    const auto bytes = std::filesystem::file_size(request.outputPath);
    state.counters["output_MB"] = double(bytes) / 1e6;
    state.counters["export_s"] = benchmark::Counter(
        1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    std::filesystem::remove(request.outputPath);
}

// One hour that ends near the end of the day: the walk crosses almost the whole file.
void BM_ExportOneHourNearEndOfDay(benchmark::State& state) {
    runExport(state, {span(82000, 85600)});
}
BENCHMARK(BM_ExportOneHourNearEndOfDay)->Unit(benchmark::kMillisecond)->UseRealTime();

// The last hour of a day that was opened (its frame walk is remembered), as an export of
// the hour before midnight is asked for.
void BM_ExportLastHourOfOpenedDay(benchmark::State& state) {
    runExport(state, {span(82800, 86400)}, true);
}
BENCHMARK(BM_ExportLastHourOfOpenedDay)->Unit(benchmark::kMillisecond)->UseRealTime();

// Twenty three-minute selections spread evenly over the day.
void BM_ExportTwentySelectionsSpreadOverDay(benchmark::State& state) {
    std::vector<Selection> selections;
    for (int i = 0; i < 20; ++i) {
        const double from = 1800.0 + i * 4200.0;
        selections.push_back(span(from, from + 180));
    }
    runExport(state, selections);
}
BENCHMARK(BM_ExportTwentySelectionsSpreadOverDay)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
