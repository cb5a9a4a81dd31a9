// The display loop's refresh of today's row: today's duration text and marker count follow
// a running recording, the markers and the summary bar follow when today is on screen, a
// day whose first recording just began gets its row, a day that ended is no longer live, and
// a day opened before its manifest was written takes the manifest once it is.
#include "archive/DayFiles.h"
#include "archive/DayList.h"
#include "archive/MarkerLog.h"
#include "shell/LiveRowRefresh.h"
#include "shell/WavestowViewController.h"
#include "timeline/DateListRows.h"

#include <algorithm>

namespace {

std::vector<DailyRecording>::iterator findDate(std::vector<DailyRecording>& rows,
                                               const std::string& date) {
    return std::find_if(rows.begin(), rows.end(),
                        [&](const DailyRecording& row) { return row.date == date; });
}

} // namespace

void WavestowViewController::liveRefreshTodayRow() {
    // A live day opened before the recorder could write its manifest takes it once written.
    readManifestWrittenSinceLoad();
    const QString today = todayDateString();
    const std::string todayKey = today.toStdString();
    const RecorderSnapshot recorderState = recorderSnapshot();
    const bool recording = recorderState.exists && recorderState.isRecording;

    // After midnight yesterday's row becomes a finished day's, once its file is closed.
    const std::optional<QString> dayBeingWritten =
        recording && recorderState.lastRecordingPath ? dayKeyOfFile(*recorderState.lastRecordingPath)
                                                     : std::nullopt;
    const bool dayEnded = rereadEndedLiveDays(dailyRecordings, today, dayBeingWritten);

    auto row = findDate(dailyRecordings, todayKey);
    if (row == dailyRecordings.end()) {
        if (!shouldRescanForRecorderFile(recording, recorderState.lastRecordingPath,
                                         scannedRecordingsFolders(), dailyRecordings)) {
            if (dayEnded) {
                renderDateList();
            }
            return;
        }
        // Only the recorder's day is new: the other days are not read again.
        if (auto day = dayKeyOfFile(*recorderState.lastRecordingPath)) {
            reloadDay(*day);
        } else {
            reloadDailyRecordings();
        }
        renderDateList();
        row = findDate(dailyRecordings, todayKey);
        if (row == dailyRecordings.end() || !row->audioURL) {
            return;
        }
        const QString audio = QString::fromStdString(*row->audioURL);
        if (!loadedFileURL || !isSameFile(*loadedFileURL, audio)) {
            loadRecording(audio, true);
        }
        return;
    }

    const size_t index = size_t(row - dailyRecordings.begin());
    if (dayEnded) {
        renderDateList();
    }
    if (shouldRetryOpeningToday(loadedFile || loadedFileURL, recording, *row)) {
        // The first open came while the new day file was still empty.
        loadRecording(QString::fromStdString(*row->audioURL), true);
    }
    const DailyRecording& current = dailyRecordings[index];
    const QString newLabel = liveDurationLabel(today);
    const int newCount =
        current.audioURL ? countMarkerLines(markerLogURL(QString::fromStdString(*current.audioURL)))
                         : current.markerCount;
    const std::optional<TodayRowChange> change = todayRowChange(current, newLabel, newCount);
    if (!change) {
        return;
    }
    dailyRecordings[index] = change->updated;
    updateLiveDateRow(change->updated);
    if (loadedFileURL && change->updated.audioURL &&
        isSameFile(*loadedFileURL, QString::fromStdString(*change->updated.audioURL))) {
        if (change->countChanged) {
            loadMarkersForLoadedRecording();
        }
        markSummaryBarForDisplay();
    }
}

void WavestowViewController::updateLiveDateRow(const DailyRecording& updated) {
    if (dateListRows) {
        dateListRows->updateDay(updated);
    }
}
