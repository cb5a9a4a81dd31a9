// The redraws the archive and playback operations ask for. Each acts on its view once the
// builder of that view has made it; until then there is nothing to redraw. The day list's
// renderDateList is timeline/ControllerDateList.cpp.
#include "shell/WavestowViewController.h"
#include "timeline/LanesInnerView.h"
#include "timeline/SummaryBarView.h"
#include "timeline/TabWidgets.h"

#include <QPushButton>

void WavestowViewController::renderTimeline() {
    // A lanes area on its own (no tab around it) lays out just its lanes.
    if (logsContainerView) {
        layOutLogsTab();
    } else {
        layOutTimelineLanes();
    }
}

void WavestowViewController::updatePlayheadVisuals() {
    if (!lanesInnerView) {
        return;
    }
    lanesInnerView->placePlayhead(playheadSec);
    updateTransportReadouts();
}

void WavestowViewController::markSummaryBarForDisplay() {
    if (lanesInnerView && lanesInnerView->summaryBar) {
        lanesInnerView->summaryBar->update();
    }
}

void WavestowViewController::setPlayButtonTitle(const QString& title) {
    if (playButton) {
        setSymbolTitle(playButton, title);
    }
}
