// One frame of the day timeline with a busy day: 5 000 markers over all lanes and a whole
// day's waveform. A frame is the lanes' layout plus painting what the scroll area shows (the
// visible lanes, summary bar and time axis), at zoom 1, 24 and 720; and one wheel-zoom step
// (a notch in, then one out, each laid out and painted) at each. Aim: under 8 ms a frame.
#include "shell/KeyResponderView.h"
#include "shell/WavestowViewController.h"
#include "timeline/LanesInnerView.h"

#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

namespace {

std::vector<Marker> busyDay(int count) {
    static const char* const types[] = {"hour", "break",  "vt_start",      "vt_end",
                                        "vt",   "mic",    "mic_start",     "mic_end",
                                        "eas",  "custom", "silence_start", "vt-pre"};
    std::mt19937 random(7);
    std::uniform_real_distribution<double> second(0, 86400);
    std::uniform_real_distribution<double> length(0, 300);
    std::vector<Marker> markers;
    markers.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const char* type = types[size_t(i) % std::size(types)];
        markers.push_back({type, second(random), "Marker " + std::to_string(i), length(random)});
    }
    return markers;
}

PeaksData wholeDayWaveform() {
    PeaksData peaks;
    peaks.bucketSec = 0.25;
    peaks.totalDurationSec = 86400;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> rms(0.0f, 0.3f);
    peaks.rms.resize(86400 * 4);
    for (float& value : peaks.rms) {
        value = rms(random);
        peaks.maxRMS = std::max(peaks.maxRMS, value);
    }
    return peaks;
}

// The controller's own Audio Logging tab on a shown (offscreen) 1480 x 920 window: the
// lanes view in the tab's lanes area, laid out by the tab as the program lays it out.
struct Timeline {
    std::unique_ptr<WavestowViewController> controller;
    QScrollArea* area = nullptr;
    LanesInnerView* lanes = nullptr;
    QImage screen;

    Timeline(int markerCount, double zoom) {
        controller = std::make_unique<WavestowViewController>(
            ControllerEnvironment{nullptr, nullptr, PlaybackEngine::Output::none});
        WavestowViewController& c = *controller;
        c.allMarkers = busyDay(markerCount);
        c.peaksData = wholeDayWaveform();
        c.selections = {Selection{QUuid::createUuid(), 40000, 43000}};
        c.rootView->show();
        area = c.lanesScrollView;
        lanes = c.lanesInnerView;
        c.zoomMult = zoom;
        c.playheadSec = 43200;
        c.renderTimeline();
        screen = QImage(area->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        scrollToMiddle();
        paint(); // the first paint loads fonts and warms caches
    }
    ~Timeline() {
        if (controller && controller->rootView) {
            controller->rootView->hide();
        }
    }

    void scrollToMiddle() {
        QScrollBar* bar = area->horizontalScrollBar();
        bar->setValue((lanes->width() - area->viewport()->width()) / 2);
    }

    // What the screen shows of the lanes area after a change.
    void paint() {
        area->viewport()->render(&screen);
        benchmark::DoNotOptimize(screen.constBits());
    }

    void wheelNotch(int angle) {
        const QPointF at(area->viewport()->width() / 2.0 + area->horizontalScrollBar()->value(),
                         40);
        QWheelEvent event(at, at, QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(lanes, &event);
    }
};

void BM_LayoutAndPaintFrame(benchmark::State& state) {
    Timeline timeline(int(state.range(1)), double(state.range(0)));
    for (auto _ : state) {
        timeline.controller->renderTimeline();
        timeline.paint();
    }
    state.counters["timeline_pt"] = timeline.lanes->timelineWidth;
    state.counters["visible_pt"] = timeline.area->viewport()->width();
}

void BM_WheelZoomStep(benchmark::State& state) {
    Timeline timeline(int(state.range(1)), double(state.range(0)));
    // Towards the middle of the range, so every step changes the zoom.
    const int first = state.range(0) >= 720 ? -120 : 120;
    int step = 0;
    for (auto _ : state) {
        timeline.wheelNotch(step++ % 2 == 0 ? first : -first);
        timeline.paint();
    }
}

void zoomsAndMarkers(benchmark::internal::Benchmark* b) {
    b->ArgNames({"zoom", "markers"});
    for (int zoom : {1, 24, 720}) {
        b->Args({zoom, 5000});
    }
    b->Args({720, 50000}); // ten times the markers, nearly all outside the visible area
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_LayoutAndPaintFrame)->Apply(zoomsAndMarkers);
BENCHMARK(BM_WheelZoomStep)->Apply(zoomsAndMarkers);

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path() + "/config");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
