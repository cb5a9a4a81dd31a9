/*
 * Evaluates the refresh decisions on plain values. The two path helpers make different spellings
 * of one file or folder compare equal: they prefer the canonical path and fall back to the
 * absolute, cleaned path. The canonical path is empty when nothing exists at that path.
 */
#include "shell/LiveRowRefresh.h"

#include "archive/DayList.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString normalPath(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // A missing file has no canonical path, so "logs/../a.wav" becomes a.wav under the working
    // directory.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString normalFolder(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

} // namespace

std::optional<TodayRowChange> todayRowChange(const DailyRecording& row, const QString& newLabel,
                                             int newCount) {
    const std::string label = newLabel.toStdString();
    // The label is compared as a std::string, the type of row.recorded.
    if (label == row.recorded && newCount == row.markerCount) {
        return std::nullopt;
    }
    // countChanged is true only when the marker count differs; a changed label alone leaves it
    // false.
    TodayRowChange change{row, newCount != row.markerCount};
    change.updated.recorded = label;
    change.updated.markerCount = newCount;
    return change;
}

bool isSameFile(const QString& a, const QString& b) {
    return normalPath(a) == normalPath(b);
}

bool shouldRescanForRecorderFile(bool isRecording, const std::optional<QString>& recorderFile,
                                 const std::vector<QString>& scannedFolders,
                                 const std::vector<DailyRecording>& rows) {
    if (!isRecording || !recorderFile || recorderFile->isEmpty()) {
        return false;
    }
    const QString folder = normalFolder(QFileInfo(*recorderFile).absolutePath());
    bool inScannedFolder = false;
    for (const QString& scanned : scannedFolders) {
        // All folders are compared, with no early exit; the result is whether any of them matched.
        inScannedFolder = inScannedFolder || normalFolder(scanned) == folder;
    }
    if (!inScannedFolder) {
        return false;
    }
    // Only the row of the file's own day can list it: the others are not looked up on disk
    // (a list of years would cost a path resolution per day, every refresh).
    const std::optional<QString> day = dayKeyOfFile(*recorderFile);
    // With no day in the file name, day is empty and the check below lets every row through.
    const std::string dayKey = day ? day->toStdString() : std::string();
    for (const DailyRecording& row : rows) {
        if (day && row.date != dayKey) {
            continue;
        }
        // A row already listing the file means today's row will come from it, so no rescan is
        // needed.
        if (row.audioURL && isSameFile(QString::fromStdString(*row.audioURL), *recorderFile)) {
            return false;
        }
    }
    return true;
}

bool shouldRetryOpeningToday(bool somethingLoaded, bool isRecording, const DailyRecording& today) {
    return !somethingLoaded && isRecording && today.audioURL.has_value();
}
