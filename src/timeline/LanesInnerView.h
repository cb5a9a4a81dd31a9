#pragma once

// The document view of the lanes area's horizontal scroll area. Top down it holds one lane
// per visible lane key, the summary bar and the time axis, with the playhead line over them
// all. It maps seconds of the day to x over timelineWidth, frames its children at every
// layout, seeks on a click and turns scrolling into a zoom about the pointer or a pan.
//
// Inside a QScrollArea the view is resized, never moved: moving it would put it out of step
// with the scroll bar, which alone scrolls it.

#include "archive/Constants.h"
#include "timeline/TimelineLayout.h"

#include "timeline/FlippedView.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <vector>

class QAbstractScrollArea;
class LaneView;
class PlayheadView;
class SummaryBarView;
class TimeAxisView;
class WavestowViewController;

class LanesInnerView : public FlippedView {
    Q_OBJECT
public:
    explicit LanesInnerView(WavestowViewController* controller, QWidget* parent = nullptr);

    // The lane keys in display order (see LaneKeys.h).
    static const std::vector<QString>& laneOrder();

    std::map<QString, LaneView*> laneViews; // one per key of laneOrder(), never changed
    SummaryBarView* summaryBar = nullptr;
    TimeAxisView* timeAxis = nullptr;
    PlayheadView* playhead = nullptr;
    // Width of the 24-hour timeline; 0 until the first layout.
    double timelineWidth = 0;

    // Frames the lanes (rebuilding their markers), the summary bar, the time axis, itself and
    // the playhead for a timeline `width` wide in an area totalH high.
    void relayout(double width, double totalH, double rightInset = 0,
                  double actionBarH = kSummaryBarHeight);
    // Moves the playhead line onto a second of the day, the full height of the view.
    void placePlayhead(double second);

    // How many layouts have run (a zoom step that changes nothing must not lay out).
    int relayoutCount() const { return relayoutCount_; }
    std::optional<ScrollMode> lockedScrollMode() const { return scrollLock_.locked(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Shift with the wheel: pans the lanes sideways.
    void panSideways(QWheelEvent* event);
    // One zoom step of vertical delta dy with the pointer at x (in this view).
    void performZoom(double dy, double x);
    QAbstractScrollArea* enclosingScrollArea() const;
    double scaleWidth() const;

    QPointer<WavestowViewController> controller_;
    ScrollAxisLock scrollLock_;
    int relayoutCount_ = 0;
};
