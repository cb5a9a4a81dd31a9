#pragma once

// Time texts of the day files and the marker link: ISO 8601 internet date-times with
// fractional seconds, and the local clock time with milliseconds.

#include <optional>
#include <string>
#include <string_view>

// "2025-03-14T05:00:01.250Z": UTC with three decimals (the manifest's start time).
std::string formatIso8601UtcMillis(double secondsSince1970);

// Whether a time text must carry fractional seconds.
enum class IsoFraction { required, optional };

// Reads the internet date-time form with fractional seconds and a time-zone designator:
// "yyyy-MM-ddTHH:mm:ss.f…" followed by "Z", "±HH:MM" or "±HHMM"; one fractional digit at
// least. With IsoFraction::optional, "yyyy-MM-ddTHH:mm:ss" and the designator is read too.
// Anything else (a missing fraction that is required, no zone, trailing text, a field out
// of range) is none. Seconds since 1970-01-01 UTC.
std::optional<double> parseIso8601WithFraction(std::string_view text,
                                               IsoFraction fraction = IsoFraction::required);

// The local clock time of an instant as "HH:mm:ss.SSS" (milliseconds truncated).
std::string formatLocalClockMillis(double secondsSince1970);

// The local clock time of an instant as "HH:mm:ss" (the fraction truncated).
std::string formatLocalClock(double secondsSince1970);
