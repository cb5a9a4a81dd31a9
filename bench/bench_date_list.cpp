// The date list of a station that keeps ten years of days: start-up against an empty archive,
// a redraw of the list (a day added or deleted, today's row refreshed), the folder scan, and
// what the listed days cost in memory. The days are hard links to one cached one-hour file,
// each with a 50-marker log; the newest day is today's.
//
// WAVESTOW_BENCH_SMOKE=1: 20 days of one minute each and one quick run of each case.
#include "archive/DayFiles.h"
#include "archive/MP3FrameIndex.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "shell/KeyResponderView.h"
#include "shell/WavestowViewController.h"
#include "support/BenchSupport.h"
#include "support/DayFixtures.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDate>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

using namespace wavestow::bench;
namespace fs = std::filesystem;

namespace {

int listedDays() {
    return benchSmokeRun() ? 20 : 3650;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The audio of every listed day: the cached one-hour file; in a smoke run its first minute
// (cut at a byte, as an interrupted recording is), so the waveform of the day opened at
// start-up is quick to compute.
std::string dayAudioFixture() {
    const std::string hour = hourFixturePath();
    if (!benchSmokeRun()) {
        return hour;
    }
    const fs::path minute = fs::path(fixtureCacheDir()) / "hour-first-minute.mp3";
    if (!fs::exists(minute)) {
        std::ifstream in(hour, std::ios::binary);
        std::vector<char> bytes(size_t(kDefaultBitrateKbps) * 1000 / 8 * 60);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        std::ofstream out(minute, std::ios::binary);
        out.write(bytes.data(), in.gcount());
    }
    return minute.string();
}

// A day's marker log of 50 rows.
std::string fiftyMarkerLog() {
    const fs::path path = fs::path(fixtureCacheDir()) / "day-markers-50.csv";
    if (!fs::exists(path)) {
        std::ofstream out(path);
        out << "timestamp,event,label,duration\n";
        for (int i = 0; i < 50; ++i) {
            const int minutes = i * 28;
            char line[80];
            std::snprintf(line, sizeof line, "%02d:%02d:00,%s,Row %d,30\n", minutes / 60,
                          minutes % 60, i % 2 ? "break_start" : "vt_start", i);
            out << line;
        }
    }
    return path.string();
}

// "<cache>/datelist-<n>d": a station whose recordings folder holds n days ending today. Old
// days are hard links to the cached hour and marker log; today's marker log is a copy of its
// own (the refresh case appends to it). Days of earlier runs that fall outside are removed.
std::string stationOfDays(int days) {
    const fs::path station =
        fs::path(fixtureCacheDir()) / ("datelist-" + std::to_string(days) + "d");
    const fs::path audio = station / "Logs" / "Audio";
    fs::create_directories(audio);
    if (days == 0) {
        return station.string();
    }
    const std::string hour = dayAudioFixture();
    const std::string markers = fiftyMarkerLog();
    const QDate today = QDate::currentDate();
    std::set<std::string> wanted;
    for (int i = 0; i < days; ++i) {
        const std::string base =
            "Wavestow_" + today.addDays(-i).toString(u"yyyy-MM-dd").toStdString();
        wanted.insert(base + ".mp3");
        wanted.insert(base + ".csv");
        if (!fs::exists(audio / (base + ".mp3"))) {
            fs::create_hard_link(hour, audio / (base + ".mp3"));
        }
        if (i == 0) {
            fs::remove(audio / (base + ".csv"));
            fs::copy_file(markers, audio / (base + ".csv"));
        } else if (!fs::exists(audio / (base + ".csv"))) {
            fs::create_hard_link(markers, audio / (base + ".csv"));
        }
    }
    for (const auto& entry : fs::directory_iterator(audio)) {
        if (!wanted.count(entry.path().filename().string())) {
            fs::remove(entry.path());
        }
    }
    return station.string();
}

std::unique_ptr<WavestowViewController> newController() {
    return std::make_unique<WavestowViewController>(
        ControllerEnvironment{nullptr, nullptr, PlaybackEngine::Output::none, nullptr});
}

// The program's start-up: the controller is built, its window shown, and its second stage
// runs (which ends after loading the start-up day and starting the recorder and the loops).
std::unique_ptr<WavestowViewController> startUp() {
    auto controller = newController();
    controller->rootView->show();
    controller->afterWindowReady();
    return controller;
}

// Work left for the event loop (deferred deletions, waveform results) is done, and no
// frame walk is remembered, so the next start-up measures what a fresh process would.
void settle() {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    forgetMP3FrameWalks();
}

// The date list as the GUI thread finishes a redraw: deferred deletions done and the visible
// part of the list painted.
void finishRedraw(WavestowViewController& controller) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (controller.dateListScroll) {
        controller.dateListScroll->viewport()->repaint();
    }
}

void BM_StartUp(benchmark::State& state) {
    const int days = int(state.range(0));
    useStation(stationOfDays(days));
    size_t listed = 0;
    QuietOutput quiet;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto controller = startUp();
        state.SetIterationTime(secondsSince(start));
        listed = controller->dailyRecordings.size();
        controller.reset();
        settle();
    }
    state.counters["days"] = double(listed);
}

// A day added or deleted: the list is drawn again over a changed day list (the scan that
// comes before it is measured on its own below).
void BM_RedrawAfterDayChange(benchmark::State& state) {
    useStation(stationOfDays(listedDays()));
    QuietOutput quiet;
    auto controller = startUp();
    QCoreApplication::processEvents();
    const DailyRecording removed = controller->dailyRecordings.back();
    bool present = true;
    for (auto _ : state) {
        if (present) {
            controller->dailyRecordings.pop_back();
        } else {
            controller->dailyRecordings.push_back(removed);
        }
        present = !present;
        const auto start = Clock::now();
        controller->renderDateList();
        finishRedraw(*controller);
        state.SetIterationTime(secondsSince(start));
    }
    state.counters["days"] = double(listedDays());
    controller.reset();
    settle();
}

// The whole folder scanned again and the list drawn (what a deleted or added day cost when
// every change rescanned the folder).
void BM_RescanAndRedraw(benchmark::State& state) {
    useStation(stationOfDays(listedDays()));
    QuietOutput quiet;
    auto controller = startUp();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        const auto start = Clock::now();
        controller->reloadDailyRecordings();
        controller->renderDateList();
        finishRedraw(*controller);
        state.SetIterationTime(secondsSince(start));
    }
    state.counters["days"] = double(controller->dailyRecordings.size());
    controller.reset();
    settle();
}

// The display loop's refresh of today's row after a new marker arrived in today's log
// (today is the loaded day, so its markers are read again as well).
void BM_RefreshTodaysRow(benchmark::State& state) {
    const std::string station = stationOfDays(listedDays());
    useStation(station);
    const fs::path log =
        fs::path(station) / "Logs" / "Audio" /
        ("Wavestow_" + QDate::currentDate().toString(u"yyyy-MM-dd").toStdString() + ".csv");
    QuietOutput quiet;
    auto controller = startUp();
    QCoreApplication::processEvents();
    int row = 0;
    for (auto _ : state) {
        {
            std::ofstream out(log, std::ios::app);
            out << "23:59:" << (row % 60 < 10 ? "0" : "") << row % 60 << ",custom,Refresh " << row
                << ",0\n";
            ++row;
        }
        const auto start = Clock::now();
        controller->liveRefreshTodayRow();
        finishRedraw(*controller);
        state.SetIterationTime(secondsSince(start));
    }
    state.counters["days"] = double(controller->dailyRecordings.size());
    controller.reset();
    settle();
    fs::remove(log);
    fs::copy_file(fiftyMarkerLog(), log);
}

// Every alert is answered with its first button ("Delete").
class ConfirmingDialogs final : public Dialogs {
public:
    int runAlert(const AlertRequest&) override { return 0; }
    HourWindowAnswer runHourWindowAlert(const HourWindowAlertRequest&) override { return {}; }
    std::optional<QString> chooseSaveFile(const SaveFileRequest&) override { return std::nullopt; }
    void revealInFolder(const QString&) override {}
};

// The oldest day deleted through its row's menu, confirmed: its files removed, the day list
// brought up to date and drawn again. (The fixture puts the files back on its next use.)
void BM_DeleteDay(benchmark::State& state) {
    useStation(stationOfDays(listedDays()));
    QuietOutput quiet;
    ConfirmingDialogs dialogs;
    auto controller = std::make_unique<WavestowViewController>(
        ControllerEnvironment{nullptr, &dialogs, PlaybackEngine::Output::none, nullptr});
    controller->rootView->show();
    controller->afterWindowReady();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        if (controller->dailyRecordings.size() < 2) {
            state.SkipWithError("no day left to delete");
            break;
        }
        const DailyRecording oldest = controller->dailyRecordings.back();
        const auto start = Clock::now();
        controller->deleteRecording(oldest);
        finishRedraw(*controller);
        state.SetIterationTime(secondsSince(start));
    }
    state.counters["days"] = double(listedDays());
    controller.reset();
    settle();
    stationOfDays(listedDays());
}

// A recorder that is recording into today's file.
class RecordingController : public WavestowViewController {
public:
    RecordingController()
        : WavestowViewController(
              ControllerEnvironment{nullptr, nullptr, PlaybackEngine::Output::none, nullptr}) {}
    RecorderSnapshot snapshot;
    RecorderSnapshot recorderSnapshot() const override { return snapshot; }
};

// The first recording of a day found by the display loop: today's day file is not listed yet,
// so the refresh adds its row and draws the list again.
void BM_DayAddedWhileRecording(benchmark::State& state) {
    const std::string station = stationOfDays(listedDays());
    useStation(station);
    QuietOutput quiet;
    auto controller = std::make_unique<RecordingController>();
    controller->rootView->show();
    controller->afterWindowReady();
    QCoreApplication::processEvents();
    const std::string todayKey = controller->todayDateString().toStdString();
    controller->snapshot.exists = true;
    controller->snapshot.isRecording = true;
    controller->snapshot.lastRecordingPath = QString::fromStdString(
        (fs::path(station) / "Logs" / "Audio" / ("Wavestow_" + todayKey + ".mp3")).string());
    for (auto _ : state) {
        auto& days = controller->dailyRecordings;
        days.erase(std::remove_if(days.begin(), days.end(),
                                  [&](const DailyRecording& day) { return day.date == todayKey; }),
                   days.end());
        const auto start = Clock::now();
        controller->liveRefreshTodayRow();
        finishRedraw(*controller);
        state.SetIterationTime(secondsSince(start));
        if (controller->dailyRecordings.empty() ||
            controller->dailyRecordings.front().date != todayKey) {
            state.SkipWithError("today's row was not added");
            break;
        }
    }
    state.counters["days"] = double(controller->dailyRecordings.size());
    controller.reset();
    settle();
}

// The folder scan alone: every day's length and marker count.
void BM_ScanDays(benchmark::State& state) {
    useStation(stationOfDays(listedDays()));
    auto controller = newController();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        controller->reloadDailyRecordings();
        const double taken = secondsSince(start);
        state.SetIterationTime(taken);
        seconds += taken;
    }
    const double days = double(controller->dailyRecordings.size());
    state.counters["days"] = days;
    state.counters["us_per_day"] = days > 0 ? 1e6 * seconds / double(state.iterations()) / days : 0;
}

// Resident memory of a fresh process after start-up with the given number of days: run as
// a child of this benchmark ("--rss-probe=<days>"), so nothing else measured here counts.
double probeResidentMB(int days) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--rss-probe=") + QString::number(days)});
    if (!child.waitForFinished(120000) || child.exitCode() != 0) {
        return -1;
    }
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    return lines.isEmpty() ? -1 : lines.last().toDouble();
}

void BM_ListedDaysMemory(benchmark::State& state) {
    stationOfDays(0);
    stationOfDays(listedDays());
    double empty = 0;
    double listed = 0;
    for (auto _ : state) {
        empty = probeResidentMB(0);
        listed = probeResidentMB(listedDays());
        if (empty < 0 || listed < 0) {
            state.SkipWithError("the memory probe failed");
            break;
        }
    }
    state.counters["rss_empty_MB"] = empty;
    state.counters["rss_days_MB"] = listed;
    state.counters["rss_delta_MB"] = listed - empty;
    state.counters["days"] = double(listedDays());
}

double residentMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return -1;
}

int runMemoryProbe(int days) {
    useStation(stationOfDays(days));
    std::unique_ptr<WavestowViewController> controller;
    {
        QuietOutput quiet;
        controller = startUp();
        // A few turns of the event loop: the window painted, the waveform computed.
        for (int i = 0; i < 5; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
            controller->rootView->repaint();
        }
    }
    std::printf("%.2f\n", residentMB());
    std::fflush(stdout);
    (void)controller.release(); // nothing is torn down at quit
    return 0;
}

void registerCases() {
    const bool smoke = benchSmokeRun();
    const int days = listedDays();
    auto quick = [smoke](benchmark::internal::Benchmark* b) {
        b->UseManualTime()->Unit(benchmark::kMillisecond);
        if (smoke) {
            b->Iterations(1);
        }
        return b;
    };
    quick(
        benchmark::RegisterBenchmark("BM_StartUp", BM_StartUp)->ArgName("days")->Arg(0)->Arg(days));
    quick(benchmark::RegisterBenchmark("BM_RedrawAfterDayChange", BM_RedrawAfterDayChange));
    quick(benchmark::RegisterBenchmark("BM_RescanAndRedraw", BM_RescanAndRedraw));
    quick(benchmark::RegisterBenchmark("BM_RefreshTodaysRow", BM_RefreshTodaysRow));
    quick(benchmark::RegisterBenchmark("BM_DeleteDay", BM_DeleteDay));
    quick(benchmark::RegisterBenchmark("BM_DayAddedWhileRecording", BM_DayAddedWhileRecording));
    quick(benchmark::RegisterBenchmark("BM_ScanDays", BM_ScanDays));
    benchmark::RegisterBenchmark("BM_ListedDaysMemory", BM_ListedDaysMemory)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir settingsRoot;
    useSettingsRoot(settingsRoot.path().toStdString());
    QApplication app(argc, argv);
    const QString probe = QStringLiteral("--rss-probe=");
    for (int i = 1; i < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]).startsWith(probe)) {
            return runMemoryProbe(QString::fromLocal8Bit(argv[i]).mid(probe.size()).toInt());
        }
    }
    registerCases();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
