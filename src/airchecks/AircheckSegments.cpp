/*
 * Turns a day's marker log into aircheck segments. Rows are parsed into timed events and paired
 * into open/close spans for the chosen mode. Each span is widened by kAircheckContextSec, then the
 * spans are sorted, merged and clamped at zero. The hour-window filter and the length sum work on
 * those segments afterwards, and aircheckSegmentsOfLog is the entry point that reads the file
 * first.
 */
#include "airchecks/AircheckSegments.h"

#include "archive/MarkerLog.h"

#include <algorithm>
#include <string>

namespace {

bool isOpening(const std::string& type, AircheckMode mode) {
    if (mode == AircheckMode::liveMic) {
        return type == "mic_start";
    }
    return type == "vt_start" || type == "vt_pre";
}

bool isClosing(const std::string& type, AircheckMode mode) {
    if (mode == AircheckMode::liveMic) {
        return type == "mic_end";
    }
    return type == "vt_end" || type == "vt_post";
}

struct LogEvent {
    std::string type;
    double timeSec = 0;
};

struct Span {
    double startSec = 0;
    double endSec = 0;
};

} // namespace

std::vector<Selection> aircheckSegments(std::string_view logText, AircheckMode mode) {
    const auto lines = markerLogLines(logText);
    std::vector<LogEvent> events;
    // Rows with fewer than two fields or an unreadable clock time are skipped silently. Field 0 is
    // the time and field 1 the type.
    for (size_t i = 1; i < lines.size(); ++i) { // line 0 is the header
        auto fields = parseCSVRow(lines[i]);
        if (fields.size() < 2) {
            continue;
        }
        const auto timeSec = clockTimeSec(fields[0]);
        if (!timeSec) {
            continue;
        }
        events.push_back(LogEvent{std::move(fields[1]), *timeSec});
    }
    // The sort is stable, so an opening and a closing logged at the same second keep their written
    // order, which decides whether they pair.
    std::stable_sort(events.begin(), events.end(),
                     [](const LogEvent& a, const LogEvent& b) { return a.timeSec < b.timeSec; });

    std::vector<Span> spans;
    bool isOpen = false;
    double openStartSec = 0;
    for (const LogEvent& event : events) {
        // An opening while a span is open only moves the start, so "mic_start 100, mic_start 120,
        // mic_end 130" yields one span from 120.
        if (isOpening(event.type, mode)) {
            isOpen = true;
            openStartSec = event.timeSec;
        } else if (isClosing(event.type, mode) && isOpen) {
            // For example, mic_start at 100 and mic_end at 130 give the span 92 to 138.
            spans.push_back(
                Span{openStartSec - kAircheckContextSec, event.timeSec + kAircheckContextSec});
            isOpen = false;
        }
    }
    // Merging below looks only at the last merged span, which is correct only when starts ascend.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.startSec < b.startSec; });

    std::vector<Span> merged;
    for (const Span& span : spans) {
        // The test is "<=", so touching spans merge too: 92..138 and 138..160 become 92..160. The
        // max keeps a span wholly inside another from shortening it.
        if (!merged.empty() && span.startSec <= merged.back().endSec) {
            merged.back().endSec = std::max(merged.back().endSec, span.endSec);
        } else {
            merged.push_back(span);
        }
    }

    std::vector<Selection> segments;
    segments.reserve(merged.size());
    for (const Span& span : merged) {
        Selection segment;
        // Clamped only after merging. A mic_start at 3 s widens to -5 and becomes 0, while the end
        // keeps its widened value even past the day's length.
        segment.startSec = std::max(0.0, span.startSec);
        segment.endSec = span.endSec;
        segments.push_back(segment);
    }
    return segments;
}

std::vector<Selection> aircheckSegmentsOfLog(const QString& logPath, AircheckMode mode) {
    const auto text = readMarkerLogText(logPath);
    return text ? aircheckSegments(*text, mode) : std::vector<Selection>{};
}

std::vector<Selection> segmentsStartingInWindow(const std::vector<Selection>& segments,
                                                int startHour, int endHour) {
    const double windowStart = double(startHour) * 3600.0;
    const double windowEnd = hourWindowEndSec(endHour);
    std::vector<Selection> kept;
    for (const Selection& segment : segments) {
        // Only the start is tested. For example, startHour 6 and endHour 20 give [21600, 75600),
        // and a segment starting at 75599 is kept whole.
        if (segment.lowSec() >= windowStart && segment.lowSec() < windowEnd) {
            kept.push_back(segment);
        }
    }
    return kept;
}

double hourWindowEndSec(int endHour) {
    // endHour 23 gives 86400, which the scheduler treats as midnight.
    return (double(endHour) + 1.0) * 3600.0;
}

double totalDurationSec(const std::vector<Selection>& segments) {
    double total = 0;
    for (const Selection& segment : segments) {
        total += segment.durationSec();
    }
    return total;
}
