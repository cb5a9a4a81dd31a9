// The redraws the archive and playback operations ask for. Each acts on its view once the
// builder of that view has made it; until then there is nothing to redraw.
#include "shell/WavestowViewController.h"
#include "timeline/FormatTime.h"
#include "timeline/LanesInnerView.h"
#include "timeline/SummaryBarView.h"

#include <QLabel>
#include <QPushButton>

void WavestowViewController::renderDateList() {}

void WavestowViewController::renderTimeline() {
    layOutTimelineLanes();
}

void WavestowViewController::updatePlayheadVisuals() {
    if (!lanesInnerView) {
        return;
    }
    lanesInnerView->placePlayhead(playheadSec);
    if (transportTimeLabel) {
        transportTimeLabel->setText(formatTime(playheadSec));
    }
}

void WavestowViewController::markSummaryBarForDisplay() {
    if (lanesInnerView && lanesInnerView->summaryBar) {
        lanesInnerView->summaryBar->update();
    }
}

void WavestowViewController::setPlayButtonTitle(const QString& title) {
    if (playButton) {
        playButton->setText(title);
    }
}
