// The controller's airchecks: the segments of the loaded day, the aircheck built on request,
// the stored cards, the scheduler and its runs, and the Airchecks tab with its card column.
#include "airchecks/AircheckScheduler.h"
#include "airchecks/AircheckSegments.h"
#include "airchecks/AirchecksTab.h"
#include "airchecks/ManualAircheck.h"
#include "airchecks/ScheduledAircheckCardView.h"
#include "archive/ArchiveHelpers.h"
#include "archive/Constants.h"
#include "archive/DayFiles.h"
#include "archive/DayList.h"
#include "archive/FrameCopyExport.h"
#include "archive/Manifest.h"
#include "platform/FileOps.h"
#include "platform/Settings.h"
#include "platform/TextFit.h"
#include "shell/WavestowViewController.h"
#include "timeline/FlippedView.h"

#include <QDir>
#include <QFileInfo>
#include <QScrollArea>
#include <algorithm>

namespace {

// Wraps a card's label in double quotes for the status line.
QString quoted(const QString& label) {
    return QLatin1Char('"') + label + QLatin1Char('"');
}

// The audio of a day as the recorder left it: in the recordings folder, or in the folder it
// writes to without a station folder. The MP3 when present, else an older day's audio (so
// the export names its format), else the MP3's path.
QString dayAudioPath(const QString& dateString) {
    // Without a recordings folder, the fallback folder is searched, so a day recorded there is
    // still found.
    const QString folder = recordingsFolderPath().value_or(fallbackRecordingsFolderPath());
    const DayFileSet files = dayFileSet(folder, dateString);
    // The legacy file is chosen only when the MP3 is absent. When both are missing, the MP3 path
    // is returned and the log lookup and export fail on it.
    if (!entryPresent(files.audio) && entryPresent(files.legacyAudio)) {
        return files.legacyAudio;
    }
    return files.audio;
}

} // namespace

// ---- Segments and the aircheck built on request --------------------------------------------

std::vector<Selection> WavestowViewController::computeAircheckSegments(AircheckMode mode) const {
    // Without a loaded file there is no log to read, so the result is empty.
    if (!loadedFileURL) {
        return {};
    }
    return aircheckSegmentsOfLog(markerLogURL(*loadedFileURL), mode);
}

void WavestowViewController::exportAircheck() {
    if (!loadedFileURL) {
        dialogs.runAlert(AlertRequest{QStringLiteral("No recording loaded"),
                                      QStringLiteral("Open a recording first, then press A again."),
                                      AlertStyle::informational,
                                      {}});
        return;
    }
    // Button 0 is Live DJ and button 1 is Voicetracks. Any other answer, Cancel included, maps to
    // no mode and ends quietly.
    const HourWindowAnswer answer = dialogs.runHourWindowAlert(buildAircheckDialog());
    const std::optional<AircheckMode> mode = aircheckModeOfAnswer(answer.button);
    if (!mode) {
        return;
    }
    // The hours are put in order, so choosing 20 then 6 gives the window 6 to 20.
    const HourWindow window = HourWindow::ordered(answer.startHour, answer.endHour);
    std::vector<Selection> segments = computeAircheckSegments(*mode);
    // A whole-day window keeps every segment unfiltered, including any that start past the last
    // hour.
    if (!window.isWholeDay()) {
        segments = segmentsStartingInWindow(segments, window.startHour, window.endHour);
    }
    if (segments.empty()) {
        dialogs.runAlert(noSegmentsAlert(*mode, window));
        return;
    }
    const int count = int(segments.size());
    const double total = totalDurationSec(segments);
    // The day of the audio being cut, whichever row the day list shows selected.
    const QString day = dayKeyOfFile(*loadedFileURL).value_or(selectedDate);

    SaveFileRequest panel;
    panel.title = QStringLiteral("Save Aircheck");
    panel.message = aircheckSavePanelMessage(*mode, count);
    panel.proposedName = manualAircheckFileName(*mode, day, window);
    // No path means the save panel was dismissed, and nothing is written.
    const std::optional<QString> chosen = chooseExportFile(panel);
    if (!chosen) {
        return;
    }
    const QString exporting = QStringLiteral("Exporting aircheck\u2026");
    // This text stays up until the callback ends this same notice, whatever the outcome.
    setStatusText(exporting);

    // The export finishes later, so everything the callback needs is copied into it. The QPointer
    // turns a callback that arrives after the controller is gone into a no-op.
    QPointer<WavestowViewController> self(this);
    const QString path = *chosen;
    const AircheckMode kind = *mode;
    exportSelectionsToMP3(
        segments, path,
        [self, kind, window, path, count, total, day, exporting](std::optional<ExportError> error) {
            if (!self) {
                return;
            }
            self->endStatusNotice(exporting);
            if (error) {
                self->dialogs.runAlert(AlertRequest{QStringLiteral("Aircheck failed"),
                                                    QString::fromStdString(error->description()),
                                                    AlertStyle::warning,
                                                    {}});
                return;
            }
            // A manual run is published with "manual" in place of a card label and as its source.
            self->publishAircheckSaved(QStringLiteral("manual"), modeText(kind), day,
                                       window.startHour, window.endHour, path, count, total,
                                       QStringLiteral("manual"));
            // Index 0 is "Show in Folder" in aircheckSavedAlert's button order.
            if (self->dialogs.runAlert(aircheckSavedAlert(kind, count, total, path)) == 0) {
                self->dialogs.revealInFolder(path);
            }
        });
}

// ---- Stored cards ----------------------------------------------------------------------------

std::vector<ScheduledAircheckCard> WavestowViewController::loadScheduledAirchecks() const {
    QSettings settings = appSettings();
    return loadScheduledAircheckCards(settings);
}

void WavestowViewController::saveScheduledAirchecks() {
    QSettings settings = appSettings();
    saveScheduledAircheckCards(settings, scheduledAirchecks);
}

// ---- Scheduler and runner ----------------------------------------------------------------------

void WavestowViewController::airchecksSchedulerTick() {
    // The subtitle is refreshed on every tick, so a change of the output folder shows without
    // reopening the tab.
    refreshAirchecksSubtitle();
    if (scheduledAirchecks.empty()) {
        return;
    }
    // Each due card runs right away. Its stamp is written before the next tick, so the same window
    // is not reported twice.
    for (const DueAircheck& run : dueAirchecks(scheduledAirchecks, clock.nowLocal())) {
        runScheduledAircheck(run.cardIndex, run.dateString);
    }
}

std::optional<QString> WavestowViewController::airchecksOutputFolder() const {
    return scheduledAircheckFolderPath();
}

void WavestowViewController::runScheduledAircheck(int cardIndex, const QString& dateString) {
    // Guards an index that no longer fits the list.
    if (cardIndex < 0 || size_t(cardIndex) >= scheduledAirchecks.size()) {
        return;
    }
    // A copy, because the stored card is changed just below and the callback needs the card's
    // values later.
    const ScheduledAircheckCard card = scheduledAirchecks[size_t(cardIndex)];
    // The stamp comes first and stands whatever happens next: one run per window.
    scheduledAirchecks[size_t(cardIndex)].lastRunDate = dateString;
    saveScheduledAirchecks();
    // Editors are told of the stamp so their copies show it. airchecksCardChanged keeps the stored
    // stamp in any case.
    for (const auto& editor : airchecksCardViews) {
        if (editor && editor->card.id == card.id) {
            editor->noteLastRun(dateString);
        }
    }

    const AircheckMode mode = card.aircheckMode();
    // dateString is the window's day, which is yesterday for a window ending at midnight, so that
    // day's audio and log are used.
    const QString audioPath = dayAudioPath(dateString);
    const std::vector<Selection> segments = segmentsStartingInWindow(
        aircheckSegmentsOfLog(markerLogURL(audioPath), mode), card.startHour, card.endHour);
    if (segments.empty()) {
        setStatusText(QStringLiteral("Scheduled aircheck ") + quoted(card.label) +
                      QStringLiteral(": no segments in window."));
        return;
    }
    const std::optional<QString> folder = airchecksOutputFolder();
    // Without a folder the run ends with no status text, yet its stamp stays.
    if (!folder) {
        return;
    }
    QDir().mkpath(*folder); // a failure shows as the export's write error
    const QString name =
        scheduledAircheckFileName(card.label, mode, dateString, card.startHour, card.endHour);
    const QString outputPath = joinPath(*folder, name);
    setStatusText(QStringLiteral("Scheduled export: ") + quoted(card.label) +
                  QStringLiteral(" \u2192 ") + name);
    const int count = int(segments.size());
    const double total = totalDurationSec(segments);

    FrameCopyExportRequest request;
    request.sourcePath = audioPath.toStdString();
    const std::optional<RecordingManifest> manifest = loadManifest(audioPath);
    // The manifest's offset is passed to the export when a manifest loads, and 0 is used
    // otherwise.
    request.startOffsetSec = manifest ? manifest->startOffsetSec : 0.0;
    request.selections = segments;
    request.outputPath = outputPath.toStdString();
    // The path is set only while the recorder is recording and knows its current file.
    if (const RecorderSnapshot recorderState = recorderSnapshot();
        recorderState.isRecording && recorderState.lastRecordingPath) {
        request.recordingPath = recorderState.lastRecordingPath->toStdString();
    }
    QPointer<WavestowViewController> self(this);
    // The controller is passed as the export's context. The QPointer still guards the callback
    // itself.
    startFrameCopyExport(std::move(request), this,
                         [self, card, mode, dateString, name, outputPath, count,
                          total](std::optional<ExportError> error) {
                             if (!self) {
                                 return;
                             }
                             if (error) {
                                 self->setStatusText(QStringLiteral("Aircheck failed: ") +
                                                     QString::fromStdString(error->description()));
                                 return;
                             }
                             self->setStatusText(QStringLiteral("Aircheck saved: ") + name);
                             self->publishAircheckSaved(card.label, modeText(mode), dateString,
                                                        card.startHour, card.endHour, outputPath,
                                                        count, total, QStringLiteral("scheduled"));
                         });
}

// ---- The Airchecks tab -------------------------------------------------------------------------

void WavestowViewController::buildAirchecksTab() {
    // Without the tab's container view there is nothing to build into, and the cards are not
    // loaded.
    if (!airchecksTabView) {
        return;
    }
    const AirchecksTabViews views = buildAirchecksTabViews(
        airchecksTabView, airchecksSubtitle(scheduledAircheckFolderPath(), QDir::homePath()));
    airchecksSubtitleLabel = views.subtitle;
    airchecksScrollView = views.scrollView;
    airchecksDocView = views.docView;

    scheduledAirchecks = loadScheduledAirchecks();
    if (scheduledAirchecks.empty()) {
        // Shown, not stored, until the first change.
        scheduledAirchecks.push_back(ScheduledAircheckCard::newDraft());
    }
    // The column is built from the list that was just loaded.
    refreshAirchecksStack();
}

void WavestowViewController::refreshAirchecksSubtitle() {
    if (airchecksSubtitleLabel) {
        setFittedText(airchecksSubtitleLabel,
                      airchecksSubtitle(airchecksOutputFolder(), QDir::homePath()));
    }
}

void WavestowViewController::refreshAirchecksStack() {
    if (!airchecksDocView) {
        return;
    }
    // This may run inside an editor's own button signal: the old editors go once it returns,
    // and none of their callbacks reaches the list meanwhile.
    for (const auto& editor : airchecksCardViews) {
        // Callbacks are cleared first so a pending signal of a dying editor cannot change the
        // list. deleteLater defers destruction until control returns to the event loop.
        if (editor) {
            editor->clearCallbacks();
            editor->hide();
            editor->deleteLater();
        }
    }
    airchecksCardViews.clear();

    QPointer<WavestowViewController> self(this);
    // Each card takes one pitch, so the final y is the column's height. Two cards give 18 + 2 ×
    // 318 = 654.
    int y = kAircheckCardTop;
    for (const ScheduledAircheckCard& card : scheduledAirchecks) {
        auto* editor = new ScheduledAircheckCardView(card, this, airchecksDocView);
        editor->setGeometry(kAircheckCardLeft, y, ScheduledAircheckCardView::kWidth,
                            ScheduledAircheckCardView::kHeight);
        // The id, not the index, is captured because inserts and removals shift positions before a
        // callback runs.
        const QString id = card.id;
        editor->onChange = [self](const ScheduledAircheckCard& changed) {
            if (self) {
                self->airchecksCardChanged(changed);
            }
        };
        editor->onAddBelow = [self, id] {
            if (self) {
                self->addAircheckCardBelow(id);
            }
        };
        editor->onRemove = [self, id] {
            if (self) {
                self->removeAircheckCard(id);
            }
        };
        editor->show();
        airchecksCardViews.push_back(editor);
        y += kAircheckCardPitch;
    }
    setCardColumnHeight(airchecksDocView, y);
}

void WavestowViewController::airchecksCardChanged(const ScheduledAircheckCard& changed) {
    const auto stored = std::find_if(
        scheduledAirchecks.begin(), scheduledAirchecks.end(),
        [&changed](const ScheduledAircheckCard& card) { return card.id == changed.id; });
    // A change from a card no longer in the list is dropped.
    if (stored == scheduledAirchecks.end()) {
        return;
    }
    // Only a run writes lastRunDate: an editor's older copy never undoes a stamp.
    const QString lastRunDate = stored->lastRunDate;
    *stored = changed;
    // The editor's other fields replace the stored ones, and the list is saved at once.
    stored->lastRunDate = lastRunDate;
    saveScheduledAirchecks();
}

void WavestowViewController::addAircheckCardBelow(const QString& cardId) {
    const auto below =
        std::find_if(scheduledAirchecks.begin(), scheduledAirchecks.end(),
                     [&cardId](const ScheduledAircheckCard& card) { return card.id == cardId; });
    // When the id is not found, the draft is appended at the end.
    const auto at = below == scheduledAirchecks.end() ? below : below + 1;
    scheduledAirchecks.insert(at, ScheduledAircheckCard::newDraft());
    saveScheduledAirchecks();
    refreshAirchecksStack();
}

void WavestowViewController::removeAircheckCard(const QString& cardId) {
    // With one card or none, removal leaves a single fresh draft, so the tab never shows an empty
    // column. This happens whatever id is given.
    if (scheduledAirchecks.size() < 2) {
        scheduledAirchecks = {ScheduledAircheckCard::newDraft()};
    } else {
        const auto card =
            std::find_if(scheduledAirchecks.begin(), scheduledAirchecks.end(),
                         [&cardId](const ScheduledAircheckCard& c) { return c.id == cardId; });
        if (card == scheduledAirchecks.end()) {
            return;
        }
        scheduledAirchecks.erase(card);
    }
    // Save first, then rebuild, so the rebuilt editors match what is stored.
    saveScheduledAirchecks();
    refreshAirchecksStack();
}
