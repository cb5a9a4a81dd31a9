// The redraws the archive and playback operations ask for. Each acts on its view once the
// builder of that view has made it; until then there is nothing to redraw. The day list's
// renderDateList is timeline/ControllerDateList.cpp.
#include "shell/WavestowViewController.h"

#include <QPushButton>

void WavestowViewController::renderTimeline() {
    layOutLogsTab();
}

void WavestowViewController::updatePlayheadVisuals() {
    updateTransportReadouts();
}

void WavestowViewController::markSummaryBarForDisplay() {}

void WavestowViewController::setPlayButtonTitle(const QString& title) {
    if (playButton) {
        playButton->setText(title);
    }
}
