#pragma once

// Removing a recorded day: every file of the folder whose name begins with "Wavestow_", the
// day key and a dot (audio, manifest, marker log, waveform cache, set-aside backups and
// interrupted temporaries of that day).

#include "archive/DayModel.h"

#include <QString>
#include <optional>

// True when name belongs to the file set of dayKey ("Wavestow_<dayKey>." at its start).
bool isDayFileSetName(const QString& name, const QString& dayKey);

// Removes the day's files in folder, in listing order, logging "Wavestow: deleted <name>"
// after each attempt. Folders are never removed, whatever their name. Does nothing when the
// folder cannot be listed.
void removeDayFileSet(const QString& folder, const QString& dayKey);

// Whether the recorder is writing the day of row: recording, and either the row is today's
// or the file being written belongs to the row's day file set in the row's folder (the
// first second after midnight, or a row made before midnight).
bool isDayBeingRecorded(const DailyRecording& row, bool recorderIsRecording,
                        const std::optional<QString>& recordingPath);
