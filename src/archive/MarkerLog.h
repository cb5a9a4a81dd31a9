#pragma once

// The day's marker log "Wavestow_<day>.csv": reading it back
// (counting rows, parsing markers, splitting fields) and writing rows. Text is UTF-8.
//
// File format: line 1 is the header "timestamp,event,label,duration"; every further line is
// one marker: clock time, type, label, duration, joined by commas and ended by one line feed.

#include "archive/DayModel.h"

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kMarkerLogHeader[] = "timestamp,event,label,duration";

// ---- Reading ---------------------------------------------------------------------------

// Splits one line (without its line feed) into its fields, at least one. One left-to-right
// pass: outside quotes a comma ends a field and a double quote opens quoting only while the
// field is still empty; inside quotes "" gives one quote and any other quote closes quoting.
// Text after a closing quote joins the same field; an unclosed quote runs to the end of the
// line. Nothing is trimmed (spaces, tabs and carriage returns are content).
std::vector<std::string> parseCSVRow(std::string_view line);

// The non-empty lines of a log text, cut at each line feed. A carriage return directly
// followed by a line feed is one unit that is no line break and stays inside the line (so a
// file with CR LF line ends is one single line). Nothing else is trimmed.
std::vector<std::string_view> markerLogLines(std::string_view text);

// The seconds of a clock-time text: split at colons, empty pieces dropped, pieces that are
// not base-10 integers (optional sign, digits only) dropped; exactly three must remain
// (hours, minutes, seconds, no range check), else none. "10::00:05" is 36005 s,
// "10:00:05.5" none.
std::optional<double> clockTimeSec(std::string_view text);

// Replaces, row by row, invalid UTF-8 (a row torn inside a character, a stray byte) by
// U+FFFD; every other row stays as it is. The number of rows so repaired.
int repairMarkerLogText(std::string& text);
// The one reader of a marker log, for the day list, the timeline, the airchecks and the live
// refresh: the whole file with its rows repaired as above (logged, once per file and number);
// none when it is missing or unreadable.
std::optional<std::string> readMarkerLogText(const QString& path);

// Marker rows as the day list counts them: non-empty lines minus one for the header, never
// below 0; rows are not checked to be valid markers. 0 when the file cannot be read.
int countMarkerLines(const QString& path);
int countMarkerLinesInText(std::string_view text);

// The markers of a log text, in file order, unsorted. The first non-empty line is skipped
// unread (the header). A row is dropped when it has fewer than 3 fields or its time does not
// give exactly three whole numbers (hours, minutes, seconds: the time text split at colons,
// empty pieces dropped, pieces that are not base-10 integers dropped; no range check). The
// duration is field 4 read as C's strtod would read the whole field (else 0). Types
// "break_start" and "break_end" become "break", "vt_pre" "vt-pre", "vt_post" "vt-post".
std::vector<Marker> parseMarkerLog(std::string_view text);
// The same for a file; none when it cannot be read.
std::optional<std::vector<Marker>> parseMarkerCSV(const QString& path);

// ---- Writing ---------------------------------------------------------------------------

// A field as written: every carriage return and line feed becomes a space (no field ever
// breaks a line), then the text is enclosed in double quotes, with each double quote inside
// it doubled, when it holds a comma or a double quote; otherwise it is written as it is,
// spaces included. Used for all three text fields, so a comma in a type or clock time can
// no longer shift the fields of its row.
std::string csvEscape(std::string_view field);

// The duration field: exactly "0" when zero, otherwise C's "%g" (locale-free): 30 -> "30",
// 0.25 -> "0.25", 1e6 -> "1e+06".
std::string formatDuration(double durationSec);

// One complete row: the four fields through csvEscape/formatDuration, joined by commas, with
// the final line feed.
std::string markerLogRow(std::string_view clockTime, std::string_view type, std::string_view label,
                         double durationSec);

// Creates the log with its header line, written whole (a temporary file renamed into place
// without replacing anything), only when no file-system entry exists at path. Returns false,
// with the system's description and errno when asked for, when the header could not be
// written.
bool writeCSVHeaderIfNeeded(const QString& path, std::string* error = nullptr,
                            int* errorCode = nullptr);

// Writes the header when the file does not exist, then appends row at the end of the file
// (opened, appended and closed for this one row). The append never creates the file. On
// failure returns false and, when asked for, the file error's description and errno (the
// header's when it could not be written); a row written only in part is cut back out, so the
// file is as it was.
bool appendMarkerLogRow(const QString& path, std::string_view row, QString* error = nullptr,
                        int* errorCode = nullptr);
