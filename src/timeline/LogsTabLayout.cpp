/*
 * Computes every frame of the tab in bottom-left coordinates from LogsTabSizes, calling back twice
 * through LogsTabMeasures. contentViewSize runs only after the lanes scroll frame is set, and
 * summaryBarLine only after the timeline width and lane height are known, so these steps must stay
 * in this order. Beside the full-height date list, the right side stacks the transport, the zoom
 * bar, the lanes and the filter bar from the bottom up. The meters, the resize handle and the
 * empty-state notice are placed against the summary bar line that comes back. The filter bar and
 * the centred scroll offset are separate functions.
 */
#include "timeline/LogsTabLayout.h"

#include "archive/Constants.h"

#include <algorithm>

namespace {

// Fixed sizes of the layout (points).
constexpr double kZoomCaptionSlot = 68; // caption slot and its gap before the presets
constexpr double kZoomPresetWidth = 76;
constexpr double kZoomPresetPitch = 80;
constexpr double kShuttleGroupWidth = 244;
constexpr double kShuttlePitch = 50;
constexpr double kMeterInset = 6;
constexpr double kMeterWidth = 12;
constexpr double kMeterGap = 4;
constexpr double kMinMeterHeight = 40;
constexpr double kMinLanesSize = 60;
constexpr double kNowPlayingX = 16;
constexpr double kNowPlayingRightSpace = 340;
constexpr double kSelectionInfoWidth = 320;
constexpr double kExportButtonRightInset = 18;
constexpr double kExportButtonRaise = 14;
constexpr double kNoticeHeight = 64;
constexpr double kNoticeMinWidth = 240;
constexpr double kNoticeMaxWidth = 640;
constexpr double kNoticeSideSpace = 80;
// The filter bar.
constexpr double kFilterStartX = 16;
constexpr double kSwatchSlot = 18; // the swatch and its gap before the check box
constexpr double kCheckboxGap = 20;
constexpr double kNarrowestCheckboxGap = 8;
constexpr double kFilterItemGap = 12; // between the last check box and what follows it
constexpr double kModeButtonLeftFromRight = 200;
constexpr double kModeButtonWidth = 180;
constexpr double kModeButtonRightInset = 20;
constexpr double kCounterLeftFromRight = 360;
constexpr double kCounterButtonGap = 10;
constexpr double kSmallestCounterWidth = 40;

} // namespace

LogsTabFrames layOutLogsTabFrames(const LogsTabSizes& sizes, const LogsTabMeasures& measures) {
    LogsTabFrames f;
    const double W = sizes.width;
    const double H = sizes.height;
    const double rightW = W - kDateListWidth;
    // This is the height left for the lanes after the filter bar, transport and zoom bar. A short
    // container can make it negative; lanesScroll clamps its own height to 60.
    const double rawLanes = H - kFilterBarHeight - kTransportHeight - kZoomBarHeight;
    const double lanesBottom = kTransportHeight + kZoomBarHeight;
    const double lanesTop = lanesBottom + rawLanes;

    f.dateList = QRectF(0, 0, kDateListWidth, H);
    f.filterBar = QRectF(kDateListWidth, H - kFilterBarHeight, rightW, kFilterBarHeight);
    f.transport = QRectF(kDateListWidth, 0, rightW, kTransportHeight);
    f.zoomBar = QRectF(kDateListWidth, kTransportHeight, rightW, kZoomBarHeight);

    const int n = std::max(0, sizes.zoomPresetCount);
    // The width is the caption slot plus n presets plus n−1 gaps of 4 points. With n = 3 that is
    // 68 + 228 + 8 = 304, so an 800-wide bar puts the caption at 248 and the presets at 316, 396
    // and 476.
    const double groupWidth = kZoomCaptionSlot + kZoomPresetWidth * n +
                              (kZoomPresetPitch - kZoomPresetWidth) * std::max(0, n - 1);
    f.zoomLabelX = (f.zoomBar.width() - groupWidth) / 2;
    for (int i = 0; i < n; ++i) {
        f.zoomPresetXs.push_back(f.zoomLabelX + kZoomCaptionSlot + kZoomPresetPitch * i);
    }

    // The scroll frame starts right of the caption column and above the zoom bar. It leaves the
    // meters' width plus 12 points at the right and is never smaller than 60 either way.
    f.lanesScroll = QRectF(
        kDateListWidth + kLaneLabelsColumnWidth, lanesBottom,
        std::max(kMinLanesSize, W - kDateListWidth - kLaneLabelsColumnWidth - (kVUMeterWidth + 12)),
        std::max(kMinLanesSize, rawLanes));

    const QSizeF content = measures.contentViewSize(f.lanesScroll);
    double visible = content.height();
    // A visible height of zero or less falls back to the frame's own height.
    if (visible <= 0) {
        visible = std::max(kMinLanesSize, rawLanes);
    }
    // While no more than rawLanes points show, this y keeps the caption column's top edge on
    // lanesTop, level with the lanes.
    f.laneLabels = QRectF(kDateListWidth, lanesBottom + std::max(0.0, rawLanes - visible),
                          kLaneLabelsColumnWidth, visible);
    f.laneLabelsHeight = visible;

    // A zoom multiplier below 1 never makes the timeline narrower than the visible area: 600 at
    // 0.5 stays 600, and 600 at 4 becomes 2400.
    f.timelineWidth = std::max(content.width(), content.width() * sizes.zoomMult);
    f.lanesHeight = content.height();
    // When nothing is visible the lanes get the captions' height, so the two stay aligned.
    if (f.lanesHeight <= 0) {
        f.lanesHeight = visible;
    }
    // Called only after timelineWidth and lanesHeight are set, because it lays out the lanes view
    // with them.
    f.summaryBarLine = measures.summaryBarLine(f.timelineWidth, f.lanesHeight);
    const double yc = f.summaryBarLine;

    const double meterX = W - kVUMeterWidth - kMeterInset;
    // The meters run from 6 points above the summary bar line to 6 points below the lanes' top,
    // and are at least 40 high. With the line at 100 and lanesTop at 400, that gives 288.
    const double meterH = std::max(kMinMeterHeight, lanesTop - kMeterInset - (yc + kMeterInset));
    f.meterL = QRectF(meterX, yc + kMeterInset, kMeterWidth, meterH);
    f.meterR = QRectF(meterX + kMeterWidth + kMeterGap, yc + kMeterInset, kMeterWidth, meterH);
    f.resizeHandle = QRectF(kDateListWidth, yc - kActionBarHandleH / 2, rightW, kActionBarHandleH);

    const double T = f.transport.width();
    // Without all five buttons, shuttleXs stays empty and transportClockX stays 0.
    if (sizes.allShuttleButtons) {
        // Centres the 244-point group: an 800-wide transport puts the buttons at 278, 328, 378,
        // 428 and 478.
        const double sx = (T - kShuttleGroupWidth) / 2;
        std::vector<double> xs;
        for (int k = 0; k < 5; ++k) {
            xs.push_back(sx + kShuttlePitch * k);
        }
        f.shuttleXs = xs;
        f.transportClockX = (T - sizes.transportClockWidth) / 2;
    }
    f.nowPlayingX = kNowPlayingX;
    // The width is what is left of the transport after 16 points on the left and 340 on the right.
    f.nowPlayingWidth = T - kNowPlayingX - kNowPlayingRightSpace;
    f.selectionInfoX = T - kSelectionInfoWidth - kNowPlayingX;

    f.exportButton =
        QRectF(W - kExportButtonWidth - kExportButtonRightInset, lanesBottom + kExportButtonRaise,
               kExportButtonWidth, kExportButtonHeight);
    // The button is framed either way; only this flag depends on the selections.
    f.exportButtonHidden = !sizes.hasSelections;

    const double bandBottom = yc + kMeterInset;
    const double bandHeight = std::max(0.0, lanesTop - kMeterInset - bandBottom);
    // The notice is the lanes' width less 80, held to 240..640, so 1000 gives 640 and 300 gives
    // 240. It is centred across the lanes and in the band between the meters' ends.
    const double noticeWidth = std::min(
        kNoticeMaxWidth, std::max(kNoticeMinWidth, f.lanesScroll.width() - kNoticeSideSpace));
    f.emptyState =
        QRectF(f.lanesScroll.x() + (f.lanesScroll.width() - noticeWidth) / 2,
               bandBottom + (bandHeight - kNoticeHeight) / 2, noticeWidth, kNoticeHeight);
    return f;
}

FilterBarFrames layOutFilterBarFrames(double barWidth, const std::vector<double>& checkboxWidths) {
    FilterBarFrames f;
    const double W = barWidth;
    const size_t n = checkboxWidths.size();
    double boxes = 0; // the check boxes with their swatches, no gaps
    for (double width : checkboxWidths) {
        boxes += kSwatchSlot + width;
    }
    // n check boxes have n−1 gaps, so with one box or none there is no gap to shrink.
    const double gaps = n > 1 ? double(n - 1) : 0;
    const double buttonX = W - kModeButtonLeftFromRight;
    double gap = kCheckboxGap;
    // The gap shrinks only when 20-point gaps would run past the button's fixed place. It shrinks
    // to what fits, but never below 8.
    if (gaps > 0 && kFilterStartX + boxes + gap * gaps + kFilterItemGap > buttonX) {
        gap = std::clamp((buttonX - kFilterItemGap - kFilterStartX - boxes) / gaps,
                         kNarrowestCheckboxGap, kCheckboxGap);
    }
    double x = kFilterStartX;
    for (double width : checkboxWidths) {
        f.swatchXs.push_back(x);
        x += kSwatchSlot + width + gap;
    }
    // Taking back the gap added after the last box gives the row's right edge; with no boxes the
    // row ends where it started, at 16.
    const double boxesEnd = n > 0 ? x - gap : kFilterStartX;

    if (boxesEnd + kFilterItemGap <= buttonX) {
        f.modeButton = QRectF(buttonX, 9, kModeButtonWidth, 28);
    } else {
        // Example: an 800-wide bar with boxes totalling 560 wants 668 > 600. The gap becomes
        // (600−12−16−560)/4 = 3, clamped to 8, so the boxes end at 608. The button then starts at
        // 620 and is 160 wide, and the counter, running from 620 to 610, gets an empty frame at
        // 610.
        const double left = boxesEnd + kFilterItemGap;
        f.modeButton = QRectF(left, 9, std::max(0.0, W - kModeButtonRightInset - left), 28);
    }
    const double counterRight = f.modeButton.x() - kCounterButtonGap;
    // The counter starts 360 points from the right edge, or after the check boxes if they reach
    // further.
    const double counterLeft = std::max(W - kCounterLeftFromRight, boxesEnd + kFilterItemGap);
    if (counterRight - counterLeft >= kSmallestCounterWidth) {
        f.counter = QRectF(counterLeft, 14, counterRight - counterLeft, 18);
    } else {
        f.counter = QRectF(counterRight, 14, 0, 18);
    }
    return f;
}

double centredScrollOffset(double second, double timelineWidth, double contentWidth,
                           double visibleWidth) {
    // Example: second 43200 on a 4000-wide timeline is x 2000, so 800 visible gives an offset of
    // 1600, inside 0..3200. Second 0 gives −400, clamped to 0, and a content narrower than the
    // view always gives 0.
    const double x = second / kSecondsInDay * timelineWidth;
    const double maxX = std::max(0.0, contentWidth - visibleWidth);
    return std::clamp(x - visibleWidth / 2, 0.0, maxX);
}
