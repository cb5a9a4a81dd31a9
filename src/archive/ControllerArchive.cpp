// The controller's archive operations: the day list, the start-up repair, the start-up
// load, selecting and deleting a day, and the loaded day's markers.
#include "archive/ArchiveHelpers.h"
#include "archive/DayDeletion.h"
#include "archive/DayFiles.h"
#include "archive/DayList.h"
#include "archive/MarkerLog.h"
#include "archive/StartupRepair.h"
#include "platform/FileOps.h"
#include "platform/Log.h"
#include "shell/WavestowViewController.h"

#include <QFileInfo>
#include <QLabel>

namespace {

void log(const QString& text) {
    logLine(LogPrefix::archive, text.toStdString());
}

QString shown(const QString& text) {
    return QString::fromStdString(escapeControl(text.toStdString()));
}

// A linear search by date that returns a pointer into rows, or null when no row has that date;
// with duplicate dates the first wins. The pointer is valid only until the list is replaced or
// resized.
const DailyRecording* findRow(const std::vector<DailyRecording>& rows, const QString& date) {
    const std::string key = date.toStdString();
    for (const DailyRecording& row : rows) {
        if (row.date == key) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

QString WavestowViewController::todayDateString() const {
    return ::todayDateString(clock);
}

std::vector<DailyRecording> WavestowViewController::scanRecordingsFolder() const {
    return scanRecordingsFolders(todayDateString());
}

// Each call counts one full scan. All folders are rescanned and sorted newest first before the
// list is replaced. selectedDate changes only when dateToSelect offers a date, so otherwise the
// earlier selection stays, even if its row is gone.
void WavestowViewController::reloadDailyRecordings() {
    ++dayListScanCount;
    std::vector<DailyRecording> rows = scanRecordingsFolder();
    sortNewestFirst(rows);
    dailyRecordings = std::move(rows);
    if (auto date = dateToSelect(dailyRecordings, todayDateString())) {
        selectedDate = *date;
    }
}

// Rescans only this date, splices its rows into the existing list, and then applies the same
// selection rule as a full reload.
void WavestowViewController::reloadDay(const QString& date) {
    const QString today = todayDateString();
    replaceDayRows(dailyRecordings, date, scanRecordingsFolders(today, date));
    if (auto select = dateToSelect(dailyRecordings, today)) {
        selectedDate = *select;
    }
}

// While the recorder is writing today's file, the label comes from its running duration. Other
// days use the duration read from their audio file. A date with no row, or a row without audio,
// shows 00:00.
QString WavestowViewController::liveDurationLabel(const QString& date) const {
    const RecorderSnapshot recorderState = recorderSnapshot();
    if (recorderState.exists && recorderState.isRecording && date == todayDateString()) {
        return liveDurationText(recorderState.currentRecordingDurationSec);
    }
    if (const DailyRecording* row = findRow(dailyRecordings, date); row && row->audioURL) {
        return recordingDurationLabel(QString::fromStdString(*row->audioURL));
    }
    return QStringLiteral("00:00");
}

// Returns false when there is no recordings folder; otherwise it returns what
// repairRecordingsFolder reports for today's date.
bool WavestowViewController::recoverOrphanedRecordings() {
    const QString today = todayDateString();
    if (auto folder = recordingsFolderPath()) {
        return repairRecordingsFolder(*folder, today);
    }
    return false;
}

// Needs dailyRecordings filled. It prefers today's row with audio, then the first row when it has
// audio, then the test recording. If today's row exists without audio, the first row is tried
// next. Both archive loads are silent, so a failure shows no alert.
void WavestowViewController::loadStartupRecording() {
    const QString today = todayDateString();
    if (const DailyRecording* row = findRow(dailyRecordings, today); row && row->audioURL) {
        const QString path = QString::fromStdString(*row->audioURL);
        log(QStringLiteral("Auto-loading today's recording at launch \u2014 ") +
            shown(QFileInfo(path).fileName()));
        loadRecording(path, true);
        selectedDate = today;
        return;
    }
    if (!dailyRecordings.empty() && dailyRecordings.front().audioURL) {
        const DailyRecording newest = dailyRecordings.front();
        const QString path = QString::fromStdString(*newest.audioURL);
        log(QStringLiteral("Auto-loading newest recording at launch \u2014 ") +
            shown(QFileInfo(path).fileName()));
        loadRecording(path, true);
        selectedDate = QString::fromStdString(newest.date);
        return;
    }
    loadDefaultTestRecording();
}

// An absent test file is only logged. One that exists but fails to open gets an alert, because
// silent is false.
void WavestowViewController::loadDefaultTestRecording() {
    const QString path = testRecordingPath();
    if (entryPresent(path)) {
        loadRecording(path, false);
        return;
    }
    log(QStringLiteral("Test recording not found at ") + shown(path));
}

// Refused while the recorder is writing this day. When the day is the one loaded, playback stops
// and the day is unloaded and redrawn before its files are removed. Only this date is rescanned
// afterwards.
void WavestowViewController::deleteRecording(const DailyRecording& recording) {
    const RecorderSnapshot recorderState = recorderSnapshot();
    const QString date = QString::fromStdString(recording.date);
    if (isDayBeingRecorded(recording, recorderState.exists && recorderState.isRecording,
                           recorderState.lastRecordingPath)) {
        dialogs.runAlert(AlertRequest{
            QStringLiteral("Recording is in progress"),
            QStringLiteral("Wavestow is currently writing to today's file. Press Ctrl+R to stop "
                           "the recording first, then try Delete again."),
            AlertStyle::warning,
            {}});
        return;
    }
    const int answer = dialogs.runAlert(AlertRequest{
        QStringLiteral("Delete ") + date + QStringLiteral(" (") +
            QString::fromStdString(recording.dayOfWeek) + QStringLiteral(")?"),
        QStringLiteral("Permanently removes the audio file, marker CSV, manifest, peaks cache, "
                       "and any leftover backup files for this day. This cannot be undone."),
        AlertStyle::warning,
        {QStringLiteral("Delete"), QStringLiteral("Cancel")}});
    // Button 0 is Delete; Cancel or any other answer leaves everything untouched.
    if (answer != 0) {
        return;
    }

    const std::optional<QString> audio =
        recording.audioURL ? std::optional(QString::fromStdString(*recording.audioURL))
                           : std::nullopt;
    if (loadedFileURL && audio && *loadedFileURL == *audio) {
        stopPlayback();
        unloadDay();
        renderTimeline();
        markSummaryBarForDisplay();
    }
    // The folder comes from the audio file's path, so a row without audio has no files removed
    // here.
    if (audio) {
        removeDayFileSet(QFileInfo(*audio).path(), date);
    }
    // Only this day's files changed: the other days are not read again.
    reloadDay(date);
    renderDateList();
    // Reached both when the deleted day was the loaded one and when nothing was loaded before the
    // delete.
    if (!loadedFile) {
        loadStartupRecording();
    }
}

// A date missing from the list is ignored and the selection is unchanged. A row without audio is
// still selected, but the day loaded before stays loaded.
void WavestowViewController::selectAndLoadRecording(const QString& date) {
    const DailyRecording* row = findRow(dailyRecordings, date);
    if (!row) {
        return;
    }
    selectedDate = date;
    if (!row->audioURL) {
        log(QStringLiteral("row ") + shown(date) +
            QStringLiteral(" has no audio file on disk; selection only"));
    } else {
        loadRecording(QString::fromStdString(*row->audioURL), false);
    }
    renderDateList();
}

// The markers are cleared first, so an absent or unparsable CSV leaves the day with no markers
// instead of the previous day's. The lanes are redrawn in every case.
void WavestowViewController::loadMarkersForLoadedRecording() {
    allMarkers.clear();
    if (loadedFileURL) {
        // This local string shadows the file's log function for the rest of the block.
        const QString log = markerLogURL(*loadedFileURL);
        if (entryPresent(log)) {
            if (auto markers = parseMarkerCSV(log)) {
                allMarkers = std::move(*markers);
            }
        }
    }
    refreshMarkerLanes();
}

void WavestowViewController::refreshMarkerLanes() {
    // The layout decides the empty-day notice as its last step.
    renderTimeline();
}
