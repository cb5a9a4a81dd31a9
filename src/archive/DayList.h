#pragma once

// The day list: one row per day audio file found in the recordings folder (and in the
// test-data folder), newest first, with its weekday, duration label and marker count.

#include "archive/DayModel.h"

#include <QString>
#include <optional>
#include <vector>

// A day key: "yyyy-MM-dd" in ASCII digits naming a real Gregorian date ("2026-13-45" and
// "9999-99-99" are no days).
bool isISOdate(const QString& text);

// The day key in a day file's name ("Wavestow_<day key>.<ext>", a path or a bare name); none
// for any other name, the test recording's included.
std::optional<QString> dayKeyOfFile(const QString& path);

// "Mon" ... "Sun" for a valid "yyyy-MM-dd" Gregorian date, none otherwise.
std::optional<QString> shortDayOfWeek(const QString& dayKey);

// The label of a stored day's length: whole hours and remaining minutes as "%02d:%02d";
// from 23 hours on (and for a value that is not a number) a full day, "24:00".
QString recordingDurationText(double seconds);
// The running label of the day being recorded: the same form without a cap (25:00).
QString liveDurationText(double seconds);

// The duration label of a day audio file; empty when it cannot be measured.
QString recordingDurationLabel(const QString& audioPath);

// Where days are found besides the station: "<AppDataLocation>/TestData", and the test
// recording opened when no day is listed.
QString testDataFolderPath();
QString testRecordingPath();

// One row per day audio file directly in folder ("Wavestow_<day key>" with the extension
// "mp3" or "m4a" in any letter case), in listing order; empty when the folder cannot be
// listed. A row is live when its date is todayKey. With onlyDate, the files of that day alone
// are read (the listing is still the whole folder's).
std::vector<DailyRecording> scanOneRecordingsFolder(const QString& folder, const QString& todayKey,
                                                    const std::optional<QString>& onlyDate = {});

// The folders the day list reads, in order: the recordings folder when there is a station
// folder, then the test-data folder when it exists.
std::vector<QString> scannedRecordingsFolders();
// The rows of those folders; the first row met for a date wins. With onlyDate, only that
// day's.
std::vector<DailyRecording> scanRecordingsFolders(const QString& todayKey,
                                                  const std::optional<QString>& onlyDate = {});

// A day list after the files of one date changed on disk (a day deleted, or its first file
// made): the rows of date are replaced by found's row of that date, if any, in its
// newest-first place; every other row stays as it is.
void replaceDayRows(std::vector<DailyRecording>& rows, const QString& date,
                    std::vector<DailyRecording> found);

// A day list whose date may have changed since it was read: every row still marked live
// whose date is not todayKey is read again on its own (replaceDayRows), so it shows what any
// finished day shows and only today's row stays live. The day whose file the recorder is still
// writing (dayBeingWritten: audio runs into the old day's file for a moment after midnight)
// waits until that file is closed. True when a row was read again.
bool rereadEndedLiveDays(std::vector<DailyRecording>& rows, const QString& todayKey,
                         const std::optional<QString>& dayBeingWritten);

// Rows newest first (descending date text).
void sortNewestFirst(std::vector<DailyRecording>& rows);

// The date to select after a scan: today's when listed, else the first row's; none when
// there is no row (the selection stays).
std::optional<QString> dateToSelect(const std::vector<DailyRecording>& rows,
                                    const QString& todayKey);
