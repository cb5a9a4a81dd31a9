// What the recorder said, on the status line: an outage's text comes back once another
// message has stood over it for a while (a hint shown then stays and gives the outage back),
// and a passing notice of ours (an export) ends with the recorder's text, not an empty line.
#include "shell/StatusBarView.h"
#include "support/TestController.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

namespace {

const QString kOutage = QString::fromUtf8(
    "Recording \u2014 writing Wavestow_2026-05-10.mp3 failed: No space left on device. Still "
    "trying.");
const QString kRecording =
    QString::fromUtf8("Recording (line input) \u2192 Wavestow_2026-05-10.mp3");

struct OutageCase {
    const char* name;
    bool outage;
    bool lineShowsRecorderText;
    double ageSec;
    bool returns;
};
void PrintTo(const OutageCase& c, std::ostream* os) {
    *os << c.name;
}

class OutageTextReturns : public ::testing::TestWithParam<OutageCase> {};

} // namespace

TEST_P(OutageTextReturns, OnlyARunningOutageCoveredLongEnough) {
    const OutageCase& c = GetParam();
    EXPECT_EQ(outageTextReturns(c.outage, c.lineShowsRecorderText, c.ageSec), c.returns);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutageTextReturns,
    ::testing::Values(OutageCase{"NoOutage", false, false, 60, false},
                      OutageCase{"OutageAlreadyShown", true, true, 60, false},
                      OutageCase{"CoveredJustNow", true, false, 0, false},
                      OutageCase{"CoveredNotQuiteLongEnough", true, false, 4.99, false},
                      OutageCase{"CoveredLongEnough", true, false, kOutageTextReturnSec, true},
                      OutageCase{"CoveredLong", true, false, 3600, true},
                      OutageCase{"ClockSetBack", true, false, -30, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Another message (an aircheck saved, a playback notice, a menu message) covers a running
// outage: the live refresh gives the line back to the outage once that message has stood a
// few seconds. Once the outage is over, other messages stay.
TEST(RecorderStatusLine, AnOutageCoveredByAnotherMessageComesBack) {
    ControllerStation s;
    TestController& c = s.make();
    c.startDisplayLoop();
    c.tickDisplay();
    c.setRecorderStatus(kOutage, true);
    c.setStatusText("Aircheck saved: Morning.mp3");
    for (int i = 0; i < 2; ++i) { // 2.05 s and 4.1 s later: it still stands
        s.clock.advance(2.05);
        c.tickDisplay();
        EXPECT_EQ(c.statusBarText->text(), "Aircheck saved: Morning.mp3");
    }
    s.clock.advance(2.05);
    c.tickDisplay();
    EXPECT_EQ(c.statusBarText->text(), kOutage);

    // The recorder is writing again: its text no longer comes back over other messages.
    c.setRecorderStatus(kRecording, false);
    c.setStatusText("Auto-resume on launch: ON");
    s.clock.advance(30);
    c.tickDisplay();
    EXPECT_EQ(c.statusBarText->text(), "Auto-resume on launch: ON");
}

// A hint shown when the outage comes back stays on the line; the outage is what the hint
// gives back.
TEST(RecorderStatusLine, AnOutageComingBackLeavesAShownHint) {
    ControllerStation s;
    TestController& c = s.make();
    c.startDisplayLoop();
    c.tickDisplay();
    c.setRecorderStatus(kOutage, true);
    c.setStatusText("Playback output lost \u2014 press play to reopen it.");
    c.showHint("Quick keyboard reference for the timeline.");
    s.clock.advance(6);
    c.tickDisplay();
    EXPECT_EQ(c.statusBarText->text(), "Quick keyboard reference for the timeline.");
    c.restoreStatus();
    EXPECT_EQ(c.statusBarText->text(), kOutage);
}

// An export's notice ends with the recorder's text; a message written while it ran stays.
TEST(RecorderStatusLine, AnExportsNoticeEndsWithTheRecordersText) {
    ControllerStation s;
    TestController& c = s.make();
    c.setRecorderStatus(kRecording, false);
    c.selections = {Selection{QUuid::createUuid(), 10, 20}};
    const QString out = s.home.file("cut.mp3");

    // No day is loaded, so each export fails after its save panel.
    s.dialogs.alertAnswers = {0, 0};
    s.dialogs.saveAnswers = {out};
    c.exportSelections();
    EXPECT_EQ(c.statusBarText->text(), "Exporting\u2026");
    c.setStatusText("Aircheck saved: Morning.mp3");
    ASSERT_TRUE(waitUntil([&] { return s.dialogs.alerts.size() == 2; }));
    EXPECT_EQ(s.dialogs.alerts[1].title, "Export failed");
    EXPECT_EQ(c.statusBarText->text(), "Aircheck saved: Morning.mp3");

    s.dialogs.alertAnswers = {0, 0};
    s.dialogs.saveAnswers = {out};
    c.exportSelections();
    ASSERT_TRUE(waitUntil([&] { return s.dialogs.alerts.size() == 4; }));
    EXPECT_EQ(c.statusBarText->text(), kRecording);
}
