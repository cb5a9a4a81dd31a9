/*
 * Decides the notice shown over a day's empty lanes and the first folder offered to the export
 * dialogs. defaultExportFolderURL gathers the saved folder, the station path, Documents and home,
 * and chooseExportFolder picks among them.
 */
#include "archive/ArchiveHelpers.h"

#include "archive/Constants.h"
#include "archive/DayFiles.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

std::optional<QString> emptyStateText(const std::vector<Marker>& markers, bool hasManifest) {
    // std::all_of is true on an empty range, so a day with no markers at all counts as hours only.
    const bool onlyHours = std::all_of(markers.begin(), markers.end(),
                                       [](const Marker& m) { return m.type == "hour"; });
    if (!hasManifest || !onlyHours) {
        return std::nullopt;
    }
    return QString::fromUtf8(kEmptyStateNotice);
}

QString chooseExportFolder(const QString& lastExport, const std::optional<QString>& station,
                           const QString& documents, const QString& home) {
    if (!lastExport.isEmpty() && QFileInfo::exists(lastExport)) {
        return lastExport;
    }
    if (station) {
        return *station;
    }
    if (!documents.isEmpty()) {
        return documents;
    }
    return home;
}

QString defaultExportFolderURL() {
    QString lastExport;
    {
        QSettings settings = appSettings();
        const QVariant value = settings.value(kLastExportFolderKey);
        // A stored value of any other type is ignored. lastExport then stays empty, and the choice
        // moves on to the station folder.
        if (value.typeId() == QMetaType::QString) {
            lastExport = value.toString();
        }
    }
    return chooseExportFolder(lastExport, stationPath(),
                              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                              QDir::homePath());
}
