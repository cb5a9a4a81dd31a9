// The lanes area shown offscreen: captions level with their lanes, clicks that seek, wheel
// zoom about the pointer with its axis lock, painted markers with their clicks and hints, and
// pixel probes of the playhead, the summary bar and the level meter.
#include "TimelineRig.h"
#include "archive/DayAudio.h"
#include "archive/Theme.h"
#include "support/QtPrinters.h"
#include "timeline/LaneKeys.h"
#include "timeline/LevelMeterView.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

QColor pixel(QWidget* widget, int x, int y) {
    return widget->grab(QRect(x, y, 1, 1)).toImage().pixelColor(0, 0);
}

// Whether two colours agree within a few steps per channel (antialiasing, blending).
bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}
bool nearColor(const QColor& a, const QColor& b) {
    return near(a, b, 3);
}

} // namespace

TEST(LanesView, CaptionStripsHaveExactlyTheirLanesRows) {
    TimelineRig rig;
    ASSERT_TRUE(rig.exposed);
    const std::vector<std::set<QString>> sets = {{"hour", "break", "vt", "mic", "eas", "custom"},
                                                 {"hour", "vt"},
                                                 {"break", "mic", "custom"},
                                                 {}};
    for (const auto& visible : sets) {
        rig.c.visibleLanes = visible;
        rig.c.renderTimeline();
        for (const QString& key : LanesInnerView::laneOrder()) {
            const LaneView* lane = rig.lanes->laneViews.at(key);
            const auto& cell = rig.column->cells().at(key);
            EXPECT_EQ(lane->isHidden(), !visible.count(key)) << key.toStdString();
            EXPECT_EQ(cell.backing->isHidden(), !visible.count(key)) << key.toStdString();
            EXPECT_EQ(cell.label->isHidden(), !visible.count(key)) << key.toStdString();
            if (visible.count(key)) {
                EXPECT_EQ(cell.backing->y(), lane->y()) << key.toStdString();
                EXPECT_EQ(cell.backing->height(), lane->height()) << key.toStdString();
            }
        }
    }
    // No lane: the summary bar at the top, the axis under it.
    EXPECT_EQ(rig.bar()->y(), 0);
    EXPECT_EQ(rig.lanes->timeAxis->y(), 50);
}

TEST(LanesView, ClicksSeek) {
    TimelineRig rig;
    ASSERT_TRUE(rig.exposed);
    QWindow* window = rig.root.windowHandle();
    const auto click = [&](QWidget* view, QPoint at) {
        QTest::mouseClick(window, Qt::LeftButton, {}, view->mapTo(&rig.root, at));
    };
    click(rig.lane("break"), {216, 10}); // a quarter of the lane
    EXPECT_DOUBLE_EQ(rig.c.playheadSec, 21600);
    click(rig.lanes->timeAxis, {0, 10});
    EXPECT_DOUBLE_EQ(rig.c.playheadSec, 0);
    click(rig.lanes->timeAxis, {rig.lanes->timeAxis->width() - 1, 10});
    EXPECT_NEAR(rig.c.playheadSec, 86300, 1e-9);
    // A click on the playhead line reaches the lane beneath it.
    rig.c.jumpTo(43200);
    const int lineX = rig.lanes->playhead->x() + 6;
    click(rig.lane("vt"), {lineX, 10});
    EXPECT_NEAR(rig.c.playheadSec, lineX * 100.0, 1e-9);
    // A right click seeks nothing.
    QTest::mouseClick(window, Qt::RightButton, {}, rig.lane("vt")->mapTo(&rig.root, QPoint(5, 5)));
    EXPECT_NEAR(rig.c.playheadSec, lineX * 100.0, 1e-9);
}

TEST(LanesView, WheelZoomKeepsTheSecondUnderThePointer) {
    TimelineRig rig;
    ASSERT_TRUE(rig.exposed);
    std::vector<std::unique_ptr<QPushButton>> presets;
    for (const char* id : {"1", "4", "24", "144", "720"}) {
        auto button = std::make_unique<QPushButton>();
        button->setObjectName(id);
        button->setCheckable(true);
        rig.c.zoomPresetButtons.push_back(button.get());
        presets.push_back(std::move(button));
    }
    const QPoint pointer(TimelineRig::kColumnWidth + 300, 20); // over the first lane
    for (int notch = 0; notch < 12; ++notch) {
        // The scroll offset is whole points: the second stays within half a point.
        const double anchor = rig.secondUnderPointer(300);
        wheel(&rig.root, pointer, {0, 120});
        EXPECT_NEAR(rig.secondUnderPointer(300), anchor, 0.5 * 86400 / rig.lanes->timelineWidth)
            << notch;
    }
    EXPECT_NEAR(rig.c.zoomMult, std::exp(12 * 0.2), 1e-9);
    EXPECT_NEAR(rig.lanes->timelineWidth, 864 * rig.c.zoomMult, 1e-9);
    // A trackpad's pixel deltas zoom too, and a step landing on a preset lights it.
    rig.c.zoomMult = 24 / std::exp(0.005);
    wheel(&rig.root, pointer, {}, {0, 1});
    EXPECT_NEAR(rig.c.zoomMult, 24, 1e-9);
    for (const auto& button : presets) {
        EXPECT_EQ(button->isChecked(), button->objectName() == "24")
            << button->objectName().toStdString();
    }
    wheel(&rig.root, pointer, {}, {0, 40});
    for (const auto& button : presets) {
        EXPECT_FALSE(button->isChecked());
    }
    rig.c.zoomPresetButtons.clear();
}

TEST(LanesView, ZoomingPastEitherEndLaysNothingOut) {
    TimelineRig rig;
    ASSERT_TRUE(rig.exposed);
    const QPoint pointer(TimelineRig::kColumnWidth + 300, 20);
    const int layouts = rig.lanes->relayoutCount();
    wheel(&rig.root, pointer, {0, -120});
    EXPECT_EQ(rig.lanes->relayoutCount(), layouts);
    EXPECT_DOUBLE_EQ(rig.c.zoomMult, 1);
    rig.c.zoomMult = 720;
    rig.c.renderTimeline();
    rig.hbar()->setValue(5000);
    const int at720 = rig.lanes->relayoutCount();
    wheel(&rig.root, pointer, {0, 120});
    EXPECT_EQ(rig.lanes->relayoutCount(), at720);
    EXPECT_EQ(rig.hbar()->value(), 5000);
}

TEST(LanesView, OneGestureKeepsTheAxisItBeganWith) {
    TimelineRig rig;
    ASSERT_TRUE(rig.exposed);
    rig.c.zoomMult = 4;
    rig.c.renderTimeline();
    const QPoint pointer(TimelineRig::kColumnWidth + 300, 20);
    wheel(&rig.root, pointer, {}, {2, 20}, Qt::ScrollBegin);
    EXPECT_EQ(rig.lanes->lockedScrollMode(), ScrollMode::zoom);
    const double afterBegin = rig.c.zoomMult;
    EXPECT_GT(afterBegin, 4);
    wheel(&rig.root, pointer, {}, {-60, 10}, Qt::ScrollUpdate); // drifted sideways: still zoom
    EXPECT_NEAR(rig.c.zoomMult, afterBegin * std::exp(0.05), 1e-9);
    wheel(&rig.root, pointer, {}, {0, 0}, Qt::ScrollEnd);
    EXPECT_EQ(rig.lanes->lockedScrollMode(), std::nullopt);
    // Without a gesture a sideways turn pans the scroll area and leaves the zoom alone.
    const double zoom = rig.c.zoomMult;
    const int before = rig.hbar()->value();
    wheel(&rig.root, pointer, {-240, 0});
    EXPECT_DOUBLE_EQ(rig.c.zoomMult, zoom);
    EXPECT_NE(rig.hbar()->value(), before);
}

namespace {

void loadMarkers(TimelineRig& rig) {
    rig.c.allMarkers = {
        {"break", 36000, "Stopset 10", 240}, // x 360..368 (at least 8 wide)
        {"break", 36050, "Late spot", 0},    // a pin in front of it, x 356.5..364.5
        {"vt_start", 50000, "Intro", 0},
        {"hour", 7200, "", 0},
        {"custom", 43200, "<b>Bold</b>\nsecond line", 0},
    };
    rig.c.renderTimeline();
}

} // namespace

TEST(LanesView, MarkersArePaintedAndTheFrontMostOneTakesClicksAndHints) {
    TimelineRig rig;
    ASSERT_TRUE(rig.exposed);
    loadMarkers(rig);
    LaneView* breaks = rig.lane("break");
    ASSERT_EQ(breaks->paintedMarkers().size(), 2u);
    EXPECT_EQ(breaks->paintedMarkers()[0].shape, MarkerShape::span);
    EXPECT_EQ(rig.lane("hour")->paintedMarkers().size(), 1u);
    EXPECT_EQ(rig.lane("custom")->paintedMarkers().size(), 1u);

    std::vector<QString> hints;
    int restores = 0;
    rig.root.showHint = [&](const QString& hint) { hints.push_back(hint); };
    rig.root.restoreStatus = [&] { ++restores; };
    setWsHint(rig.lanes, QStringLiteral("Click to seek."));
    const int mid = breaks->height() / 2;
    const auto at = [&](QWidget* view, int x, int y) {
        return view->mapTo(&rig.root, QPoint(x, y));
    };
    rig.root.updateHint(at(breaks, 352, mid)); // free lane: the lanes view's hint
    rig.root.updateHint(at(breaks, 358, mid)); // the pin (356.5..364.5), in front of the span
    rig.root.updateHint(at(breaks, 361, mid)); // still the pin: nothing written
    rig.root.updateHint(at(breaks, 366, mid)); // the span alone (360..368)
    rig.root.updateHint(at(breaks, 362, mid)); // the pin again
    rig.root.updateHint(at(breaks, 300, mid)); // free lane
    rig.root.updateHint(at(rig.lane("custom"), 432, mid));
    EXPECT_EQ(hints, (std::vector<QString>{"Click to seek.", "10:00:50  Break:  Late spot",
                                           "10:00:00  Break:  Stopset 10",
                                           "10:00:50  Break:  Late spot", "Click to seek.",
                                           "12:00:00  Note:  <b>Bold</b>\nsecond line"}));
    EXPECT_EQ(restores, 0);

    QTest::mouseClick(rig.root.windowHandle(), Qt::LeftButton, {}, at(breaks, 360, mid));
    EXPECT_DOUBLE_EQ(rig.c.playheadSec, 36050); // the pin's second, not the pointer's
    QTest::mouseClick(rig.root.windowHandle(), Qt::LeftButton, {}, at(breaks, 366, mid));
    EXPECT_DOUBLE_EQ(rig.c.playheadSec, 36000);
}

TEST(LanesView, WheelZoomOverAMarkerAndDeletedHintedViewsDoNotCrash) {
    TimelineRig rig;
    ASSERT_TRUE(rig.exposed);
    loadMarkers(rig);
    std::vector<QString> hints;
    int restores = 0;
    rig.root.showHint = [&](const QString& hint) { hints.push_back(hint); };
    rig.root.restoreStatus = [&] { ++restores; };
    LaneView* breaks = rig.lane("break");
    const QPoint onMarker = breaks->mapTo(&rig.root, QPoint(362, breaks->height() / 2));
    rig.root.updateHint(onMarker);
    for (int i = 0; i < 20; ++i) {
        wheel(&rig.root, onMarker, {0, 120});
        rig.root.updateHint(onMarker);
    }
    EXPECT_GT(rig.c.zoomMult, 50);
    EXPECT_FALSE(hints.empty());
    // The markers are rebuilt at every layout; the hint follows the next move.
    rig.c.allMarkers.clear();
    rig.c.renderTimeline();
    rig.root.updateHint(onMarker + QPoint(1, 0));
    EXPECT_EQ(restores, 1);
}

// ---- Pixel probes ---------------------------------------------------------------------------

TEST(LanesPixels, PlayheadLineAndHead) {
    TimelineRig rig;
    ASSERT_TRUE(rig.exposed);
    rig.c.zoomMult = 2000.0 / 864;
    rig.c.renderTimeline();
    ASSERT_NEAR(rig.lanes->timelineWidth, 2000, 1e-9);
    rig.c.jumpTo(43200);
    rig.hbar()->setValue(600);
    QApplication::processEvents();
    const QImage image = rig.lanes->grab(QRect(990, 0, 20, 40)).toImage();
    const auto at = [&](int x, int y) { return image.pixelColor(x - 990, y); };
    const QColor tint = laneTint("hour");
    EXPECT_PRED2(nearColor, at(999, 20), kColorPlayhead); // the 2-point line: x 999 and 1000
    EXPECT_PRED2(nearColor, at(1000, 20), kColorPlayhead);
    EXPECT_PRED2(nearColor, at(998, 20), tint);
    EXPECT_PRED2(nearColor, at(1001, 20), tint);
    EXPECT_PRED2(nearColor, at(995, 0), kColorPlayhead); // the 12-point head at the top
    EXPECT_PRED2(nearColor, at(1004, 0), kColorPlayhead);
    EXPECT_PRED2(nearColor, at(1000, 6), kColorPlayhead);
    EXPECT_PRED2(nearColor, at(996, 6), tint);
    EXPECT_PRED2(nearColor, at(993, 0), tint);
}

TEST(LanesPixels, NoAudioShadingAroundTheLoadedFile) {
    TimelineRig rig;
    ASSERT_TRUE(rig.exposed);
    rig.c.zoomMult = 1000.0 / 864; // a track of 1000 points
    rig.c.renderTimeline();
    ASSERT_NEAR(rig.bar()->trackW(), 1000, 1e-9);
    // 06:00:00 for two hours: audio over x 250..333.33.
    rig.c.loadedFile = std::make_shared<DayAudio>("day.mp3", int64_t(7200) * 22050, 22050, 1);
    rig.c.loadedFileURL = "day.mp3";
    rig.c.loadedManifest = RecordingManifest{};
    rig.c.loadedManifest->startOffsetSec = 21600;
    const QImage image = rig.bar()->grab().toImage();
    const int mid = image.height() / 2;
    const QColor grey = theme_detail::white(0.62);
    for (int x : {0, 100, 249, 334, 400, 999}) {
        EXPECT_PRED2(nearColor, image.pixelColor(x, mid), grey) << x;
    }
    for (int x : {251, 290, 332}) {
        EXPECT_FALSE(near(image.pixelColor(x, mid), grey, 10)) << x;
    }
    EXPECT_FALSE(near(image.pixelColor(100, 0), grey, 10)); // the edge lines stay visible

    // While that file is being recorded, the audio ends where the recorder is.
    rig.c.recorder_ = RecorderSnapshot{true, true, QString("day.mp3"), 3 * 3600};
    const QImage live = rig.bar()->grab().toImage();
    EXPECT_FALSE(near(live.pixelColor(370, mid), grey, 10));
    EXPECT_PRED2(nearColor, live.pixelColor(380, mid), grey);
}

TEST(LanesPixels, WaveformFromZoomTwoOn) {
    TimelineRig rig(520);
    ASSERT_TRUE(rig.exposed);
    PeaksData peaks;
    peaks.bucketSec = 0.25;
    peaks.rms.assign(86400 * 4, 0.5f);
    peaks.maxRMS = 1.0f;
    rig.c.peaksData = peaks;
    rig.c.actionBarHeight = 100;
    rig.c.zoomMult = 4;
    rig.c.renderTimeline();
    const auto probe = [&](int y) {
        return rig.bar()
            ->grab(QRect(rig.hbar()->value() + 100, y, 1, 1))
            .toImage()
            .pixelColor(0, 0);
    };
    // Half height 0.5 x (50 - 2) = 24 around y 50: white at 0.55 over the gradient.
    const QColor inside = probe(50);
    const QColor outside = probe(20);
    EXPECT_GT(inside.lightness(), outside.lightness() + 60);
    rig.c.zoomMult = 1.5;
    rig.c.renderTimeline();
    EXPECT_LT(std::abs(probe(50).lightness() - probe(20).lightness()), 15);
}

TEST(LanesPixels, SelectionsAndPendingStart) {
    TimelineRig rig;
    ASSERT_TRUE(rig.exposed);
    rig.c.selections = {selection(39600, 36000)}; // reversed: drawn as 360..396
    rig.c.pendingStartSec = 60000;
    const QImage image = rig.bar()->grab().toImage();
    const QColor plain = image.pixelColor(300, 20);
    const QColor band = image.pixelColor(378, 20);
    EXPECT_GT(band.red(), plain.red() + 40); // gold over blue
    EXPECT_PRED2(nearColor, image.pixelColor(360, 20), image.pixelColor(395, 20));
    EXPECT_GT(image.pixelColor(600, 20).red(), 200); // the pending mark at x 599..600
}

TEST(LevelMeterPixels, ZonesLightFromTheBottom) {
    LevelMeterView meter;
    meter.resize(12, 200);
    meter.show();
    const QColor litMain = theme_detail::rgb(96, 137, 171);
    const QColor idleMain = theme_detail::rgb(76, 92, 107);
    const QColor litWarn = theme_detail::rgb(168, 144, 120);
    const QColor idleHot = theme_detail::rgb(107, 99, 128);
    const QColor litHot = theme_detail::rgb(152, 134, 197);
    const auto at = [&](int fromBottom) { return pixel(&meter, 6, 199 - fromBottom); };

    EXPECT_PRED2(nearColor, at(40), idleMain); // -160: nothing lit
    meter.setLevel(-30);
    EXPECT_PRED2(nearColor, at(40), litMain); // the lower half, within the main zone
    EXPECT_PRED2(nearColor, at(110), idleMain);
    meter.setLevel(-21);
    EXPECT_PRED2(nearColor, at(110), litMain);
    EXPECT_PRED2(nearColor, at(125), litWarn);
    EXPECT_PRED2(nearColor, at(135), theme_detail::rgb(110, 99, 89));
    meter.setLevel(-9);
    EXPECT_PRED2(nearColor, at(150), litHot);
    EXPECT_PRED2(nearColor, at(185), idleHot);
    meter.setLevel(0);
    EXPECT_PRED2(nearColor, at(185), litHot);
}

TEST(LanesView, MarkersNoLaneCanShowAreLeftOut) {
    TimelineRig rig;
    ASSERT_TRUE(rig.exposed);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    rig.c.allMarkers = {{"break", nan, "", 0},       {"break", inf, "", 0},
                        {"break", 36000, "", 1e300}, {"break", 36000, "", inf},
                        {"break", -1e12, "", 0},     {"mic", 43200, "", nan}};
    rig.c.zoomMult = 720;
    rig.c.renderTimeline();
    rig.hbar()->setValue(rig.hbar()->maximum() / 2);
    // The 1e300-second span and the far-away pin are kept; a marker with no finite place
    // is not; a length that is not a number makes a pin.
    EXPECT_EQ(rig.lane("break")->paintedMarkers().size(), 2u);
    EXPECT_EQ(rig.lane("mic")->paintedMarkers().at(0).shape, MarkerShape::pin);
    EXPECT_FALSE(rig.lanes->grab(QRect(rig.hbar()->value(), 0, 200, 200)).isNull());
}
