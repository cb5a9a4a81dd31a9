/*
 * Builds the plain paths a recorded day needs: the station folder, the recordings and aircheck
 * folders under it, the fallback folder, and each day's file names from its day key. stationPath
 * reads the shared settings and checks that the entry exists on every call; the folder helpers
 * append fixed subpaths to its result. The day-file helpers join kDayFilePrefix and the key onto a
 * folder, and the companion helpers swap an audio path's extension. Apart from the existence
 * checks, everything here is string work.
 */
#include "archive/DayFiles.h"

#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Any kind of entry counts (folder, file, ...); a dangling symbolic link does not.
bool entryExists(const QString& path) {
    // An empty path is refused before the file system is asked.
    return !path.isEmpty() && QFileInfo::exists(path);
}

} // namespace

QString joinPath(const QString& base, const QString& name) {
    // Only one trailing slash is checked: "/" joined with "a" gives "/a", while "x//" keeps its
    // doubled slash.
    if (base.endsWith(u'/')) {
        return base + name;
    }
    return base + u'/' + name;
}

std::optional<QString> stationPath() {
    {
        QSettings shared = stationSettings();
        const QVariant value = shared.value(kStationFolderPathKey);
        // Only text counts (the INI file reads every plain value as text); a list such as an
        // unquoted "a, b" is not a path.
        const QString path = value.typeId() == QMetaType::QString ? value.toString() : QString();
        // A setting that names a missing entry falls through to the home folder rather than
        // failing.
        if (entryExists(path)) {
            return path;
        }
    }
    // The home folder is checked for existence too, so with neither entry present the result is
    // none.
    const QString homeCandidate = joinPath(QDir::homePath(), QStringLiteral("Kelvarin/Station"));
    if (entryExists(homeCandidate)) {
        return homeCandidate;
    }
    return std::nullopt;
}

std::optional<QString> recordingsFolderPath() {
    if (auto station = stationPath()) {
        return joinPath(*station, QStringLiteral("Logs/Audio"));
    }
    return std::nullopt;
}

std::optional<QString> scheduledAircheckFolderPath() {
    if (auto station = stationPath()) {
        return joinPath(*station, QStringLiteral("Logs/Airchecks"));
    }
    return std::nullopt;
}

QString fallbackRecordingsFolderPath() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // An empty Documents location falls back to "<home>/Documents".
    if (documents.isEmpty()) {
        documents = joinPath(QDir::homePath(), QStringLiteral("Documents"));
    }
    return joinPath(documents, QStringLiteral("Kelvarin_Recordings"));
}

QString dayKey(const QDateTime& instant) {
    // QDate::toString with a format is locale-free (C locale) and Gregorian in Qt 6.
    return instant.toLocalTime().date().toString(u"yyyy-MM-dd");
}

QString todayDateString(const Clock& clock) {
    return dayKey(clock.nowLocal());
}

QString dayBaseName(const QString& dayKey) {
    return QLatin1String(kDayFilePrefix) + dayKey;
}

DayFileSet dayFileSet(const QString& folder, const QString& dayKey) {
    // All five names share one base; nothing here checks which of them exist.
    const QString base = joinPath(folder, dayBaseName(dayKey));
    return DayFileSet{base + QLatin1String(".mp3"), base + QLatin1String(".m4a"),
                      base + QLatin1String(".json"), base + QLatin1String(".csv"),
                      base + QLatin1String(".peaks")};
}

QString replacingExtension(const QString& path, const QString& ext) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    const qsizetype nameStart = slash + 1;
    // Only a dot after the first character of the last component counts. "/a/b.c" gives
    // "/a/b.ext", "/a/.hidden" gives "/a/.hidden.ext", and "/a.b/c" gives "/a.b/c.ext", because
    // that dot lies before the slash.
    if (dot > nameStart) {
        return path.left(dot + 1) + ext;
    }
    return path + u'.' + ext;
}

QString manifestURL(const QString& audioPath) {
    // For example, ".../Wavestow_<key>.mp3" gives ".../Wavestow_<key>.json", and a legacy ".m4a"
    // maps the same way.
    return replacingExtension(audioPath, QStringLiteral("json"));
}

QString markerLogURL(const QString& audioPath) {
    return replacingExtension(audioPath, QStringLiteral("csv"));
}

QString peaksURL(const QString& audioPath) {
    return replacingExtension(audioPath, QStringLiteral("peaks"));
}
