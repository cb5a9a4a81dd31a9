/*
 * Holds one lane view per lane key, plus the summary bar, the time axis and the playhead, and lays
 * them all out from the controller's visible lanes on each relayout. With Shift held, a vertical
 * wheel turn becomes a horizontal scroll that is sent to the enclosing scroll area's bar.
 * Otherwise a scroll lock decides, gesture by gesture, whether a scroll zooms here or is ignored
 * so that the scroll area pans. A zoom keeps the second under the pointer anchored and updates the
 * checked state of the preset buttons.
 */
#include "timeline/LanesInnerView.h"

#include "shell/WavestowViewController.h"
#include "timeline/LaneKeys.h"
#include "timeline/LaneView.h"
#include "timeline/SummaryBarView.h"
#include "timeline/TimeAxisView.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

namespace {

// A mouse wheel's notch (angleDelta 120) counts as a scrolling delta of 40 points, so one
// notch zooms by e^0.2.
constexpr double kPointsPerWheelUnit = 40.0 / 120.0;

ScrollPhase phaseOf(Qt::ScrollPhase phase) {
    switch (phase) {
    case Qt::ScrollBegin:
        return ScrollPhase::begin;
    case Qt::ScrollUpdate:
        return ScrollPhase::update;
    case Qt::ScrollMomentum:
        return ScrollPhase::momentum;
    case Qt::ScrollEnd:
        return ScrollPhase::end;
    case Qt::NoScrollPhase:
        break;
    }
    return ScrollPhase::none;
}

} // namespace

LanesInnerView::LanesInnerView(WavestowViewController* controller, QWidget* parent)
    : FlippedView(parent), controller_(controller) {
    // Starts at 1×1; relayout sets the real size from the layout.
    resize(1, 1);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    for (const QString& key : laneOrder()) {
        laneViews[key] = new LaneView(key, controller, this);
    }
    summaryBar = new SummaryBarView(controller, this);
    timeAxis = new TimeAxisView(controller, this);
    playhead = new PlayheadView(this); // last: in front of everything
}

const std::vector<QString>& LanesInnerView::laneOrder() {
    return ::laneOrder();
}

// Falls back to the widget's width until a relayout has set timelineWidth.
double LanesInnerView::scaleWidth() const {
    return timelineWidth > 0 ? timelineWidth : width();
}

void LanesInnerView::relayout(double width, double totalH, double rightInset, double actionBarH) {
    if (!controller_) {
        return;
    }
    ++relayoutCount_;
    const LanesLayout layout =
        layOutLanes(controller_->visibleLanes, width, totalH, rightInset, actionBarH);
    // This width becomes the time scale that clicks, the playhead and zoom anchoring in this view
    // all use.
    timelineWidth = layout.timelineWidth;
    std::map<QString, QRectF> frames;
    for (const LaneFrame& lane : layout.lanes) {
        frames[lane.key] = lane.frame;
    }
    // Each marker's lane, worked out once for all lanes.
    std::vector<std::vector<size_t>> laneMarkers(laneOrder().size());
    const std::vector<Marker>& markers = controller_->allMarkers;
    for (size_t i = 0; i < markers.size(); ++i) {
        // laneIndexFor only returns 0..5, which matches the six keys of laneOrder(), so the index
        // is always in range.
        laneMarkers[laneIndexFor(markers[i].type)].push_back(i);
    }
    for (size_t laneIndex = 0; laneIndex < laneOrder().size(); ++laneIndex) {
        const QString& key = laneOrder()[laneIndex];
        const auto lane = laneViews.find(key);
        if (lane == laneViews.end()) {
            continue;
        }
        const auto frame = frames.find(key);
        if (frame == frames.end()) {
            lane->second->hide();
            continue;
        }
        // place must come before refresh, because refresh computes marker frames from the exact
        // size that place stores.
        lane->second->place(frame->second);
        lane->second->show();
        lane->second->refresh(laneMarkers[laneIndex]);
    }
    summaryBar->setGeometry(pixelRect(layout.summaryBar));
    summaryBar->update();
    timeAxis->place(layout.timeAxis);
    timeAxis->update();
    // The view is resized before the playhead is placed, so placePlayhead spans the new height.
    resize(pixelRect(QRectF(0, 0, layout.width, layout.height)).size());
    placePlayhead(controller_->playheadSec);
}

void LanesInnerView::placePlayhead(double second) {
    playhead->placeLine(playheadLineX(second, scaleWidth()), height());
}

void LanesInnerView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    if (controller_) {
        controller_->jumpTo(secondAtX(event->position().x(), scaleWidth()));
    }
}

void LanesInnerView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ShiftModifier) {
        panSideways(event);
        return;
    }
    const QPoint pixels = event->pixelDelta();
    // Trackpads give pixel deltas; a mouse gives only angles, so one 120-unit notch becomes 40
    // points.
    const QPointF delta =
        pixels.isNull() ? QPointF(event->angleDelta()) * kPointsPerWheelUnit : QPointF(pixels);
    const ScrollPhase phase = phaseOf(event->phase());
    // The lock picks zoom or pan from the phase and both deltas; finish(phase) runs below for
    // every non-Shift event, whichever mode was chosen.
    if (scrollLock_.modeFor(phase, delta.x(), delta.y()) == ScrollMode::zoom) {
        event->accept();
        performZoom(delta.y(), event->position().x());
    } else {
        event->ignore(); // the scroll area pans
    }
    scrollLock_.finish(phase);
}

void LanesInnerView::panSideways(QWheelEvent* event) {
    // A mouse scrolls sideways with Shift held: its vertical turn becomes a horizontal one,
    // handed to the scroll bar without Shift (which would make it page by page), so it pans
    // as a sideways scroll would and never zooms.
    event->accept();
    QAbstractScrollArea* area = enclosingScrollArea();
    if (!area) {
        return;
    }
    const auto sideways = [](QPoint delta) {
        // A horizontal component is kept as it is; otherwise the vertical turn moves into x, so
        // (0, 120) becomes (120, 0).
        return delta.x() != 0 ? QPoint(delta.x(), 0) : QPoint(delta.y(), 0);
    };
    QWheelEvent horizontal(event->position(), event->globalPosition(),
                           sideways(event->pixelDelta()), sideways(event->angleDelta()),
                           event->buttons(), event->modifiers() & ~Qt::ShiftModifier,
                           event->phase(), event->inverted(), event->source());
    QCoreApplication::sendEvent(area->horizontalScrollBar(), &horizontal);
}

QAbstractScrollArea* LanesInnerView::enclosingScrollArea() const {
    QWidget* viewport = parentWidget();
    // The scroll area must be the viewport's parent, and the viewport must be this view's parent;
    // any other nesting gives null.
    auto* area = viewport ? qobject_cast<QAbstractScrollArea*>(viewport->parentWidget()) : nullptr;
    return area && area->viewport() == viewport ? area : nullptr;
}

void LanesInnerView::performZoom(double dy, double x) {
    QAbstractScrollArea* area = enclosingScrollArea();
    if (!controller_ || !area) {
        return;
    }
    WavestowViewController& c = *controller_;
    const double before = c.zoomMult;
    const double after = zoomAfterScroll(before, dy);
    // A step too small to count changes nothing, not even the scroll position.
    if (!zoomStepCounts(before, after)) {
        return;
    }
    // The anchor second and the pointer's place in the viewport are taken before renderTimeline
    // changes the scale. For example, with the pointer at x 500 and the bar at 300, the offset is
    // 200, and both values go to anchoredScrollOffset with the new scale.
    const double anchorSecond = secondAtX(x, scaleWidth());
    const double pointerOffset = x - area->horizontalScrollBar()->value();
    c.zoomMult = after;
    c.renderTimeline();
    const double offset = anchoredScrollOffset(anchorSecond, scaleWidth(), pointerOffset, width(),
                                               area->viewport()->width());
    area->horizontalScrollBar()->setValue(int(std::lround(offset)));
    area->verticalScrollBar()->setValue(0);

    const std::optional<double> preset = matchedZoomPreset(after);
    for (QPushButton* button : c.zoomPresetButtons) {
        bool ok = false;
        // Each preset button's objectName holds its zoom value; a name that does not parse leaves
        // its button untouched, and only a button within 0.01 of the matched preset is checked.
        const double value = button ? button->objectName().toDouble(&ok) : 0;
        if (ok) {
            button->setChecked(preset && std::abs(value - *preset) < 0.01);
        }
    }
}
