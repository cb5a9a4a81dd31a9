#pragma once

// The Audio Logging tab's frames worked out from its container's size alone. Frames are
// bottom-left (y up) in the container, except the zoom bar's and the transport's contents,
// which are x positions in their own bar. The two values the layout has to read back from
// the views it has just framed (what the lanes scroll view shows, and where the summary bar
// lands once the lanes view is laid out) come through LogsTabMeasures, so the whole pass is
// a function of sizes that tests run without a window.

#include <QRectF>
#include <QSizeF>
#include <functional>
#include <optional>
#include <vector>

struct LogsTabSizes {
    double width = 0; // the container's bounds
    double height = 0;
    int zoomPresetCount = 0;
    bool allShuttleButtons = true;  // all five shuttle buttons were found in the transport
    double transportClockWidth = 0; // the clock label's present width
    bool hasSelections = false;
    double zoomMult = 1;
    double actionBarHeight = 50;
};

struct LogsTabMeasures {
    // The visible area of the lanes scroll view once it has the given frame.
    std::function<QSizeF(const QRectF& lanesScrollFrame)> contentViewSize;
    // Lays the lanes view out (timeline width, visible height) and answers the summary
    // bar's top edge as a y of the container (bottom-left), scroll offset included.
    std::function<double(double timelineWidth, double visibleHeight)> summaryBarLine;
};

struct LogsTabFrames {
    QRectF dateList;
    QRectF filterBar;
    QRectF transport;
    QRectF zoomBar;
    double zoomLabelX = 0;
    std::vector<double> zoomPresetXs;
    QRectF lanesScroll;
    QRectF laneLabels;
    double laneLabelsHeight = 0; // what the caption column is relaid out with
    double timelineWidth = 0;    // what the lanes view is relaid out with..
    double lanesHeight = 0;      // ..and its height (the content view's, even when 0)
    double summaryBarLine = 0;   // the summary area's top edge
    QRectF meterL;
    QRectF meterR;
    QRectF resizeHandle;
    std::optional<std::vector<double>> shuttleXs; // none when a shuttle button is missing
    double transportClockX = 0;                   // only with the shuttle buttons
    double nowPlayingX = 0;
    double nowPlayingWidth = 0;
    double selectionInfoX = 0;
    QRectF exportButton;
    bool exportButtonHidden = true;
    QRectF emptyState;
};

LogsTabFrames layOutLogsTabFrames(const LogsTabSizes& sizes, const LogsTabMeasures& measures);

// The filter bar's contents across its width: each lane's swatch (its check box 18 points
// to the right), the voicetracks-only button and its counter (bottom-left frames in the bar).
// Where the bar is wide enough, the check boxes stand 20 points apart from x 16 on, the
// button's left side is 200 and the counter's 360 points left of the bar's right edge. In a
// narrower bar nothing overlaps: the gaps between check boxes close to 8 points first, then
// the button moves to the right of the last check box, as wide as is left (its title fitted
// to it); the counter takes what is left between the check boxes and the button, and has no
// room (an empty frame) when that is under 40 points.
struct FilterBarFrames {
    std::vector<double> swatchXs;
    QRectF modeButton;
    QRectF counter;
};
FilterBarFrames layOutFilterBarFrames(double barWidth, const std::vector<double>& checkboxWidths);

// The horizontal scroll offset that puts a second of the day in the middle of the visible
// lanes (x = second / 86400 · timelineWidth), held to 0..(contentWidth − visibleWidth).
double centredScrollOffset(double second, double timelineWidth, double contentWidth,
                           double visibleWidth);
