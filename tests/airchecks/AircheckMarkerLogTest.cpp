// The aircheck builder reads a day's marker log through the archive's one reader: a row that
// a full disk tore inside a character hides none of the day's live segments.
#include "airchecks/AircheckSegments.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

TEST(AircheckMarkerLog, TornRowDoesNotHideTheDaysLiveSegments) {
    TestHome home;
    const QString log = home.file("Wavestow_2026-05-08.csv");
    writeFile(log, "timestamp,event,label,duration\n"
                   "09:00:00,mic_start,Morgen,0\n"
                   "09:05:00,mic_end,,0\n"
                   "09:30:00,song,Gr\xc3\n" // cut inside "ü"
                   "10:00:00,mic_start,Grüße,0\n"
                   "10:02:00,mic_end,,0\n");
    const auto segments = aircheckSegmentsOfLog(log, AircheckMode::liveMic);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].startSec, 9 * 3600.0 - kAircheckContextSec);
    EXPECT_EQ(segments[1].endSec, 10 * 3600.0 + 120 + kAircheckContextSec);
}
