/*
 * Finds a day's files by a name prefix, removes them, and tells whether the recorder is writing a
 * given day row. Both removal and the recording check rely on isDayFileSetName, which builds the
 * prefix from kDayFilePrefix, the day key and a dot.
 */
#include "archive/DayDeletion.h"

#include "archive/DayFiles.h"
#include "platform/FileOps.h"
#include "platform/Log.h"

#include <QFileInfo>

namespace {

// The trailing dot means only names with the exact key followed by an extension match: prefix plus
// "<key>." matches "Wavestow_<key>.mp3" but not a name with more text right after the key.
QString fileSetPrefix(const QString& dayKey) {
    return QLatin1String(kDayFilePrefix) + dayKey + u'.';
}

} // namespace

bool isDayFileSetName(const QString& name, const QString& dayKey) {
    return name.startsWith(fileSetPrefix(dayKey));
}

void removeDayFileSet(const QString& folder, const QString& dayKey) {
    const auto entries = listFolder(folder);
    // A folder that cannot be listed leaves everything in place, with nothing logged.
    if (!entries) {
        return;
    }
    for (const QString& name : *entries) {
        if (!isDayFileSetName(name, dayKey)) {
            continue;
        }
        const QString path = joinPath(folder, name);
        const std::string shown = escapeControl(name.toStdString());
        // The check runs on the joined path, so a folder named like a day file is kept and logged
        // rather than removed.
        if (isFolderEntry(path)) {
            // Only the day's files are ours to remove; a folder of such a name is not.
            logLine(LogPrefix::archive, "kept folder " + shown);
            continue;
        }
        removeFileEntry(path);
        logLine(LogPrefix::archive, "deleted " + shown);
    }
}

bool isDayBeingRecorded(const DailyRecording& row, bool recorderIsRecording,
                        const std::optional<QString>& recordingPath) {
    if (!recorderIsRecording) {
        return false;
    }
    // A live row is today's, so while the recorder runs it is always the day being written.
    if (row.live) {
        return true;
    }
    // Without both paths there is nothing to match, so the day counts as not being recorded.
    if (!recordingPath || !row.audioURL) {
        return false;
    }
    const QFileInfo recording(*recordingPath);
    const QFileInfo audio(QString::fromStdString(*row.audioURL));
    // Matches when the file being written sits in the row's folder and carries the row's day
    // prefix, as when the recorder still writes yesterday's ".mp3" just after midnight and that
    // row is no longer live.
    return recording.absolutePath() == audio.absolutePath() &&
           isDayFileSetName(recording.fileName(), QString::fromStdString(row.date));
}
