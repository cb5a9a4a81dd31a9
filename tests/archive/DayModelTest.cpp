// The day model records.
#include "archive/DayModel.h"
#include "archive/MarkerLog.h"

#include <gtest/gtest.h>

// Each case gives the edges as marked and the values expected from them: the earlier edge, the
// later edge and their distance in seconds.
struct SelectionCase {
    double startSec, endSec, lowSec, highSec, durationSec;
};
// Short parameter text in test names and failure messages.
void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.startSec << ".." << c.endSec;
}

class SelectionSpan : public ::testing::TestWithParam<SelectionCase> {};

// Edges are stored as marked, so 160 then 100 stays that way, while lowSec and highSec sort them
// on read: lowSec 100, highSec 160, durationSec 60; a zero-length 42.5 to 42.5 gives 0.
TEST_P(SelectionSpan, OrdersItsEdgesOnRead) {
    const auto& c = GetParam();
    const Selection s{QUuid::createUuid(), c.startSec, c.endSec};
    EXPECT_EQ(s.startSec, c.startSec) << "edges keep the order they were marked in";
    EXPECT_EQ(s.endSec, c.endSec);
    EXPECT_EQ(s.lowSec(), c.lowSec);
    EXPECT_EQ(s.highSec(), c.highSec);
    EXPECT_EQ(s.durationSec(), c.durationSec);
    EXPECT_GE(s.durationSec(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectionSpan,
                         ::testing::Values(SelectionCase{100, 160, 100, 160, 60},
                                           SelectionCase{160, 100, 100, 160, 60},
                                           SelectionCase{42.5, 42.5, 42.5, 42.5, 0},
                                           SelectionCase{0, 86400, 0, 86400, 86400}));

// Derived values are worked out on each read, not stored: moving endSec from 20 to 5 makes it the
// low edge, giving 5, 10 and a duration of 5.
TEST(SelectionTest, EdgesCanBeMovedAndDerivedValuesFollow) {
    Selection s{QUuid::createUuid(), 10, 20};
    s.endSec = 5;
    EXPECT_EQ(s.lowSec(), 5);
    EXPECT_EQ(s.highSec(), 10);
    EXPECT_EQ(s.durationSec(), 5);
}

// Default construction gives a fresh non-null id each time, while a copy keeps the id of its
// source.
TEST(SelectionTest, EachNewSelectionHasItsOwnId) {
    const Selection a;
    const Selection b;
    EXPECT_FALSE(a.id.isNull());
    EXPECT_NE(a.id, b.id);
    const Selection copy = a;
    EXPECT_EQ(copy.id, a.id) << "a copy is the same selection";
}

// Fields are set in declaration order; audioURL, the last, is left out here and so starts empty.
TEST(DailyRecordingTest, MadeWithoutAudioURLHasNone) {
    const DailyRecording row{"2026-05-08", "Fri", true, "06:30", 12, std::nullopt, std::nullopt};
    EXPECT_EQ(row.audioURL, std::nullopt);
    EXPECT_EQ(row.warning, std::nullopt);
    EXPECT_EQ(row.expiresInDays, std::nullopt);
    EXPECT_EQ(row.markerCount, 12);
}

// The copy holds its own optional, so assigning or resetting its audioURL leaves the original's
// path in place.
TEST(DailyRecordingTest, ChangingTheAudioURLOfACopyLeavesTheOriginal) {
    DailyRecording row{"2026-05-08",
                       "Fri",
                       false,
                       "24:00",
                       3,
                       std::nullopt,
                       std::nullopt,
                       std::string("/st/Logs/Audio/Wavestow_2026-05-08.mp3")};
    DailyRecording copy = row;
    copy.audioURL = "/elsewhere/Wavestow_2026-05-08.mp3";
    EXPECT_EQ(row.audioURL, "/st/Logs/Audio/Wavestow_2026-05-08.mp3");
    copy.audioURL.reset();
    EXPECT_TRUE(row.audioURL.has_value());
}

// Hours past 24 are accepted in the log's time column: 25:00:00 reads as 25 × 3600 = 90000
// seconds.
TEST(MarkerTest, ReadFromA25HourRowKeepsItsTime) {
    const auto markers = parseMarkerLog("timestamp,event,label,duration\n25:00:00,hour,,0\n");
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].timeSec, 90000);
}

TEST(MarkerTest, IsMadeWithItsFourFieldsInOrder) {
    const Marker m{"vt-pre", 45015, "Intro", 12.5};
    EXPECT_EQ(m.type, "vt-pre");
    EXPECT_EQ(m.timeSec, 45015);
    EXPECT_EQ(m.label, "Intro");
    EXPECT_EQ(m.durationSec, 12.5);
}

// Appending a bucket does not update maxRMS, which stays 0.4.
TEST(PeaksDataTest, IsMadeWithItsFourFieldsInOrderAndGrows) {
    PeaksData peaks{0.25, 0.5, {0.1f, 0.4f}, 0.4f};
    peaks.rms.push_back(0.2f);
    peaks.totalDurationSec += 0.25;
    EXPECT_EQ(peaks.bucketSec, 0.25);
    EXPECT_EQ(peaks.totalDurationSec, 0.75);
    EXPECT_EQ(peaks.rms.size(), 3u);
    EXPECT_EQ(peaks.maxRMS, 0.4f);
}
