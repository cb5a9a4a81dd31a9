#pragma once

// The decisions of the display loop's refresh of today's date-list row, from plain values:
// whether today's row changed, whether the day list is worth rescanning for a day that has
// no row yet, and whether a failed open of today's file is tried again.

#include "archive/DayModel.h"

#include <QString>
#include <optional>
#include <vector>

struct TodayRowChange {
    DailyRecording updated; // the row with its new duration text and marker count
    bool countChanged;      // the marker log has another number of rows: re-read the markers
};

// Today's row after a refresh that measured newLabel and newCount; none when neither
// changed (nothing is redrawn then). Every other field is kept.
std::optional<TodayRowChange> todayRowChange(const DailyRecording& row, const QString& newLabel,
                                             int newCount);

// Whether the recordings are rescanned while today has no row: only while recording into a
// file that lies in one of the scanned folders and that no row lists yet. A recorder writing
// outside those folders (no station folder) never gets a row, so rescanning would only move
// the selection every time. A file named for a day is looked for among that day's rows only.
bool shouldRescanForRecorderFile(bool isRecording, const std::optional<QString>& recorderFile,
                                 const std::vector<QString>& scannedFolders,
                                 const std::vector<DailyRecording>& rows);

// Whether a silent open of today's file is tried again: a day file opened while its first
// frames are still on the way fails, and would leave the timeline empty for the rest of the
// day. Tried only while nothing is loaded (never replacing a day the user chose), recording
// runs and today's row has an audio file.
bool shouldRetryOpeningToday(bool somethingLoaded, bool isRecording, const DailyRecording& today);

// The same file, compared by absolute, cleaned path (symbolic links resolved when the file
// exists).
bool isSameFile(const QString& a, const QString& b);
