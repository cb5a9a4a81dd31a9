/*
 * Reads the loaded day's markers for the transport: the span under the playhead, the text naming
 * it, and where marker and hour jumps land. spanPlayingAt gathers candidates from markers that
 * carry their own duration and from start/end pairs rebuilt per kind in time order, then picks the
 * latest start. nowPlayingText builds its text on that result. The jump functions walk a
 * time-sorted copy forward or backward.
 */
#include "timeline/TransportNavigation.h"

#include <algorithm>
#include <cmath>

namespace {

// One pairing rule: the types that open and close a span, and the type the rebuilt span is
// reported as.
struct SpanPair {
    const char* start;
    const char* end;
    const char* span;
};
constexpr SpanPair kSpanPairs[] = {
    {"vt_start", "vt_end", "vt"},
    {"mic_start", "mic_end", "mic"},
};

// The types whose markers carry their own duration; the others count only through kSpanPairs.
bool isDirectSpan(const std::string& type) {
    return type == "vt" || type == "break" || type == "mic";
}

QString kindOf(const std::string& type) {
    if (type == "vt") {
        return QStringLiteral("Voicetrack");
    }
    if (type == "break") {
        return QStringLiteral("Stopset");
    }
    // Only "vt", "break" and "mic" spans reach this, so here the type is "mic".
    return QStringLiteral("Live mic");
}

std::vector<Marker> sortedByTime(std::vector<Marker> markers) {
    // The stable sort keeps a start and an end at the same second in their input order, and
    // pairing depends on that order.
    std::stable_sort(markers.begin(), markers.end(),
                     [](const Marker& a, const Marker& b) { return a.timeSec < b.timeSec; });
    return markers;
}

} // namespace

std::optional<Marker> spanPlayingAt(const std::vector<Marker>& markers, double playheadSec) {
    std::vector<Marker> candidates;
    for (const Marker& m : markers) {
        if (isDirectSpan(m.type) && m.timeSec <= playheadSec &&
            playheadSec <= m.timeSec + m.durationSec) {
            candidates.push_back(m);
        }
    }
    for (const SpanPair& pair : kSpanPairs) {
        std::vector<Marker> ends;
        // Each kind is paired on its own, so a "mic_end" never closes a "vt_start".
        std::copy_if(markers.begin(), markers.end(), std::back_inserter(ends),
                     [&](const Marker& m) { return m.type == pair.start || m.type == pair.end; });
        std::optional<Marker> open;
        for (const Marker& m : sortedByTime(std::move(ends))) {
            if (m.type == pair.start) {
                open = m;
            } else if (open) {
                if (open->timeSec <= playheadSec && playheadSec <= m.timeSec) {
                    candidates.push_back(
                        Marker{pair.span, open->timeSec, open->label, m.timeSec - open->timeSec});
                }
                // Any end clears the open start, so one end closes at most one span.
                open.reset();
            }
        }
    }
    if (candidates.empty()) {
        return std::nullopt;
    }
    // Latest start first; the stable sort lets the earlier candidate win a tie, with direct spans
    // ahead of pairs and vt pairs ahead of mic pairs.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Marker& a, const Marker& b) { return a.timeSec > b.timeSec; });
    return candidates.front();
}

QString nowPlayingText(const std::vector<Marker>& markers, double playheadSec) {
    const std::optional<Marker> span = spanPlayingAt(markers, playheadSec);
    if (!span) {
        return QStringLiteral("Now playing: music / programming");
    }
    return QStringLiteral("Now playing: ") + kindOf(span->type) + QStringLiteral(" \u2014 ") +
           QString::fromStdString(span->label);
}

std::optional<double> markerJumpTarget(const std::vector<Marker>& markers, double playheadSec,
                                       int direction) {
    const std::vector<Marker> sorted = sortedByTime(markers);
    // The 0.5 s margin steps past a marker the playhead sits on: from 100.3 with markers at 100
    // and 150, next gives 150 and previous finds none.
    if (direction >= 1) {
        for (const Marker& m : sorted) {
            if (m.timeSec > playheadSec + 0.5) {
                return m.timeSec;
            }
        }
        return std::nullopt;
    }
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        if (it->timeSec < playheadSec - 0.5) {
            return it->timeSec;
        }
    }
    return std::nullopt;
}

double hourJumpTarget(double playheadSec, int hours) {
    // Truncating gives the current hour: a playhead at 5400 with hours +1 lands at 7200, and with
    // -1 at 0.
    const double hour = std::trunc(playheadSec / 3600);
    // In whole hours, without overflow for any playhead a day can hold.
    const long long target = (static_cast<long long>(hour) + hours) * 3600;
    return double(target);
}
