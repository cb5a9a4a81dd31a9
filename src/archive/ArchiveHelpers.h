#pragma once

// Small free helpers of the archive shared by the timeline and the airchecks.

#include "archive/DayModel.h"

#include <QString>
#include <optional>
#include <vector>

// The notice over the lanes: the text below when the day has a manifest and no marker has a
// type other than "hour" (an empty list included); none as soon as one marker has another
// type. Without a manifest (nothing loaded, or a day whose manifest is not written yet) the
// source is unknown, so nothing is claimed.
inline constexpr char kEmptyStateNotice[] =
    "Audio came from the computer's line input, so no markers are visible for this "
    "recording. All other features are available.";
std::optional<QString> emptyStateText(const std::vector<Marker>& markers, bool hasManifest);

// The first folder offered by the export save dialogs, as a path.
// First match wins: "WavestowLastExportFolder" from appSettings() when it is non-empty and an
// entry exists at that path; the station folder; the Documents folder (QStandardPaths);
// the home folder. No folder is created.
QString defaultExportFolderURL();

// The choice itself, for given candidates: lastExport when it names an existing entry, else
// station when present, else documents when not empty, else home.
QString chooseExportFolder(const QString& lastExport, const std::optional<QString>& station,
                           const QString& documents, const QString& home);
