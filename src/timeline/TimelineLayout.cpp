/*
 * Turns the day's time scale, the stack of lanes and the scroll-wheel zoom into plain numbers and
 * rectangles. layOutLanes and layOutCaptions both take their lane height from laneHeightFor. Given
 * the same visible set, total height and bar height, each caption strip therefore sits level with
 * its lane, and pixelRect rounds both the same way. A zoom step runs zoomAfterScroll, then
 * timelineWidthFor, then anchoredScrollOffset to keep the pointer's second in place.
 * ScrollAxisLock carries one gesture's axis from event to event: modeFor is called before handling
 * an event and finish after it.
 */
#include "timeline/TimelineLayout.h"

#include "archive/Constants.h"
#include "timeline/LaneKeys.h"

#include <algorithm>
#include <cmath>

double xForSecond(double second, double timelineWidth) {
    // Linear and unclamped: half of kSecondsInDay lands at half the width, and seconds outside the
    // day fall outside 0..width.
    return second / kSecondsInDay * timelineWidth;
}

double secondAtX(double x, double width) {
    // The negated test also catches a NaN width, so there is never a division by zero or by NaN.
    if (!(width > 0)) {
        return 0;
    }
    // Clamping before dividing keeps the result within 0..kSecondsInDay; x 1200 on width 1000
    // gives kSecondsInDay.
    return std::clamp(x, 0.0, width) / width * kSecondsInDay;
}

double timelineWidthFor(double visibleWidth, double zoom) {
    // A zoom below 1 cannot narrow the day below the view; width 800 at zoom 3 gives 2400.
    return std::max(visibleWidth, visibleWidth * zoom);
}

double laneHeightFor(double totalH, double actionBarH, int visibleLanes) {
    const double height =
        visibleLanes >= 1 ? (totalH - actionBarH - kTimeAxisHeight) / visibleLanes : kLaneHeight;
    // When the share is below kLaneHeight, the lanes stack taller than totalH allows.
    return std::max(height, kLaneHeight);
}

LanesLayout layOutLanes(const std::set<QString>& visibleLanes, double width, double totalH,
                        double rightInset, double actionBarH) {
    LanesLayout layout;
    const std::vector<QString> keys = visibleLaneKeys(visibleLanes);
    layout.laneHeight = laneHeightFor(totalH, actionBarH, int(keys.size()));
    // Lanes and axis stop short of rightInset, while the summary bar below spans the full width.
    layout.timelineWidth = std::max(0.0, width - rightInset);
    double y = 0;
    for (const QString& key : keys) {
        layout.lanes.push_back({key, QRectF(0, y, layout.timelineWidth, layout.laneHeight)});
        y += layout.laneHeight;
    }
    layout.summaryBar = QRectF(0, y, width, actionBarH);
    y += actionBarH;
    layout.timeAxis = QRectF(0, y, layout.timelineWidth, kTimeAxisHeight);
    y += kTimeAxisHeight;
    layout.width = width;
    // The running y, so it exceeds totalH when lanes were held at kLaneHeight.
    layout.height = y;
    return layout;
}

std::vector<CaptionFrame> layOutCaptions(const std::set<QString>& visibleLanes, double columnWidth,
                                         double totalH, double actionBarH) {
    std::vector<CaptionFrame> captions;
    const std::vector<QString> keys = visibleLaneKeys(visibleLanes);
    const double laneH = laneHeightFor(totalH, actionBarH, int(keys.size()));
    // A lane 50 high gets a label 30 high, starting 10 below the strip's top.
    const double labelH = std::min(laneH, 30.0);
    double y = 0;
    for (const QString& key : keys) {
        captions.push_back(
            {key, QRectF(0, y, columnWidth, laneH),
             QRectF(8, y + (laneH - labelH) * 0.5, std::max(0.0, columnWidth - 16), labelH)});
        y += laneH;
    }
    return captions;
}

QRect pixelRect(const QRectF& frame) {
    const int left = int(std::lround(frame.left()));
    const int top = int(std::lround(frame.top()));
    const int right = int(std::lround(frame.x() + frame.width()));
    const int bottom = int(std::lround(frame.y() + frame.height()));
    // Edges are rounded, not sizes: x 0.4 with width 10.2 gives left 0 and right 11, and a
    // neighbour starting at 10.6 also begins at 11.
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

double playheadLineX(double second, double timelineWidth) {
    return xForSecond(second, timelineWidth) - 1;
}

QRect playheadWidgetRect(double lineX, double height) {
    // A non-finite x becomes 0, and the clamp keeps floor and ceil within int range; lineX 100.3
    // gives left 95, right 108, width 13.
    const double safeX = std::isfinite(lineX) ? std::clamp(lineX, -1.0e7, 1.0e7) : 0.0;
    const int left = int(std::floor(safeX)) - 5;
    const int right = int(std::ceil(safeX + 2)) + 5;
    return QRect(left, 0, right - left, int(std::lround(std::max(0.0, height))));
}

double zoomAfterScroll(double zoom, double dy) {
    // The step is exponential: dy 100 multiplies by e^0.5 and dy -100 divides by it, so opposite
    // steps cancel unless the clamp cut one.
    return std::clamp(zoom * std::exp(dy * 0.005), kMinZoom, kMaxZoom);
}

bool zoomStepCounts(double before, double after) {
    return std::abs(after - before) >= 0.0001;
}

std::optional<double> matchedZoomPreset(double zoom) {
    for (double preset : kZoomPresets) {
        if (std::abs(preset - zoom) < 0.01) {
            return preset;
        }
    }
    return std::nullopt;
}

double anchoredScrollOffset(double anchorSecond, double newTimelineWidth, double pointerOffset,
                            double contentWidth, double visibleWidth) {
    const double newX = xForSecond(anchorSecond, newTimelineWidth);
    const double largest = std::max(0.0, contentWidth - visibleWidth);
    // With the anchor at half the day and a new width of 4000, the anchor sits at 2000; with the
    // pointer 300 into the view, the offset is 1700. Content narrower than the view gives 0.
    return std::clamp(newX - pointerOffset, 0.0, largest);
}

ScrollMode ScrollAxisLock::modeFor(ScrollPhase phase, double dx, double dy) {
    const ScrollMode byDeltas = std::abs(dy) >= std::abs(dx) ? ScrollMode::zoom : ScrollMode::pan;
    if (phase == ScrollPhase::begin) {
        // Only a begin event sets the lock; an event arriving with no lock is decided by its own
        // deltas.
        locked_ = byDeltas;
    }
    return locked_.value_or(byDeltas);
}

void ScrollAxisLock::finish(ScrollPhase phase) {
    // finish is called after the event is handled, so the end event itself is still judged by the
    // lock.
    if (phase == ScrollPhase::end) {
        locked_.reset();
    }
}
