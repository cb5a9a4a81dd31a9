// The redraws the archive and playback operations ask for. Each acts on its view once the
// builder of that view has made it; until then there is nothing to redraw.
#include "shell/WavestowViewController.h"

#include <QPushButton>

void WavestowViewController::renderDateList() {}

void WavestowViewController::renderTimeline() {}

void WavestowViewController::updatePlayheadVisuals() {}

void WavestowViewController::markSummaryBarForDisplay() {}

void WavestowViewController::setPlayButtonTitle(const QString& title) {
    if (playButton) {
        playButton->setText(title);
    }
}
