#pragma once

// The lanes area on its own: a lane caption column and a LanesInnerView inside a horizontal
// QScrollArea, driven by a test controller, in a shown offscreen root view. The visible
// lanes are 864 points wide, so at zoom 1 one point is 100 seconds.

#include "shell/KeyResponderView.h"
#include "support/TestController.h"
#include "timeline/LaneLabelsColumnView.h"
#include "timeline/LaneView.h"
#include "timeline/LanesInnerView.h"
#include "timeline/SummaryBarView.h"
#include "timeline/TimeAxisView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

struct TimelineRig : ControllerStation {
    static constexpr int kVisibleWidth = 864;
    static constexpr int kColumnWidth = 76;

    TestController& c;
    KeyResponderView root;
    LaneLabelsColumnView* column = nullptr;
    QScrollArea* area = nullptr;
    LanesInnerView* lanes = nullptr;

    explicit TimelineRig(int areaHeight = 420) : c(make()) {
        // The lanes area stands alone here, outside the controller's own tab.
        c.logsContainerView = nullptr;
        root.resize(kColumnWidth + kVisibleWidth, areaHeight);
        column = new LaneLabelsColumnView(&c, &root);
        area = new QScrollArea(&root);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        lanes = new LanesInnerView(&c);
        area->setWidget(lanes);
        area->setGeometry(kColumnWidth, 0, kVisibleWidth, areaHeight);
        c.lanesScrollView = area;
        c.lanesInnerView = lanes;
        c.laneLabelsColumn = column;
        root.show();
        exposed = QTest::qWaitForWindowExposed(&root);
        column->setGeometry(0, 0, kColumnWidth, area->viewport()->height());
        c.renderTimeline();
    }

    SummaryBarView* bar() const { return lanes->summaryBar; }
    LaneView* lane(const char* key) const { return lanes->laneViews.at(key); }
    QScrollBar* hbar() const { return area->horizontalScrollBar(); }

    // The second under a pointer x points into the visible area.
    double secondUnderPointer(double viewportX) const {
        return (hbar()->value() + viewportX) / lanes->timelineWidth * 86400;
    }

    bool exposed = false;
};

// A mouse event at a position that may fall between pixels, straight to a widget.
inline void sendMouse(QWidget* widget, QEvent::Type type, QPointF pos,
                      Qt::MouseButton button = Qt::LeftButton,
                      Qt::MouseButtons buttons = Qt::LeftButton) {
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
inline void press(QWidget* w, double x, Qt::MouseButton button = Qt::LeftButton) {
    sendMouse(w, QEvent::MouseButtonPress, {x, 10}, button, button);
}
inline void drag(QWidget* w, double x) {
    sendMouse(w, QEvent::MouseMove, {x, 10}, Qt::NoButton, Qt::LeftButton);
}
inline void release(QWidget* w, double x, Qt::MouseButton button = Qt::LeftButton) {
    sendMouse(w, QEvent::MouseButtonRelease, {x, 10}, button, Qt::NoButton);
}

// A wheel event at a point of the root view, to the widget under it; an event a widget
// ignores goes on to its parent, as the window delivers a real one (an event sent from code
// is not passed on by Qt itself).
inline void wheel(QWidget* root, QPoint at, QPoint angleDelta, QPoint pixelDelta = {},
                  Qt::ScrollPhase phase = Qt::NoScrollPhase) {
    QWidget* target = root->childAt(at);
    if (!target) {
        target = root;
    }
    for (QWidget* w = target; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        QWheelEvent event(w->mapFrom(root, QPointF(at)), root->mapToGlobal(QPointF(at)), pixelDelta,
                          angleDelta, Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(w, &event);
        if (event.isAccepted()) {
            return;
        }
    }
}

// Undo as the keyboard command does it: the newest snapshot comes back.
inline void undo(WavestowViewController& c) {
    if (!c.undoStack.empty()) {
        c.selections = c.undoStack.back();
        c.undoStack.pop_back();
        c.refreshSelectionUI();
    }
}

inline Selection selection(double startSec, double endSec) {
    Selection s;
    s.startSec = startSec;
    s.endSec = endSec;
    return s;
}
