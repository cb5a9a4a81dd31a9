// The segments of an aircheck from a marker log's text: pairing, widening, merging and the
// rows that are skipped.
#include "airchecks/AircheckSegments.h"
#include "support/TestController.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using Spans = std::vector<std::pair<double, double>>;

// Keeps only start and end, so expectations ignore ids and other fields.
Spans spansOf(const std::vector<Selection>& segments) {
    Spans spans;
    for (const Selection& s : segments) {
        spans.emplace_back(s.startSec, s.endSec);
    }
    return spans;
}

// Seconds from midnight; hours of 24 or more give times past the day.
double at(int h, int m, int s) {
    return h * 3600.0 + m * 60.0 + s;
}

// The header row most cases begin with; the headerless case shows the first line is always read as
// the header.
const std::string kHeader = "timestamp,event,label,duration\n";

struct SegmentCase {
    const char* name;
    std::string log; // the whole text
    AircheckMode mode;
    Spans expected;
};

} // namespace

TEST(AircheckSegments, PairedWidenedAndMerged) {
    const auto live = AircheckMode::liveMic;
    const auto vt = AircheckMode::voicetracked;
    // Every span is widened by 8 s each side: 10:00:00 to 10:03:00 becomes 09:59:52 to 10:03:08. A
    // 16 s gap leaves widened ends at 10:01:08 and 10:01:08, which merge, while 17 s gives
    // 10:01:08 and 10:01:09, which stay apart. 00:00:03 widens to 0 at most, but 23:59:58 widens
    // to 86406, past the day. "10::00:10" reads as 10:00:10, giving 10:00:02 to 10:00:28, and
    // 25:00:00 gives 90000 - 8.
    const std::vector<SegmentCase> cases = {
        {"one pair widened by 8 s",
         kHeader + "10:00:00,mic_start,,0\n10:03:00,mic_end,,0\n",
         live,
         {{at(9, 59, 52), at(10, 3, 8)}}},
        {"latest opening wins",
         kHeader + "10:00:00,mic_start,,0\n10:05:00,mic_start,,0\n10:06:00,mic_end,,0\n",
         live,
         {{at(10, 4, 52), at(10, 6, 8)}}},
        {"closing without opening, opening never closed",
         kHeader + "09:00:00,mic_end,,0\n10:00:00,mic_start,,0\n10:01:00,mic_end,,0\n"
                   "11:00:00,mic_start,,0\n",
         live,
         {{at(9, 59, 52), at(10, 1, 8)}}},
        {"a 16 s gap merges",
         kHeader + "10:00:00,mic_start,,0\n10:01:00,mic_end,,0\n10:01:16,mic_start,,0\n"
                   "10:02:00,mic_end,,0\n",
         live,
         {{at(9, 59, 52), at(10, 2, 8)}}},
        {"a 17 s gap does not",
         kHeader + "10:00:00,mic_start,,0\n10:01:00,mic_end,,0\n10:01:17,mic_start,,0\n"
                   "10:02:00,mic_end,,0\n",
         live,
         {{at(9, 59, 52), at(10, 1, 8)}, {at(10, 1, 9), at(10, 2, 8)}}},
        {"start clamped at 0, end past the day",
         kHeader + "00:00:03,mic_start,,0\n00:00:10,mic_end,,0\n23:59:00,mic_start,,0\n"
                   "23:59:58,mic_end,,0\n",
         live,
         {{0, at(0, 0, 18)}, {at(23, 58, 52), 86406}}},
        {"raw voicetrack types, later opening wins, vt_post unmatched",
         kHeader + "11:00:00,vt_pre,,0\n11:00:05,vt_start,,0\n11:00:40,vt_end,,0\n"
                   "11:00:45,vt_post,,0\n",
         vt,
         {{at(10, 59, 57), at(11, 0, 48)}}},
        {"the timeline's renamed types are not voicetracks",
         kHeader + "11:00:00,vt-pre,,0\n11:00:40,vt-post,,0\n",
         vt,
         {}},
        {"rows out of order are paired in time order",
         kHeader + "10:01:00,mic_end,,0\n10:00:00,mic_start,,0\n",
         live,
         {{at(9, 59, 52), at(10, 1, 8)}}},
        {"fraction skipped, empty piece dropped, no range check",
         kHeader + "10:00:05.5,mic_start,,0\n10::00:10,mic_start,,0\n10:00:20,mic_end,,0\n"
                   "25:00:00,mic_start,,0\n25:00:01,mic_end,,0\n",
         live,
         {{at(10, 0, 2), at(10, 0, 28)}, {90000 - 8, 90009}}},
        {"a type with a trailing space matches nothing",
         kHeader + "10:00:00,mic_start ,,0\n10:01:00,mic_end,,0\n",
         live,
         {}},
        {"each mode ignores the other's markers and other types",
         kHeader + "10:00:00,vt_start,,0\n10:00:30,hour,,0\n10:00:40,break_start,,0\n"
                   "10:01:00,vt_end,,0\n",
         live,
         {}},
        {"fewer than two fields skipped",
         kHeader + "10:00:00\n10:00:00,mic_start\n10:01:00,mic_end\n",
         live,
         {{at(9, 59, 52), at(10, 1, 8)}}},
        {"quoted type field",
         kHeader + "10:00:00,\"mic_start\",\"a, b\",0\n10:01:00,mic_end,,0\n",
         live,
         {{at(9, 59, 52), at(10, 1, 8)}}},
        {"CR LF lines read as the header alone",
         "timestamp,event,label,duration\r\n10:00:00,mic_start,,0\r\n10:01:00,mic_end,,0\r\n",
         live,
         {}},
        {"without a header the first marker is lost",
         "10:00:00,mic_start,,0\n10:01:00,mic_end,,0\n",
         live,
         {}},
        {"empty text", "", live, {}},
        {"header only", kHeader, live, {}},
    };
    for (const SegmentCase& c : cases) {
        // The name is printed with any mismatch.
        EXPECT_EQ(spansOf(aircheckSegments(c.log, c.mode)), c.expected) << c.name;
    }
}

TEST(AircheckSegments, EachSegmentHasItsOwnId) {
    const auto segments = aircheckSegments(kHeader + "10:00:00,mic_start,,0\n10:01:00,mic_end,,0\n"
                                                     "11:00:00,mic_start,,0\n11:01:00,mic_end,,0\n",
                                           AircheckMode::liveMic);
    ASSERT_EQ(segments.size(), 2u);
    // Two segments from one log get different ids.
    EXPECT_NE(segments[0].id, segments[1].id);
}

TEST(AircheckSegments, WindowKeepsSegmentsByTheirWidenedStart) {
    std::vector<Selection> segments(4);
    segments[0].startSec = at(5, 59, 57); // a marker at 06:00:05, widened
    segments[0].endSec = at(6, 10, 0);
    segments[1].startSec = at(6, 0, 0);
    segments[1].endSec = at(6, 1, 0);
    segments[2].startSec = at(9, 59, 59); // runs past the window: kept whole
    segments[2].endSec = at(10, 30, 0);
    segments[3].startSec = at(10, 0, 0);
    segments[3].endSec = at(10, 1, 0);
    // The window 6 to 9 keeps starts from 06:00:00 up to but not including 10:00:00. Segment 0 is
    // dropped although its marker lay inside, segment 2 is kept whole, and segment 3 is dropped.
    EXPECT_EQ(spansOf(segmentsStartingInWindow(segments, 6, 9)),
              (Spans{{at(6, 0, 0), at(6, 1, 0)}, {at(9, 59, 59), at(10, 30, 0)}}));
    // 06:00 to 06:01 is 60 s, and 09:59:59 to 10:30:00 is 1801 s.
    EXPECT_EQ(totalDurationSec(segmentsStartingInWindow(segments, 6, 9)), 60.0 + 1801.0);
    // The last hour of a stored card is taken as it is: the window's end never overflows.
    EXPECT_EQ(segmentsStartingInWindow(segments, 6, std::numeric_limits<int>::max()).size(), 3u);
    // 2147483648 is one more than the largest int, so the end is computed in floating point.
    EXPECT_EQ(hourWindowEndSec(std::numeric_limits<int>::max()), 2147483648.0 * 3600.0);
}

// A window whose last hour is the day's last runs to midnight: a segment starting in the
// day's last second is kept, one starting before the hour or at midnight is not.
TEST(AircheckSegments, WindowAtTheDaysLastHourRunsToMidnight) {
    std::vector<Selection> segments(4);
    segments[0].startSec = at(22, 59, 59) + 0.5;
    segments[0].endSec = at(23, 0, 30);
    segments[1].startSec = at(23, 0, 0);
    segments[1].endSec = at(23, 1, 0);
    segments[2].startSec = at(23, 59, 59) + 0.5; // runs past midnight: kept whole
    segments[2].endSec = at(24, 0, 30);
    segments[3].startSec = at(24, 0, 0);
    segments[3].endSec = at(24, 1, 0);
    // The window 23..23 covers 82800 up to 86400; segment 0 starts just before it, and segment 3
    // starts at 86400 itself.
    EXPECT_EQ(spansOf(segmentsStartingInWindow(segments, 23, 23)),
              (Spans{{at(23, 0, 0), at(23, 1, 0)}, {at(23, 59, 59) + 0.5, at(24, 0, 30)}}));
    // The whole-day window keeps segments 0 to 2 and still drops the one at midnight.
    EXPECT_EQ(spansOf(segmentsStartingInWindow(segments, 0, 23)).size(), 3u);
    EXPECT_EQ(hourWindowEndSec(23), at(24, 0, 0)); // the day's end
}

TEST(AircheckSegments, ControllerReadsTheLoadedDaysLog) {
    ControllerStation s;
    TestController& c = s.make();
    // No loaded day gives no segments, and so does a loaded day with no log.
    EXPECT_TRUE(c.computeAircheckSegments(AircheckMode::liveMic).empty()); // nothing loaded

    const QString day = QStringLiteral("2026-05-09");
    c.loadedFileURL = s.dayFile(day);
    EXPECT_TRUE(c.computeAircheckSegments(AircheckMode::liveMic).empty()); // no log
    s.writeMarkers(day, "10:00:00,mic_start,,0\n10:01:00,mic_end,,0\n");
    EXPECT_EQ(spansOf(c.computeAircheckSegments(AircheckMode::liveMic)),
              (Spans{{at(9, 59, 52), at(10, 1, 8)}}));
    // A 0xff byte is not valid UTF-8, and then the whole log yields nothing, not just the row
    // holding it.
    writeFile(s.dayFile(day, "csv"), QByteArray(kHeader.data()) + "10:00:00,mic_start,\xff,0\n");
    EXPECT_TRUE(c.computeAircheckSegments(AircheckMode::liveMic).empty()); // not UTF-8
}
