/*
 * Table-driven tests of the timeline transport helpers. They check which marker span is reported
 * as now playing at a given second, and where marker and whole-hour jumps land. Marker lists are
 * built with the local helpers, times are seconds from midnight, and each case carries its name
 * into the failure message.
 */
#include "timeline/TransportNavigation.h"

#include <gtest/gtest.h>

namespace {

// Seconds since midnight, e.g. hms(10, 5) gives 36000 + 300 = 36300.
double hms(int h, int m, int s = 0) {
    return h * 3600.0 + m * 60.0 + s;
}

// Fields go in aggregate order type, time, label, duration, so a marker left at the default
// duration is a span of length 0.
Marker marker(const char* type, double at, const char* label = "", double duration = 0) {
    return Marker{type, at, label, duration};
}

} // namespace

TEST(NowPlaying, TheSpanThatStartedLatestIsPlaying) {
    // A voicetrack 10:00–10:10 from its start and end, a break inside it 10:05 for 120 s.
    const std::vector<Marker> vtAndBreak = {
        marker("vt_start", hms(10, 0), "Morning VT"),
        marker("break", hms(10, 5), "Ads", 120),
        marker("vt_end", hms(10, 10)),
    };
    // Two starts before one end: the later start opens the span.
    const std::vector<Marker> twoStarts = {
        marker("vt_start", hms(10, 0), "first"),
        marker("vt_start", hms(10, 2), "second"),
        marker("vt_end", hms(10, 5)),
    };
    // An end before any start and a start never ended make nothing.
    const std::vector<Marker> unpaired = {
        marker("vt_end", hms(9, 0)),
        marker("vt_start", hms(9, 30), "open"),
        marker("mic_start", hms(9, 40), "mic open"),
        marker("vt-pre", hms(9, 45), "pre", 300),
    };
    const std::vector<Marker> micSpan = {marker("mic_start", hms(8, 0)),
                                         marker("mic_end", hms(8, 1))};
    struct Case {
        const char* name;
        const std::vector<Marker>* markers;
        double at;
        const char* text;
    };
    const std::vector<Marker> none;
    // The break runs from 36300 to 36420 (10:07), so the expected text still names it at 10:07 and
    // only returns to the voicetrack at 10:08.
    const Case cases[] = {
        {"no markers", &none, hms(10, 0), "Now playing: music / programming"},
        {"break inside a voicetrack", &vtAndBreak, hms(10, 6), "Now playing: Stopset \u2014 Ads"},
        {"break's last second", &vtAndBreak, hms(10, 7), "Now playing: Stopset \u2014 Ads"},
        {"after the break", &vtAndBreak, hms(10, 8), "Now playing: Voicetrack \u2014 Morning VT"},
        {"before the later start", &twoStarts, hms(10, 1), "Now playing: music / programming"},
        {"the later start", &twoStarts, hms(10, 3), "Now playing: Voicetrack \u2014 second"},
        {"unpaired ends", &unpaired, hms(9, 50), "Now playing: music / programming"},
        {"empty label keeps the dash", &micSpan, hms(8, 0, 30), "Now playing: Live mic \u2014 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nowPlayingText(*c.markers, c.at).toStdString(), c.text) << c.name;
    }
    // A span of length 0 counts only exactly on its second.
    const std::vector<Marker> instant = {marker("break", 100, "x")};
    EXPECT_TRUE(spanPlayingAt(instant, 100));
    EXPECT_FALSE(spanPlayingAt(instant, 100.01));
}

TEST(TransportJumps, MarkersMoreThanHalfASecondAwayAndWholeHours) {
    const std::vector<Marker> ahead = {marker("hour", 101.0), marker("break", 100.25),
                                       marker("custom", 100.5)};
    // Both 100.25 and 100.5 lie no more than half a second from 100.0, so the jump skips them and
    // lands on 101.0.
    EXPECT_EQ(markerJumpTarget(ahead, 100.0, 1), 101.0);
    const std::vector<Marker> behind = {marker("hour", 100.75), marker("break", 100.25)};
    // Going back from 101.0, 100.75 is only 0.25 s away and is skipped.
    EXPECT_EQ(markerJumpTarget(behind, 101.0, -1), 100.25);
    EXPECT_EQ(markerJumpTarget({}, 50, 1), std::nullopt);
    EXPECT_EQ(markerJumpTarget(behind, 100.0, -1), std::nullopt);

    struct Case {
        double from;
        int hours;
        double to;
    };
    // Backward from 10:30 lands on 9:00, not 10:00. Results are not kept inside the day, so 0:20
    // back gives -3600 and 23:10 forward gives 86400.
    const Case hours[] = {
        {hms(10, 30), -1, hms(9, 0)}, {hms(10, 0), -1, hms(9, 0)}, {hms(10, 30), 1, hms(11, 0)},
        {hms(0, 20), -1, -3600},      {hms(23, 10), 1, 86400},
    };
    for (const Case& c : hours) {
        EXPECT_EQ(hourJumpTarget(c.from, c.hours), c.to) << c.from;
    }
}
