#pragma once

// The spans of an aircheck: the moments the microphone was open ("Live DJ") or every
// voicetrack, read from a day's marker log, each widened on both sides so the audio around
// it is heard, and merged where they then overlap or touch.

#include "archive/DayModel.h"

#include <QString>
#include <string_view>
#include <vector>

// Which spans an aircheck holds. Live DJ: "mic_start" to "mic_end". Voicetracks: "vt_start"
// or "vt_pre" to "vt_end" or "vt_post". Types are the raw ones of the log, compared exactly.
enum class AircheckMode : int { liveMic, voicetracked };

// Seconds added before the start and after the end of every span.
inline constexpr double kAircheckContextSec = 8.0;

// The segments of a marker log's text, ascending, none overlapping or touching. The first
// non-empty line is skipped unread (the header); a row needs a clock time of exactly three
// whole numbers and a type. Rows are paired in time order (stable for equal times): an
// opening starts a span (a later opening replaces an earlier one still open), a closing
// ends the open span and is ignored when none is open; a span still open at the end yields
// nothing. Each segment's start is never below 0; its end is not limited.
std::vector<Selection> aircheckSegments(std::string_view logText, AircheckMode mode);

// The same for the log file at path (read by readMarkerLogText); empty when it is missing
// or unreadable.
std::vector<Selection> aircheckSegmentsOfLog(const QString& logPath, AircheckMode mode);

// The segments whose widened start lies in the hour window [startHour, endHour + 1) hours
// of the day; a kept segment stays whole even when it runs past the window's end.
std::vector<Selection> segmentsStartingInWindow(const std::vector<Selection>& segments,
                                                int startHour, int endHour);

// Second of the day at which a window whose last hour is endHour ends (the full hour after
// it); in floating point, so no stored hour can overflow.
double hourWindowEndSec(int endHour);

// The sum of the segments' lengths in seconds.
double totalDurationSec(const std::vector<Selection>& segments);
