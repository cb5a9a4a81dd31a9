// The timeline's operations of the main window controller: the undo snapshot and refresh that
// frame every change of the selections, the selection readout, and the lanes' layout.
#include "archive/Constants.h"
#include "platform/TextFit.h"
#include "shell/WavestowViewController.h"
#include "timeline/LaneLabelsColumnView.h"
#include "timeline/LanesInnerView.h"
#include "timeline/SelectionReadout.h"
#include "timeline/SummaryBarView.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

void WavestowViewController::pushUndoSnapshot() {
    undoStack.push_back(selections);
    while (undoStack.size() > size_t(kMaxUndoDepth)) {
        undoStack.erase(undoStack.begin());
    }
}

void WavestowViewController::refreshSelectionUI() {
    if (lanesInnerView && lanesInnerView->summaryBar) {
        lanesInnerView->summaryBar->update();
        lanesInnerView->summaryBar->refreshCursor();
    }
    updateSelectionDisplay();
    if (exportSelectionsButton) {
        exportSelectionsButton->setVisible(!selections.empty());
        if (!selections.empty()) {
            // Through the fitted text, which is what the button shows again each time it
            // reappears (a tab switch), in the font it was given at construction.
            setFittedText(exportSelectionsButton, exportSelectionsTitle(selections.size()));
        }
    }
}

void WavestowViewController::updateSelectionDisplay() {
    if (selectionInfoLabel) {
        setFittedText(selectionInfoLabel, selectionReadout(selections, pendingStartSec));
    }
    if (exportButton) {
        exportButton->setEnabled(!selections.empty());
    }
}

void WavestowViewController::layOutTimelineLanes() {
    if (!lanesScrollView || !lanesInnerView) {
        return;
    }
    const QSize visible = lanesScrollView->viewport()->size();
    if (laneLabelsColumn) {
        laneLabelsColumn->relayout(visible.height(), actionBarHeight);
    }
    lanesInnerView->relayout(timelineWidthFor(visible.width(), zoomMult), visible.height(), 0,
                             actionBarHeight);
}
