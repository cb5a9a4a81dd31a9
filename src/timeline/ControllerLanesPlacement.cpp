// Where the tab's layout meets the lanes' own views: the caption column, the lanes view with
// its summary bar, the level meters, and scrolling the lanes to the playhead.
#include "archive/Constants.h"
#include "platform/ViewGeometry.h"
#include "shell/WavestowViewController.h"
#include "timeline/LogsTabLayout.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>

void WavestowViewController::layOutLaneCaptions(const QRectF& frame, double visibleHeight) {
    (void)frame;
    (void)visibleHeight;
}

double WavestowViewController::relayOutLanes(double timelineWidth, double height,
                                             QWidget* container) {
    (void)timelineWidth;
    (void)height;
    // Returns the lanes scroll view's bottom-left y in the container, plus the time axis and the
    // action bar heights; timelineWidth and height play no part in it.
    return bottomLeftRect(QRectF(lanesScrollView->geometry()), container->height()).y() +
           kTimeAxisHeight + actionBarHeight;
}

void WavestowViewController::scrollLanesToPlayhead() {
    QWidget* lanes = lanesScrollView->widget();
    if (!lanes) {
        return;
    }
    const double visible = lanesScrollView->viewport()->width();
    // The lanes view's own width serves as both the timeline width and the content width when
    // centring on playheadSec.
    const double offset = centredScrollOffset(playheadSec, lanes->width(), lanes->width(), visible);
    lanesScrollView->horizontalScrollBar()->setValue(int(std::lround(offset)));
}

void WavestowViewController::updateLevelMeters() {}

void WavestowViewController::placeLevelMeters(const QRectF&, const QRectF&) {}

void WavestowViewController::pushUndoSnapshot() {
    // Each push stores a copy of the whole selection list, so undoing restores every selection at
    // once.
    undoStack.push_back(selections);
    // Once a push passes kMaxUndoDepth, the oldest snapshots at the front are dropped until the
    // stack is back at the cap.
    while (undoStack.size() > size_t(kMaxUndoDepth)) {
        undoStack.erase(undoStack.begin());
    }
}

void WavestowViewController::refreshSelectionUI() {
    updateSelectionDisplay();
    // The export button shows only while at least one selection exists.
    exportSelectionsButton->setVisible(!selections.empty());
}

void WavestowViewController::updateSelectionDisplay() {}
