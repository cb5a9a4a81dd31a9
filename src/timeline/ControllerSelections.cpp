// The controller's selection commands (in and out points from the playhead, undo, clear),
// the transport's readout and the export of the selections into one MP3.
#include "archive/ArchiveHelpers.h"
#include "archive/Constants.h"
#include "archive/FrameCopyExport.h"
#include "platform/Settings.h"
#include "shell/WavestowViewController.h"
#include "timeline/SelectionTexts.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

// Forwards the in-point button to markSelectionStart, which is also callable on its own.
void WavestowViewController::inPointClicked() {
    markSelectionStart();
}

void WavestowViewController::outPointClicked() {
    markSelectionEnd();
}

// A second in-point simply replaces the pending one; no undo snapshot is taken, since the undo
// stack holds only the finished selections and not the pending start.
void WavestowViewController::markSelectionStart() {
    pendingStartSec = playheadSec;
    refreshSelectionUI();
}

void WavestowViewController::markSelectionEnd() {
    // An out-point with no pending in-point is ignored.
    if (!pendingStartSec) {
        return;
    }
    // Sorting the two ends lets the out-point lie before the in-point: with a start at 40 s and
    // the playhead at 25 s, the selection becomes 25–40 s.
    const double low = std::min(*pendingStartSec, playheadSec);
    const double high = std::max(*pendingStartSec, playheadSec);
    // A span shorter than kMinSelectionSec adds nothing, yet the pending start is still cleared
    // below, so the mark is used up either way. The snapshot is taken only when the list really
    // changes.
    if (high - low >= kMinSelectionSec) {
        pushUndoSnapshot();
        selections.push_back(Selection{QUuid::createUuid(), low, high});
    }
    pendingStartSec.reset();
    refreshSelectionUI();
}

void WavestowViewController::undoLastChange() {
    if (undoStack.empty()) {
        return;
    }
    // Restores the list saved by the last pushUndoSnapshot. The pending start is left as it is.
    selections = std::move(undoStack.back());
    undoStack.pop_back();
    refreshSelectionUI();
}

void WavestowViewController::clearAllSelections() {
    // With nothing to clear, no snapshot is pushed, so undo never meets an entry that changes
    // nothing. A cleared pending start is not in the snapshot and does not come back on undo.
    if (selections.empty() && !pendingStartSec) {
        return;
    }
    pushUndoSnapshot();
    selections.clear();
    pendingStartSec.reset();
    refreshSelectionUI();
}

// ---- Export ------------------------------------------------------------------------------

void WavestowViewController::exportClicked() {
    exportSelections();
}

void WavestowViewController::exportSelections() {
    if (selections.empty()) {
        return;
    }
    const size_t count = selections.size();
    const double total = totalSelectionLength(selections);

    const int confirmed =
        dialogs.runAlert(AlertRequest{exportConfirmationTitle(count),
                                      exportConfirmationText(selections),
                                      AlertStyle::informational,
                                      {QStringLiteral("Browse..."), QStringLiteral("Cancel")}});
    // Only answer 0, the "Browse..." button, goes on; Cancel or any other answer ends the export.
    if (confirmed != 0) {
        return;
    }

    SaveFileRequest panel;
    panel.title = QStringLiteral("Save Selections");
    panel.message = exportPanelMessage(count);
    // The file holds the loaded day's audio, so its name carries that day.
    panel.proposedName = proposedSelectionsFileName(exportDayLabel(loadedFileURL, selectedDate));
    const std::optional<QString> path = chooseExportFile(panel);
    if (!path) {
        return;
    }

    const QString exporting = QStringLiteral("Exporting\u2026");
    setStatusText(exporting);
    // The QPointer lets the callback see whether the controller was destroyed before the export
    // finished. count, total and output are captured by value, so the success text reports the
    // selections as they were when the export began.
    QPointer<WavestowViewController> self(this);
    const QString output = *path;
    exportSelectionsToMP3(
        std::nullopt, output,
        [self, count, total, output, exporting](std::optional<ExportError> error) {
            if (!self) {
                return;
            }
            // Ends the "Exporting…" notice on failure and on success alike, before any alert is
            // shown.
            self->endStatusNotice(exporting);
            if (error) {
                self->dialogs.runAlert(AlertRequest{QStringLiteral("Export failed"),
                                                    QString::fromStdString(error->description()),
                                                    AlertStyle::warning,
                                                    {}});
                return;
            }
            const int answer = self->dialogs.runAlert(
                AlertRequest{QStringLiteral("Saved"),
                             exportSuccessText(count, total, output),
                             AlertStyle::informational,
                             {QStringLiteral("Show in Folder"), QStringLiteral("OK")}});
            // Answer 0 is "Show in Folder".
            if (answer == 0) {
                self->dialogs.revealInFolder(output);
            }
        });
}
