#pragma once

// The geometry of the lanes area as plain arithmetic: the 24-hour scale, the frames of the
// lanes, the summary bar and the time axis, the caption strips beside them, the playhead
// line and the scroll-wheel zoom about the pointer. Frames are top-left (the lanes area is
// drawn from its top edge down) and in points, which are the widgets' pixels.

#include <QRect>
#include <QRectF>
#include <QString>
#include <optional>
#include <set>
#include <vector>

// x of a second of the day on a timeline of the given width.
double xForSecond(double second, double timelineWidth);
// The second of the day under x, x clamped to 0..width; 0 when width is 0 or less.
double secondAtX(double x, double width);

// The width of the whole day at a zoom: the visible width times the zoom, never less.
double timelineWidthFor(double visibleWidth, double zoom);

// One lane's height: what the summary bar and the time axis leave of totalH, shared among
// the visible lanes, never less than kLaneHeight (kLaneHeight with no lane visible).
double laneHeightFor(double totalH, double actionBarH, int visibleLanes);

struct LaneFrame {
    QString key;
    QRectF frame;
};

// The lanes view's children top down: the visible lanes in laneOrder(), the summary bar
// (the full width), the time axis; and the view's own size.
struct LanesLayout {
    double timelineWidth = 0; // width - rightInset, at least 0
    double laneHeight = 0;
    std::vector<LaneFrame> lanes; // visible lanes only
    QRectF summaryBar;
    QRectF timeAxis;
    double width = 0;
    double height = 0;
};
LanesLayout layOutLanes(const std::set<QString>& visibleLanes, double width, double totalH,
                        double rightInset, double actionBarH);

// One caption cell of the lane labels column: the tinted strip level with its lane and the
// caption centred in it (at most 30 high, 8 points of margin left and right).
struct CaptionFrame {
    QString key;
    QRectF backing;
    QRectF label;
};
std::vector<CaptionFrame> layOutCaptions(const std::set<QString>& visibleLanes, double columnWidth,
                                         double totalH, double actionBarH);

// Whole pixels for a frame with fractional edges: each edge is rounded on its own, so frames
// stacked edge to edge stay edge to edge (a lane and its caption strip get the same rows).
QRect pixelRect(const QRectF& frame);

// Left edge of the 2-point playhead line centred on a second.
double playheadLineX(double second, double timelineWidth);
// The playhead widget: its 12-point head reaches 5 points beyond each side of the line, so
// the widget is the line's pixel columns widened by 6 each side.
QRect playheadWidgetRect(double lineX, double height);

// ---- Zoom -----------------------------------------------------------------------------

inline constexpr double kMinZoom = 1.0;
inline constexpr double kMaxZoom = 720.0;
// The preset zooms of the zoom bar: Day, 6 hr, 1 hr, 10 min, 1 min.
inline constexpr double kZoomPresets[] = {1, 4, 24, 144, 720};

// The zoom after one scroll step of vertical delta dy (positive zooms in), within 1..720.
double zoomAfterScroll(double zoom, double dy);
// A step smaller than this changes nothing (no layout), as at both ends of the range.
bool zoomStepCounts(double before, double after);
// The preset within 0.01 of a zoom, if any.
std::optional<double> matchedZoomPreset(double zoom);

// Horizontal scroll offset that keeps anchorSecond under the pointer after a zoom, clamped to
// the scrollable range.
double anchoredScrollOffset(double anchorSecond, double newTimelineWidth, double pointerOffset,
                            double contentWidth, double visibleWidth);

// Scroll gestures: the axis decided at a gesture's beginning holds until its end.
enum class ScrollMode { pan, zoom };
enum class ScrollPhase { none, begin, update, momentum, end };
class ScrollAxisLock {
public:
    // The mode for one event: the locked one, else by this event's deltas (a tie zooms).
    ScrollMode modeFor(ScrollPhase phase, double dx, double dy);
    // After an event has been handled: the lock ends with its gesture.
    void finish(ScrollPhase phase);
    std::optional<ScrollMode> locked() const { return locked_; }

private:
    std::optional<ScrollMode> locked_;
};
