#include "timeline/LogsTabLayout.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A lanes area like the real one: the visible area is the scroll view less a horizontal
// scroller; six lanes share what the summary area (actionBar) and the 32-point time axis
// leave, at least 32 each; the summary bar's top is converted to the container.
struct LanesArea {
    double scroller = 0;
    int lanes = 6;
    double actionBar = 50;
    double forcedContentHeight = -1; // a viewport not sized yet
    QRectF scrollFrame;
    double relaidWidth = -1;
    double relaidHeight = -1;

    LogsTabMeasures measures() {
        LogsTabMeasures m;
        m.contentViewSize = [this](const QRectF& frame) {
            scrollFrame = frame;
            const double h =
                forcedContentHeight >= 0 ? forcedContentHeight : frame.height() - scroller;
            return QSizeF(frame.width(), h);
        };
        m.summaryBarLine = [this](double width, double height) {
            relaidWidth = width;
            relaidHeight = height;
            const double lane =
                std::max(32.0, lanes > 0 ? (height - actionBar - 32) / lanes : 32.0);
            return scrollFrame.y() + scrollFrame.height() - lane * lanes;
        };
        return m;
    }
};

LogsTabSizes sizes(double w, double h, int presets = 5) {
    LogsTabSizes s;
    s.width = w;
    s.height = h;
    s.zoomPresetCount = presets;
    s.transportClockWidth = 200;
    return s;
}

} // namespace

TEST(LogsTabLayout, WorkedExample1200By700) {
    LanesArea area;
    LogsTabSizes s = sizes(1200, 700);
    const LogsTabFrames f = layOutLogsTabFrames(s, area.measures());
    EXPECT_EQ(f.dateList, QRectF(0, 0, 280, 700));
    EXPECT_EQ(f.filterBar, QRectF(280, 654, 920, 46));
    EXPECT_EQ(f.transport, QRectF(280, 0, 920, 120));
    EXPECT_EQ(f.zoomBar, QRectF(280, 120, 920, 44));
    EXPECT_EQ(f.zoomLabelX, 228);
    EXPECT_EQ(f.zoomPresetXs, (std::vector<double>{296, 376, 456, 536, 616}));
    EXPECT_EQ(f.lanesScroll, QRectF(356, 164, 802, 490));
    EXPECT_EQ(f.laneLabels, QRectF(280, 164, 76, 490));
    EXPECT_EQ(f.laneLabelsHeight, 490);
    EXPECT_EQ(area.relaidWidth, 802);
    EXPECT_EQ(area.relaidHeight, 490);
    EXPECT_EQ(f.summaryBarLine, 246);
    EXPECT_EQ(f.meterL, QRectF(1164, 252, 12, 396));
    EXPECT_EQ(f.meterR, QRectF(1180, 252, 12, 396));
    EXPECT_EQ(f.resizeHandle, QRectF(280, 242, 920, 8));
    ASSERT_TRUE(f.shuttleXs);
    EXPECT_EQ(*f.shuttleXs, (std::vector<double>{338, 388, 438, 488, 538}));
    EXPECT_EQ(f.transportClockX, 360);
    EXPECT_EQ(f.nowPlayingX, 16);
    EXPECT_EQ(f.nowPlayingWidth, 564);
    EXPECT_EQ(f.selectionInfoX, 584);
    EXPECT_EQ(f.exportButton, QRectF(942, 178, 240, 38));
    EXPECT_TRUE(f.exportButtonHidden);
    EXPECT_EQ(f.emptyState, QRectF(437, 418, 640, 64));

    s.zoomMult = 4;
    s.hasSelections = true;
    const LogsTabFrames zoomed = layOutLogsTabFrames(s, area.measures());
    EXPECT_EQ(area.relaidWidth, 3208);
    EXPECT_EQ(zoomed.timelineWidth, 3208);
    EXPECT_FALSE(zoomed.exportButtonHidden);
}

TEST(LogsTabLayout, VisibleHeightDecidesTheCaptionColumn) {
    struct Case {
        const char* name;
        double scroller;
        double forcedContent;
        QRectF labels;
        double lanesHeight;
    };
    const Case cases[] = {
        {"scroller of 15", 15, -1, QRectF(280, 179, 76, 475), 475},
        // Nothing measured yet: captions and lanes take the raw lanes height alike.
        {"content height 0", 0, 0, QRectF(280, 164, 76, 490), 490},
    };
    for (const Case& c : cases) {
        LanesArea area;
        area.scroller = c.scroller;
        area.forcedContentHeight = c.forcedContent;
        const LogsTabFrames f = layOutLogsTabFrames(sizes(1200, 700), area.measures());
        EXPECT_EQ(f.laneLabels, c.labels) << c.name;
        EXPECT_EQ(f.laneLabelsHeight, c.labels.height()) << c.name;
        EXPECT_EQ(area.relaidHeight, c.lanesHeight) << c.name;
        EXPECT_EQ(f.lanesHeight, c.lanesHeight) << c.name;
    }
}

TEST(LogsTabLayout, SmallContainersKeepTheirMinimums) {
    {
        // 250 high: 40 of lanes, a 60-high scroll view; meters and notice band measured
        // against the raw lanes top 204.
        LanesArea area;
        const LogsTabFrames f = layOutLogsTabFrames(sizes(1200, 250), area.measures());
        EXPECT_EQ(f.lanesScroll, QRectF(356, 164, 802, 60));
        const double yc = f.summaryBarLine;
        EXPECT_EQ(f.meterL.height(), std::max(40.0, 204 - 6 - (yc + 6)));
        EXPECT_EQ(f.meterL.y(), yc + 6);
        const double band = std::max(0.0, 204 - 6 - (yc + 6));
        EXPECT_EQ(f.emptyState.y(), yc + 6 + (band - 64) / 2);
    }
    {
        LanesArea area;
        const LogsTabFrames f = layOutLogsTabFrames(sizes(400, 700), area.measures());
        EXPECT_EQ(f.lanesScroll.width(), 60);
        EXPECT_EQ(f.emptyState.width(), 240);
        EXPECT_EQ(f.emptyState.x(), 356 + (60 - 240) / 2.0);
    }
}

TEST(LogsTabLayout, ZoomGroupAndShuttleButtons) {
    LanesArea area;
    LogsTabSizes s = sizes(1200, 700, 0);
    s.allShuttleButtons = false;
    const LogsTabFrames f = layOutLogsTabFrames(s, area.measures());
    EXPECT_EQ(f.zoomLabelX, (920 - 68) / 2.0);
    EXPECT_TRUE(f.zoomPresetXs.empty());
    // A missing shuttle button leaves the buttons and the clock alone; the labels still move.
    EXPECT_FALSE(f.shuttleXs);
    EXPECT_EQ(f.nowPlayingWidth, 564);
    EXPECT_EQ(f.selectionInfoX, 584);
}

TEST(FilterBarLayout, NarrowBarsCloseTheGapsThenMoveTheButtonAndDropTheCounter) {
    // Check boxes as wide as the six titles are drawn here.
    const std::vector<double> widths = {71, 78, 110, 88, 57, 70};
    struct Case {
        double barWidth;
        double firstGap; // between the first two check boxes
        QRectF button;
        QRectF counter;
    };
    const Case cases[] = {
        // Room for all at their places.
        {1200, 20, QRectF(1000, 9, 180, 28), QRectF(840, 14, 150, 18)},
        // The counter gives way to the check boxes.
        {1000, 20, QRectF(800, 9, 180, 28), QRectF(710, 14, 80, 18)},
        // The gaps close so the button keeps its place; no room for the counter.
        {900, 18, QRectF(700, 9, 180, 28), QRectF(690, 14, 0, 18)},
        // The smallest window: gaps at their narrowest, the button after the last box.
        {820, 8, QRectF(650, 9, 150, 28), QRectF(640, 14, 0, 18)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.barWidth);
        const FilterBarFrames f = layOutFilterBarFrames(c.barWidth, widths);
        ASSERT_EQ(f.swatchXs.size(), widths.size());
        EXPECT_EQ(f.swatchXs[0], 16);
        EXPECT_EQ(f.swatchXs[1], 16 + 18 + widths[0] + c.firstGap);
        EXPECT_EQ(f.modeButton, c.button);
        EXPECT_EQ(f.counter, c.counter);
        const double boxesEnd = f.swatchXs.back() + 18 + widths.back();
        EXPECT_LT(boxesEnd, f.modeButton.left());
        EXPECT_LE(f.modeButton.right(), c.barWidth);
        if (!f.counter.isEmpty()) {
            EXPECT_LT(boxesEnd, f.counter.left());
            EXPECT_LT(f.counter.right(), f.modeButton.left());
        }
    }
}
