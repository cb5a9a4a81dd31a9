// The day list's start-up scan of a year of day files, and opening a 24-hour day (its length,
// manifest, markers and cached waveform). The station folders are hard links to one cached
// day file, kept in the bench cache beside the fixtures.
#include "archive/DayAudio.h"
#include "archive/DayFiles.h"
#include "archive/MP3FrameIndex.h"
#include "archive/Manifest.h"
#include "archive/PeaksCache.h"
#include "platform/Settings.h"
#include "shell/WavestowViewController.h"
#include "support/BenchSupport.h"
#include "support/DayFixtures.h"

#include <QApplication>
#include <QDate>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace wavestow::bench;
namespace fs = std::filesystem;

namespace {

// A year of days; a handful in a smoke run.
const int kDays = benchSmokeRun() ? 3 : 365;

// A day's marker log: hour markers, breaks and voicetracks, about 500 rows.
std::string markerLogFixture() {
    const fs::path path = fs::path(fixtureCacheDir()) / "day-markers.csv";
    if (!fs::exists(path)) {
        std::ofstream out(path);
        out << "timestamp,event,label,duration\n";
        for (int h = 0; h < 24; ++h) {
            out << (h < 10 ? "0" : "") << h << ":00:00,hour,,0\n";
            for (int m = 5; m < 60; m += 3) {
                out << (h < 10 ? "0" : "") << h << ":" << (m < 10 ? "0" : "") << m
                    << ":00,break_start,Spot block,90\n";
            }
        }
    }
    return path.string();
}

// "<cache>/daylist-<n>h": a station whose recordings folder holds a year of day files, each
// a hard link to the same day (with its marker log).
std::string stationOfYear(const std::string& dayFile, int hours) {
    const fs::path station =
        fs::path(fixtureCacheDir()) / ("daylist-" + std::to_string(hours) + "h");
    const fs::path audio = station / "Logs" / "Audio";
    const std::string markers = markerLogFixture();
    fs::create_directories(audio);
    const QDate first(2025, 1, 1);
    for (int i = 0; i < kDays; ++i) {
        const std::string base =
            "Wavestow_" + first.addDays(i).toString(u"yyyy-MM-dd").toStdString();
        if (!fs::exists(audio / (base + ".mp3"))) {
            fs::create_hard_link(dayFile, audio / (base + ".mp3"));
        }
        if (!fs::exists(audio / (base + ".csv"))) {
            fs::create_hard_link(markers, audio / (base + ".csv"));
        }
    }
    return station.string();
}

void BM_ReloadDailyRecordings(benchmark::State& state) {
    const int hours = int(state.range(0));
    const std::string day = hours == 24 ? dayFixturePath() : hourFixturePath();
    useStation(stationOfYear(day, hours));
    WavestowViewController controller(
        ControllerEnvironment{nullptr, nullptr, PlaybackEngine::Output::none});
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        controller.reloadDailyRecordings();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (controller.dailyRecordings.size() != size_t(kDays)) {
            state.SkipWithError("not every day was listed");
            break;
        }
    }
    state.counters["days"] = double(controller.dailyRecordings.size());
    state.counters["hours_per_day"] = hours;
    state.counters["scan_ms"] = 1000.0 * seconds / double(state.iterations());
}
BENCHMARK(BM_ReloadDailyRecordings)->Arg(1)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 24-hour day with its manifest, marker log and waveform cache beside it.
std::string openableDay() {
    const fs::path folder = fs::path(fixtureCacheDir()) / "open-24h";
    fs::create_directories(folder);
    const fs::path day = folder / "Wavestow_2026-05-09.mp3";
    if (!fs::exists(day)) {
        fs::create_hard_link(dayFixturePath(), day);
    }
    const fs::path csv = folder / "Wavestow_2026-05-09.csv";
    if (!fs::exists(csv)) {
        fs::create_hard_link(markerLogFixture(), csv);
    }
    RecordingManifest manifest;
    manifest.sourceMode = "brightdeck_tcp";
    manifest.startOffsetSec = 0.5;
    writeManifest(QString::fromStdString((folder / "Wavestow_2026-05-09.json").string()), manifest);
    const std::string peaks = peaksPathFor(day.string());
    if (!fs::exists(peaks)) {
        PeaksError error;
        if (auto computed = generatePeaks(day.string(), kPeaksBucketSec, &error)) {
            savePeaksFile(*computed, peaks, &error);
        }
    }
    return day.string();
}

// repeat: the day was measured earlier in the process (its frame walk is remembered);
// first: every opening walks all its frame headers.
void BM_OpenDay24h(benchmark::State& state) {
    const bool remembered = state.range(0) == 1;
    const QString day = QString::fromStdString(openableDay());
    WavestowViewController controller(
        ControllerEnvironment{nullptr, nullptr, PlaybackEngine::Output::none});
    double seconds = 0;
    {
        QuietOutput quiet;
        controller.loadRecording(day, true); // the file in the page cache
        for (auto _ : state) {
            if (!remembered) {
                forgetMP3FrameWalks();
            }
            const auto start = std::chrono::steady_clock::now();
            controller.loadRecording(day, true);
            seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!controller.loadedFile || !controller.peaksData || controller.isGeneratingPeaks) {
                state.SkipWithError("the day did not open with its cached waveform");
                break;
            }
        }
    }
    state.counters["open_ms"] = 1000.0 * seconds / double(state.iterations());
    state.counters["frames"] =
        controller.loadedFile ? double(controller.loadedFile->lengthFrames()) : 0;
    state.counters["markers"] = double(controller.allMarkers.size());
    state.counters["buckets"] = controller.peaksData ? double(controller.peaksData->rms.size()) : 0;
}
BENCHMARK(BM_OpenDay24h)
    ->ArgName("remembered")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir settingsRoot;
    useSettingsRoot(settingsRoot.path().toStdString());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
