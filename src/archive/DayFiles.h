#pragma once

// Where a recorded day lives and what its files are called: the station
// folder, the recordings folder, the day key and the day file names. Paths are plain
// file-system paths; nothing here creates a folder or a file.

#include "platform/Clock.h"

#include <QDateTime>
#include <QString>
#include <optional>

// The key of the station folder in stationSettings() (shared with the station's other apps).
inline constexpr char kStationFolderPathKey[] = "StationFolderPath";

// The station folder, worked out afresh on every call, never cached, never written back:
// 1. stationSettings()'s "StationFolderPath" when it is non-empty text naming an existing
//    file-system entry of any kind (a plain file is accepted too);
// 2. else "<home>/Kelvarin/Station" when an entry exists there;
// 3. else none.
std::optional<QString> stationPath();

// "<station>/Logs/Audio": the day files; none without a station folder.
std::optional<QString> recordingsFolderPath();
// "<station>/Logs/Airchecks": the scheduled airchecks' output; none without a station folder.
std::optional<QString> scheduledAircheckFolderPath();
// Where the recorder writes without a station folder: "<Documents>/Kelvarin_Recordings"
// (Documents from QStandardPaths). The day list never looks there.
QString fallbackRecordingsFolderPath();

// The day key of an instant: its local date (the system's time zone at the moment of the
// call), Gregorian, as "yyyy-MM-dd" with ASCII digits whatever the locale.
QString dayKey(const QDateTime& instant);
// Today's day key by the given clock.
QString todayDateString(const Clock& clock = Clock::system());

// "Wavestow_" + day key: the base name of every file of the day.
inline constexpr char kDayFilePrefix[] = "Wavestow_";
QString dayBaseName(const QString& dayKey);

// A day's files in a folder.
struct DayFileSet {
    QString audio;       // base + ".mp3"
    QString legacyAudio; // base + ".m4a" (older days; listed and played, never written)
    QString manifest;    // base + ".json"
    QString markerLog;   // base + ".csv"
    QString peaks;       // base + ".peaks" (waveform cache)
};
DayFileSet dayFileSet(const QString& folder, const QString& dayKey);

// The path with the extension of its last component replaced by ext (no dot); a name
// without an extension gets ".ext" appended. A leading dot of a name is not an extension.
QString replacingExtension(const QString& path, const QString& ext);
// Companions of an audio file (".mp3" or legacy ".m4a"), found by replacing its extension.
// Like DailyRecording::audioURL, these "URLs" are plain file-system paths. Pure; touch no file.
QString manifestURL(const QString& audioPath);
QString markerLogURL(const QString& audioPath);
QString peaksURL(const QString& audioPath);

// base + "/" + name, without doubling a slash that base already ends with.
QString joinPath(const QString& base, const QString& name);
