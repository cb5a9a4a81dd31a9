// The lanes area as plain arithmetic: lane and caption frames, the time axis's ticks and
// labels, marker shapes and readouts, the summary bar's shading, waveform and hit tests, the
// zoom step and its axis lock, the level meter's scale and the selection readouts.
#include "archive/Constants.h"
#include "archive/Theme.h"
#include "support/QtPrinters.h"
#include "timeline/LaneKeys.h"
#include "timeline/LevelMeterView.h"
#include "timeline/MarkerGeometry.h"
#include "timeline/SelectionReadout.h"
#include "timeline/SummaryBarView.h"
#include "timeline/TimeAxisView.h"
#include "timeline/TimelineLayout.h"

#include <gtest/gtest.h>

namespace {

// A std::set orders the keys by string comparison, not by lane order. The layouts below return
// lanes in laneOrder() whatever order the set has.
const std::set<QString> kAllLanes = {"hour", "break", "vt", "mic", "eas", "custom"};

// Sets only the two ends and leaves every other Selection field at its default. Reversed ends are
// allowed and are used below.
Selection span(double startSec, double endSec) {
    Selection s;
    s.startSec = startSec;
    s.endSec = endSec;
    return s;
}

} // namespace

// ---- Lanes and captions ----------------------------------------------------------------

TEST(LanesLayout, LanesShareWhatTheSummaryBarAndAxisLeave) {
    // Each case gives the visible lanes, the total height, the expected height of every lane, the
    // expected height of the whole view and the expected order of keys.
    struct Case {
        std::set<QString> visible;
        double totalH;
        double laneH;
        double viewH;
        std::vector<const char*> order;
    };
    // The summary bar (50) and the axis (32) take 82 points, and the lanes share the rest: (500 −
    // 82) / 6 ≈ 69.67 each. At a total of 200, lanes stay 32 high and the view grows to 6 × 32 +
    // 82 = 274. With no lanes, the view is 82 high.
    const Case cases[] = {
        {kAllLanes,
         500,
         (500.0 - 50 - 32) / 6,
         500,
         {"hour", "break", "vt", "mic", "eas", "custom"}},
        {kAllLanes, 200, 32, 6 * 32 + 50 + 32, {"hour", "break", "vt", "mic", "eas", "custom"}},
        {{"vt", "hour"}, 500, (500.0 - 82) / 2, 500, {"hour", "vt"}},
        {{"custom", "mic", "break"}, 400, (400.0 - 82) / 3, 400, {"break", "mic", "custom"}},
        {{}, 500, 32, 82, {}},
    };
    for (const Case& c : cases) {
        // The arguments are the visible keys, a width of 2000, the total height, a right inset of
        // 0 and a summary bar 50 high.
        const LanesLayout layout = layOutLanes(c.visible, 2000, c.totalH, 0, 50);
        ASSERT_EQ(layout.lanes.size(), c.order.size()) << c.totalH;
        double y = 0;
        for (size_t i = 0; i < c.order.size(); ++i) {
            EXPECT_EQ(layout.lanes[i].key, c.order[i]);
            EXPECT_DOUBLE_EQ(layout.lanes[i].frame.y(), y);
            EXPECT_DOUBLE_EQ(layout.lanes[i].frame.height(), c.laneH);
            EXPECT_DOUBLE_EQ(layout.lanes[i].frame.width(), 2000);
            y += c.laneH;
        }
        EXPECT_DOUBLE_EQ(layout.summaryBar.y(), y);
        EXPECT_EQ(layout.timeAxis, QRectF(0, y + 50, 2000, 32));
        // Near rather than exact, since the lane height is a quotient added up lane by lane.
        EXPECT_NEAR(layout.height, c.viewH, 1e-9);
    }
}

// An inset of 40 narrows the timeline and axis to 960, while the summary bar keeps the full 1000
// and its 80 height. An inset wider than the view clamps the timeline width to 0 instead of going
// negative.
TEST(LanesLayout, RightInsetNarrowsTheTimelineButNotTheSummaryBar) {
    const LanesLayout layout = layOutLanes(kAllLanes, 1000, 500, 40, 80);
    EXPECT_DOUBLE_EQ(layout.timelineWidth, 960);
    EXPECT_DOUBLE_EQ(layout.summaryBar.width(), 1000);
    EXPECT_DOUBLE_EQ(layout.summaryBar.height(), 80);
    EXPECT_DOUBLE_EQ(layout.timeAxis.width(), 960);
    EXPECT_DOUBLE_EQ(layOutLanes(kAllLanes, 10, 500, 40, 80).timelineWidth, 0);
}

// Labels sit 8 in from the left and are at most 30 high, centred in their lane: (32 − 30) / 2 = 1
// and (100 − 30) / 2 = 35. A 76 column gives 60-wide labels, and a 10 column gives 0. The first
// case's total of 274 is the height at which lanes bottom out at 32.
TEST(LaneCaptions, CentredInStripsLevelWithTheirLanes) {
    struct Case {
        std::set<QString> visible;
        double totalH;
        double columnW;
        double laneH;
        double labelOffset;
        double labelW;
    };
    const Case cases[] = {
        {kAllLanes, 274, 76, 32, 1, 60},                   // 32-high lanes
        {{"hour"}, 182, 76, 100, 35, 60},                  // one 100-high lane
        {{"hour", "vt"}, 500, 10, (500.0 - 82) / 2, 0, 0}, // a column under 16 wide
    };
    for (const Case& c : cases) {
        const auto captions = layOutCaptions(c.visible, c.columnW, c.totalH, 50);
        // Captions are checked against the lane layout for the same keys and height, so each
        // caption's backing must match its lane's y and height.
        const LanesLayout lanes = layOutLanes(c.visible, 2000, c.totalH, 0, 50);
        ASSERT_EQ(captions.size(), lanes.lanes.size());
        for (size_t i = 0; i < captions.size(); ++i) {
            EXPECT_EQ(captions[i].key, lanes.lanes[i].key);
            EXPECT_DOUBLE_EQ(captions[i].backing.y(), lanes.lanes[i].frame.y());
            EXPECT_DOUBLE_EQ(captions[i].backing.height(), c.laneH);
            EXPECT_DOUBLE_EQ(captions[i].label.x(), 8);
            EXPECT_DOUBLE_EQ(captions[i].label.height(), std::min(30.0, c.laneH));
            EXPECT_DOUBLE_EQ(captions[i].label.width(), c.labelW);
            if (c.labelOffset > 0) {
                EXPECT_DOUBLE_EQ(captions[i].label.y() - captions[i].backing.y(), c.labelOffset);
            }
        }
    }
}

// Unknown keys fall back: the name is the key in capitals, the hint is generic and the tint is
// white.
TEST(LaneCaptions, KeysTintsNamesAndHints) {
    EXPECT_EQ(laneOrder(), (std::vector<QString>{"hour", "break", "vt", "mic", "eas", "custom"}));
    EXPECT_EQ(laneDisplayName("vt"), "VOICE\nTRACKS");
    EXPECT_EQ(laneDisplayName("mic"), "LIVE\nMIC");
    EXPECT_EQ(laneDisplayName("custom"), "NOTES");
    EXPECT_EQ(laneDisplayName("other"), "OTHER");
    EXPECT_EQ(laneHint("break"),
              QString::fromUtf8("Breaks lane \u2014 commercial breaks and stopsets."));
    EXPECT_EQ(laneHint("other"), "Marker lane.");
    EXPECT_EQ(laneTint("eas"), kColorLaneTintEAS);
    EXPECT_EQ(laneTint("other"), QColor(Qt::white));
}

// Six lanes of about 69.67 points, rounded one at a time, must still touch with no gap or overlap,
// and add up to 418 = 500 − 82.
TEST(PixelRect, StackedFramesStayEdgeToEdge) {
    const double h = (500.0 - 82) / 6; // 69.67
    int bottom = 0;
    for (int i = 0; i < 6; ++i) {
        const QRect r = pixelRect(QRectF(0, i * h, 100, h));
        EXPECT_EQ(r.top(), bottom);
        bottom = r.top() + r.height();
    }
    EXPECT_EQ(bottom, 418);
}

// Second 43200 is halfway across a 2000 track. The line sits at 999, and the widget runs from 5
// points left of it, 12 wide. At 999.5 it grows to 13 so it covers both pixel columns the line
// touches.
TEST(Playhead, LineAndWidgetAroundTheSecond) {
    EXPECT_DOUBLE_EQ(playheadLineX(43200, 2000), 999);
    EXPECT_EQ(playheadWidgetRect(999, 300), QRect(994, 0, 12, 300));
    EXPECT_EQ(playheadWidgetRect(999.5, 300), QRect(994, 0, 13, 300)); // covers both columns
}

// ---- Time axis ---------------------------------------------------------------------------

TEST(TimeAxis, StepAndFontByZoom) {
    struct Case {
        double zoom;
        double step;
        double font;
    };
    const Case cases[] = {{1, 3600, 12},    {1.49, 3600, 12.489}, {1.5, 1800, 12.497},
                          {4, 1800, 13.7},  {6, 600, 14.197},     {24, 600, 15.897},
                          {48, 60, 16.747}, {144, 60, 17},        {287.9, 60, 17},
                          {288, 10, 17},    {720, 10, 17}};
    for (const Case& c : cases) {
        EXPECT_EQ(timeAxisStep(c.zoom), c.step) << c.zoom;
        EXPECT_NEAR(timeAxisFontSize(c.zoom), c.font, 0.001) << c.zoom;
    }
}

TEST(TimeAxis, TicksAndWhichLabelsFit) {
    // Hourly ticks over 864 points: 25 ticks 36 apart, the last on the right edge unlabelled.
    const auto hourly = timeAxisTicks(3600, 864, 28);
    ASSERT_EQ(hourly.size(), 25u);
    EXPECT_DOUBLE_EQ(hourly.back().x, 864);
    EXPECT_FALSE(hourly.back().labelled);
    EXPECT_TRUE(hourly[0].labelled);
    EXPECT_TRUE(hourly[1].labelled);  // starts at 41, exactly 8 after the first label's end
    EXPECT_TRUE(hourly[23].labelled); // ends at 861, 3 before the edge
    EXPECT_FALSE(timeAxisTicks(3600, 864, 28.5)[1].labelled);
    // A label that would end less than 2 points before the right edge is left out; its tick
    // is still drawn.
    EXPECT_TRUE(timeAxisTicks(3600, 100, 93)[0].labelled);
    EXPECT_FALSE(timeAxisTicks(3600, 100, 93.5)[0].labelled);
    EXPECT_EQ(timeAxisTicks(3600, 100, 93.5).size(), 25u);

    // Ticks 33 apart and labels 36 wide: a label on every second tick.
    const auto crowded = timeAxisTicks(3600, 33 * 24, 36);
    // Tick i's label ends at 33i + 41. Tick i+1's label would start at 33i + 38 and overlap it,
    // while tick i+2's starts at 33i + 71, past the 8-point gap. The last two ticks are skipped
    // because of the edge rules.
    for (size_t i = 0; i + 2 < crowded.size(); ++i) {
        EXPECT_EQ(crowded[i].labelled, i % 2 == 0) << i;
    }
    // The 10-second step: 8641 ticks.
    EXPECT_EQ(timeAxisTicks(10, 864 * 720, 70).size(), 8641u);
}

// ---- Markers -------------------------------------------------------------------------------

TEST(MarkerShapes, FramesInTheLane) {
    // The Marker values are type, second, text and a length in seconds.
    struct Case {
        Marker marker;
        double laneH;
        MarkerShape shape;
        QRectF frame;
    };
    // Second 43200 lands at x 1000 on a 2000 track. A 120 s span is only 2.8 points, so it widens
    // to 8, while 3600 s gives 2000 / 24. Pins are 8 wide and centred on the second, and end
    // arrows finish at it. In a 6-high lane the hour tick shrinks to 2 high. In a 40-high lane the
    // pin is centred: (40 − 24) / 2 = 8. The type decides the shape even when a length is given.
    const Case cases[] = {
        {{"break", 43200, "", 120}, 32, MarkerShape::span, QRectF(1000, 5, 8, 22)},
        {{"break", 43200, "", 0}, 32, MarkerShape::pin, QRectF(996, 4, 8, 24)},
        {{"break", 43200, "", 3600}, 32, MarkerShape::span, QRectF(1000, 5, 2000.0 / 24, 22)},
        {{"mic", 100, "", 30}, 32, MarkerShape::span, QRectF(100.0 / 43.2, 5, 8, 22)},
        {{"mic_start", 43200, "", 30}, 32, MarkerShape::startArrow, QRectF(1000, 5, 10, 22)},
        {{"vt_end", 43200, "", 0}, 32, MarkerShape::endArrow, QRectF(990, 5, 10, 22)},
        {{"hour", 43200, "", 0}, 32, MarkerShape::hourTick, QRectF(999, 4, 2, 24)},
        {{"hour", 43200, "", 0}, 6, MarkerShape::hourTick, QRectF(999, 4, 2, 2)},
        {{"vt-pre", 43200, "", 20}, 40, MarkerShape::pin, QRectF(996, 8, 8, 24)},
        {{"eas", 43200, "", 20}, 32, MarkerShape::pin, QRectF(996, 4, 8, 24)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(markerShape(c.marker), c.shape) << c.marker.type;
        const QRectF frame = markerFrame(c.marker, 2000, c.laneH);
        EXPECT_NEAR(frame.x(), c.frame.x(), 1e-9) << c.marker.type;
        EXPECT_NEAR(frame.y(), c.frame.y(), 1e-9) << c.marker.type;
        EXPECT_NEAR(frame.width(), c.frame.width(), 1e-9) << c.marker.type;
        EXPECT_NEAR(frame.height(), c.frame.height(), 1e-9) << c.marker.type;
    }
}

// Lanes go by prefix, but only before a separator: "vt_start" and "vt-post" go to vt, while "vtx"
// and "microphone" fall to the custom lane as notes. "silence_start" stays in the custom lane with
// its own colour and word.
TEST(MarkerShapes, LaneColourWordAndReadout) {
    struct Case {
        const char* type;
        const char* lane;
        QColor color;
        const char* word;
    };
    const Case cases[] = {
        {"hour", "hour", kColorMarkerHour, "Hour"},
        {"break", "break", kColorMarkerBreak, "Break"},
        {"vt_start", "vt", kColorMarkerVT, "Voicetrack"},
        {"vt-post", "vt", kColorMarkerVT, "Voicetrack"},
        {"vtx", "vt", kColorMarkerCustom, "Note"},
        {"mic_end", "mic", kColorMarkerMic, "Live mic"},
        {"microphone", "mic", kColorMarkerCustom, "Note"},
        {"eas", "eas", kColorMarkerEAS, "EAS"},
        {"silence_start", "custom", kColorMarkerSilence, "Silence"},
        {"custom", "custom", kColorMarkerCustom, "Note"},
        {"", "custom", kColorMarkerCustom, "Note"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(laneFor(c.type), c.lane) << c.type;
        EXPECT_EQ(markerColor(c.type), c.color) << c.type;
        EXPECT_EQ(markerWord(c.type), c.word) << c.type;
    }
    // The readout is HH:MM:SS, two spaces and the word. A non-empty text follows after a colon and
    // two spaces, and an empty one drops the colon too.
    EXPECT_EQ(markerReadout({"vt_start", 3725, "Intro", 0}), "01:02:05  Voicetrack:  Intro");
    EXPECT_EQ(markerReadout({"hour", 7200, "", 0}), "02:00:00  Hour");
}

// ---- Summary bar -----------------------------------------------------------------------

TEST(SummaryBar, EdgeAndBodyHits) {
    // A track of 864 points: 100 s per point. 10:00-10:30 and 10:30-11:00.
    const std::vector<Selection> two = {span(36000, 37800), span(37800, 39600)};
    struct Case {
        std::vector<Selection> selections;
        double x;
        std::optional<EdgeHit> edge;
        std::optional<int> body;
    };
    // An edge hits within 5 points: 365 is still the start edge at 360, and 370 is not. The body
    // hit is checked on its own, so 365 reports both. On reversed ends the start edge is wherever
    // startSec lands (396). In the 8-wide selection, 364 is 4 from both edges and the start wins.
    const Case cases[] = {
        {two, 378, EdgeHit{0, SelectionEdge::end}, std::nullopt}, // list order decides
        {two, 360, EdgeHit{0, SelectionEdge::start}, std::nullopt},
        {two, 365, EdgeHit{0, SelectionEdge::start}, 0}, // edge before body
        {two, 370, std::nullopt, 0},
        {two, 388, std::nullopt, 1},
        {two, 401.5, std::nullopt, std::nullopt},
        {{span(39600, 36000)}, 360, EdgeHit{0, SelectionEdge::end}, std::nullopt}, // reversed
        {{span(39600, 36000)}, 396, EdgeHit{0, SelectionEdge::start}, std::nullopt},
        {{span(36000, 36800)}, 364, EdgeHit{0, SelectionEdge::start}, std::nullopt}, // 8 wide
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hitSelectionEdge(c.selections, 864, c.x), c.edge) << c.x;
        EXPECT_EQ(hitSelectionBody(c.selections, 864, c.x), c.body) << c.x;
    }
    // There is one rect per edge, 10 wide and centred, as tall as asked: the first one's end at
    // 378 gives 373 to 383.
    EXPECT_EQ(selectionCursorRects(two, 864, 50).size(), 4u);
    EXPECT_EQ(selectionCursorRects(two, 864, 50)[1], QRectF(373, 0, 10, 50));
    EXPECT_TRUE(selectionCursorRects({}, 864, 50).empty());
}

// The pointer is clamped to the day's 0 to 86400, and a zero-width track gives 0 instead of
// dividing by zero.
TEST(SummaryBar, SecondsUnderThePointer) {
    EXPECT_DOUBLE_EQ(secondAtX(-10, 864), 0);
    EXPECT_DOUBLE_EQ(secondAtX(900, 864), 86400);
    EXPECT_DOUBLE_EQ(secondAtX(432, 864), 43200);
    EXPECT_DOUBLE_EQ(secondAtX(10, 0), 0);
}

TEST(SummaryBar, AudioExtentOnTheTrack) {
    struct Case {
        double offset;
        double length;
        double startX;
        double endX;
    };
    // A 1000 track gives 86.4 s per point: 21600 maps to 250 and 28800 to 333.3. An offset of
    // 86400 puts both ends at the right edge. A start before 0 is clipped, leaving 0 to 600 s,
    // which is 1000 / 144.
    const Case cases[] = {
        {21600, 7200, 250, 1000.0 / 3},
        {0, 86400, 0, 1000},
        {86400, 600, 1000, 1000}, // the whole bar is grey
        {-600, 1200, 0, 1000.0 / 144},
    };
    for (const Case& c : cases) {
        const AudioExtent extent = audioExtentOnTrack(c.offset, c.length, 1000);
        EXPECT_NEAR(extent.startX, c.startX, 1e-9);
        EXPECT_NEAR(extent.endX, c.endX, 1e-9);
    }
}

TEST(SummaryBar, WaveformFadeAndColumns) {
    // No value below 2. The alpha then rises linearly from 0 at 2 to 0.55 at 4 and holds there.
    EXPECT_FALSE(waveformAlpha(1.0));
    EXPECT_FALSE(waveformAlpha(1.99));
    EXPECT_DOUBLE_EQ(*waveformAlpha(2.0), 0);
    EXPECT_DOUBLE_EQ(*waveformAlpha(3.0), 0.275);
    EXPECT_DOUBLE_EQ(*waveformAlpha(4.0), 0.55);
    EXPECT_DOUBLE_EQ(*waveformAlpha(720), 0.55);

    // 100 s per column; buckets of 50 s from 06:00 for an hour: columns 216..251.
    PeaksData peaks;
    peaks.bucketSec = 50;
    peaks.rms.assign(72, 0.5f);
    peaks.rms[0] = 0.01f; // with its neighbour: mean 0.255 -> 5.1 points
    peaks.maxRMS = 0.5f;
    // Offset 21600 on an 864 track starts at column 216. The 72 buckets of 50 s cover 3600 s,
    // which is 36 columns of two buckets each. A full column (0.5) scales by maxRMS to the full
    // half-height of 20.
    const auto columns = waveformColumns(peaks, 21600, 86400, 864, 0, 864, 20);
    ASSERT_EQ(columns.size(), 36u);
    EXPECT_EQ(columns.front().x, 216);
    EXPECT_NEAR(columns.front().halfHeight, 0.255 / 0.5 * 20, 1e-5);
    EXPECT_EQ(columns.back().x, 251);
    EXPECT_DOUBLE_EQ(columns.back().halfHeight, 20);
    // Only the columns asked for, and a maxRMS of 0 scales by 1.
    peaks.maxRMS = 0;
    // Only the columns in 240.5 to 242.2 come back: 240, 241 and 242. With maxRMS 0 the raw 0.5
    // times 20 gives 10.
    const auto part = waveformColumns(peaks, 21600, 86400, 864, 240.5, 242.2, 20);
    ASSERT_EQ(part.size(), 3u);
    EXPECT_EQ(part[0].x, 240);
    EXPECT_DOUBLE_EQ(part[0].halfHeight, 10);
    // Bars of half a point or less are left out.
    peaks.rms.assign(72, 0.02f);
    // 0.02 × 20 = 0.4 is under half a point, so every bar is dropped. A zero-width track yields
    // none either.
    EXPECT_TRUE(waveformColumns(peaks, 21600, 86400, 864, 0, 864, 20).empty());
    EXPECT_TRUE(waveformColumns(peaks, 21600, 86400, 0, 0, 864, 20).empty());
}

// ---- Zoom --------------------------------------------------------------------------------

TEST(Zoom, StepsClampsAndPresets) {
    // Each 40 units of delta multiply zoom by e^0.2, and the result is clamped to 1 to 720. A step
    // counts only when the clamp leaves the zoom changed. A preset matches within 0.005. A zoom
    // below 1 sizes the timeline as 1.
    EXPECT_NEAR(zoomAfterScroll(1, 40), std::exp(0.2), 1e-12); // one wheel notch
    EXPECT_DOUBLE_EQ(zoomAfterScroll(1, -40), 1);
    EXPECT_DOUBLE_EQ(zoomAfterScroll(700, 400), 720);
    EXPECT_FALSE(zoomStepCounts(1, zoomAfterScroll(1, -40)));
    EXPECT_FALSE(zoomStepCounts(720, zoomAfterScroll(720, 40)));
    EXPECT_TRUE(zoomStepCounts(1, zoomAfterScroll(1, 1)));
    EXPECT_EQ(matchedZoomPreset(24.005), 24);
    EXPECT_EQ(matchedZoomPreset(30), std::nullopt);
    EXPECT_EQ(matchedZoomPreset(719.995), 720);
    EXPECT_DOUBLE_EQ(timelineWidthFor(800, 4), 3200);
    EXPECT_DOUBLE_EQ(timelineWidthFor(800, 0.5), 800);
}

TEST(Zoom, AnchoredScrollKeepsTheSecondUnderThePointer) {
    // Second 43200 under a pointer 300 points into an 800-point view, timeline 8000 wide.
    EXPECT_DOUBLE_EQ(anchoredScrollOffset(43200, 8000, 300, 8000, 800), 3700);
    EXPECT_DOUBLE_EQ(anchoredScrollOffset(1000, 8000, 300, 8000, 800), 0);     // left end
    EXPECT_DOUBLE_EQ(anchoredScrollOffset(86000, 8000, 100, 8000, 800), 7200); // right end
}

TEST(Zoom, AxisLockHoldsForOneGesture) {
    ScrollAxisLock lock;
    using P = ScrollPhase;
    struct Step {
        P phase;
        double dx;
        double dy;
        ScrollMode mode;
    };
    // With no phases the larger of dx and dy decides each event, and a tie zooms. A begin locks
    // its mode until the end's finish releases it. The last begin locks pan, so even a purely
    // vertical update pans.
    const Step steps[] = {
        {P::none, 0, 0, ScrollMode::zoom},   // a tie zooms
        {P::none, 5, 1, ScrollMode::pan},    // a wheel without phases decides each event
        {P::begin, 1, 3, ScrollMode::zoom},  // a mostly vertical start...
        {P::update, 9, 1, ScrollMode::zoom}, // ...keeps zooming when it turns sideways
        {P::momentum, 9, 0, ScrollMode::zoom}, {P::end, 9, 0, ScrollMode::zoom},
        {P::update, 9, 1, ScrollMode::pan}, // lock gone after the end
        {P::begin, 9, 1, ScrollMode::pan},     {P::update, 0, 9, ScrollMode::pan},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(lock.modeFor(step.phase, step.dx, step.dy), step.mode);
        lock.finish(step.phase);
    }
    EXPECT_EQ(lock.locked(), ScrollMode::pan);
}

// ---- Level meter and readouts ------------------------------------------------------------

TEST(LevelMeter, FractionClampsAndTheRedrawRule) {
    struct Case {
        float level;
        double fraction;
    };
    // Levels map linearly from −60 dB (0) to 0 dB (1), so −30 gives 0.5 and −24 gives 0.6, and
    // values outside that range clamp.
    const Case cases[] = {{-160, 0},   {-60, 0},   {-61, 0}, {-30, 0.5}, {-24, 0.6},
                          {-21, 0.65}, {-9, 0.85}, {0, 1},   {3, 1}};
    for (const Case& c : cases) {
        EXPECT_NEAR(meterFraction(c.level), c.fraction, 1e-6) << c.level;
    }
    // Moves of 0.04 and 0.05 dB need no redraw, while 0.14 dB and a jump from −160 to −60 do.
    EXPECT_FALSE(meterLevelNeedsRedraw(-30.00f, -30.04f));
    EXPECT_FALSE(meterLevelNeedsRedraw(-30.0f, -30.05f));
    EXPECT_TRUE(meterLevelNeedsRedraw(-30.04f, -29.9f));
    EXPECT_TRUE(meterLevelNeedsRedraw(-160, -60));
}

TEST(SelectionTexts, ReadoutAndExportTitle) {
    // A reversed span is shown in order, 35940 to 36000. Totals add lengths without merging
    // overlap: 90 + 30 = 120 s. A pending start replaces the list and drops its fraction: 3661.9
    // becomes 01:01:01.
    EXPECT_EQ(selectionReadout({}, std::nullopt), QString::fromUtf8("Selections: \u2014"));
    EXPECT_EQ(selectionReadout({span(36000, 35940)}, std::nullopt),
              QString::fromUtf8("1 selection: 09:59:00 \u2013 10:00:00 (00:01:00)"));
    EXPECT_EQ(selectionReadout({span(0, 90), span(60, 90)}, std::nullopt),
              "2 selections, total 00:02:00");
    EXPECT_EQ(selectionReadout({span(0, 90)}, 3661.9),
              QString::fromUtf8("Pending: 01:01:01 \u2014 press ] to end"));
    EXPECT_EQ(exportSelectionsTitle(1), "Export selection to file");
    EXPECT_EQ(exportSelectionsTitle(2), "Export 2 selections to file");
}
