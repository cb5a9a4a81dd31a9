// When scheduled airchecks are due, and a scheduled run end to end: the card stored in the
// settings, the day's files written in the test, the first display tick writing the file.
#include "airchecks/AircheckScheduler.h"
#include "ConnectedHub.h"
#include "airchecks/ScheduledAircheckCardView.h"
#include "archive/DayFiles.h"
#include "platform/Settings.h"
#include "shell/StatusBarView.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestController.h"
#include "support/TestFiles.h"
#include "support/Wait.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Builds a local date-time from "yyyy-MM-dd" text and a clock time, so each case reads as a
// wall-clock moment.
QDateTime localTime(const char* day, int h, int m, int s) {
    return QDateTime(QDate::fromString(QString::fromLatin1(day), u"yyyy-MM-dd"), QTime(h, m, s));
}

// An active draft labelled "Show"; lastRun defaults to the empty text, and the cases that pass a
// day there are the ones testing an earlier run.
ScheduledAircheckCard card(std::vector<int> days, int startHour, int endHour,
                           const char* lastRun = "") {
    ScheduledAircheckCard c = ScheduledAircheckCard::newDraft();
    c.label = QStringLiteral("Show");
    c.active = true;
    c.daysOfWeek = std::move(days);
    c.startHour = startHour;
    c.endHour = endHour;
    c.lastRunDate = QString::fromLatin1(lastRun);
    return c;
}

// Each due run becomes "index day" text, so a case checks which card and which day in one vector
// comparison.
std::vector<QString> dueDates(const std::vector<ScheduledAircheckCard>& cards,
                              const QDateTime& now) {
    std::vector<QString> dates;
    for (const DueAircheck& run : dueAirchecks(cards, now)) {
        dates.push_back(QString::number(run.cardIndex) + " " + run.dateString);
    }
    return dates;
}

// Writes through the same encoder the controller reads, so the controller under test starts from
// these cards; storedCards decodes them back to check the stamps a run leaves.
void storeCards(const std::vector<ScheduledAircheckCard>& cards) {
    appSettings().setValue(kScheduledAirchecksKey, encodeScheduledAirchecks(cards));
}

std::vector<ScheduledAircheckCard> storedCards() {
    return decodeScheduledAirchecks(appSettings().value(kScheduledAirchecksKey).toByteArray())
        .cards;
}

// Gives empty text when the controller has no status label, so comparisons fail instead of
// crashing.
QString statusText(const WavestowViewController& c) {
    return c.statusBarText ? c.statusBarText->text() : QString();
}

} // namespace

// 2026-05-09 is a Saturday, 2026-05-10 a Sunday, 2026-05-11 a Monday.
TEST(AircheckScheduler, DueRule) {
    struct Case {
        const char* name;
        ScheduledAircheckCard card;
        QDateTime now;
        std::vector<QString> due;
    };
    // Differs from the plain Sunday card only in being inactive.
    ScheduledAircheckCard inactive = card({7}, 6, 9);
    inactive.active = false;
    // A 6 to 9 window becomes due when hour 9 has ended and stays due all day. A Saturday 6 to 9
    // window is not due on Sunday, but a window ending at 23 becomes due at midnight for the day
    // that ended and stays due the next morning. Stored hours outside 0..23 never make a card due.
    const std::vector<Case> cases = {
        {"window 06-09 not ended at 09:59:59",
         card({7}, 6, 9),
         localTime("2026-05-10", 9, 59, 59),
         {}},
        {"due at 10:00:00", card({7}, 6, 9), localTime("2026-05-10", 10, 0, 0), {"0 2026-05-10"}},
        {"started at 15:00, not run today",
         card({7}, 6, 9),
         localTime("2026-05-10", 15, 0, 0),
         {"0 2026-05-10"}},
        {"already run today", card({7}, 6, 9, "2026-05-10"), localTime("2026-05-10", 15, 0, 0), {}},
        {"run on an earlier day",
         card({7}, 6, 9, "2026-05-03"),
         localTime("2026-05-10", 15, 0, 0),
         {"0 2026-05-10"}},
        {"Sunday only, on a Monday", card({7}, 6, 9), localTime("2026-05-11", 15, 0, 0), {}},
        {"not ready", inactive, localTime("2026-05-10", 15, 0, 0), {}},
        {"a missed day is not caught up", card({6}, 6, 9), localTime("2026-05-10", 8, 0, 0), {}},
        {"midnight window not ended at 23:59:59",
         card({6}, 18, 23),
         localTime("2026-05-09", 23, 59, 59),
         {}},
        {"midnight window due just after midnight for the day that ended",
         card({6}, 18, 23),
         localTime("2026-05-10", 0, 0, 0),
         {"0 2026-05-09"}},
        {"midnight window, launch the next morning",
         card({6}, 18, 23),
         localTime("2026-05-10", 8, 30, 0),
         {"0 2026-05-09"}},
        {"midnight window already run",
         card({6}, 18, 23, "2026-05-09"),
         localTime("2026-05-10", 8, 30, 0),
         {}},
        {"midnight window of an unlisted day",
         card({6}, 18, 23),
         localTime("2026-05-11", 0, 0, 10),
         {}},
        {"a fresh whole-day card once active",
         card({7}, 0, 23),
         localTime("2026-05-11", 0, 0, 1),
         {"0 2026-05-10"}},
        // Stored hours outside the day: never due, and no sum of them overflows.
        {"end hour the largest integer",
         card({7}, 6, std::numeric_limits<int>::max()),
         localTime("2026-05-10", 15, 0, 0),
         {}},
        {"both hours the largest integer",
         card({7}, std::numeric_limits<int>::max(), std::numeric_limits<int>::max()),
         localTime("2026-05-10", 23, 59, 59),
         {}},
        {"end hour 24", card({7}, 0, 24), localTime("2026-05-11", 8, 0, 0), {}},
        {"start hour negative", card({7}, -1, 9), localTime("2026-05-10", 15, 0, 0), {}},
    };
    for (const Case& c : cases) {
        // Each case is a one-card list, so its index is always 0; the name is printed on failure.
        EXPECT_EQ(dueDates({c.card}, c.now), c.due) << c.name;
    }
    // Several due cards in list order.
    EXPECT_EQ(dueDates({card({7}, 6, 9), card({7}, 14, 16), card({1, 7}, 0, 0)},
                       localTime("2026-05-10", 12, 0, 0)),
              (std::vector<QString>{"0 2026-05-10", "2 2026-05-10"}));
}

namespace {

// A day recorded from 10:00:00 (the manifest's offset) for two minutes, with its marker log.
struct ScheduledDay : ControllerStation {
    const QString day = QStringLiteral("2026-05-10"); // the fixture's today, a Sunday
    QString audio;

    // 120 s of audio starting at 10:00:00; file time is marker time minus 10:00. Widening by 8 s
    // turns 10:00:20 to 10:00:30 into 12..38, and 44..60 into 36..68, which overlaps 12..38 and
    // merges with it.
    ScheduledDay() {
        audio = writeDay(day, 120, 36000);
        writeMarkers(day, "10:00:20,mic_start,,0\n10:00:30,mic_end,,0\n"   // 12..38 in the file
                          "10:00:44,mic_start,,0\n10:01:00,mic_end,,0\n"   // 36..68: merged
                          "10:01:10,vt_start,,0\n10:01:20,vt_end,,0\n"     // another mode
                          "10:01:30,mic_start,,0\n10:01:40,mic_end,,0\n"); // 82..108
    }
};

// The frames of the source that overlap the file-time ranges, as the file holds them.
QByteArray framesOverlapping(const QString& path,
                             const std::vector<std::pair<double, double>>& ranges,
                             int* frameCount) {
    // Walks the frames, adding up their start time t, and keeps a frame when any part of it lies
    // inside a range. Every range rescans from the first frame, so the ranges passed here do not
    // overlap.
    const std::vector<uint8_t> bytes = fixtures::readFileBytes(path.toStdString());
    const auto frames = fixtures::listFrames(bytes);
    QByteArray out;
    *frameCount = 0;
    for (const auto& [low, high] : ranges) {
        double t = 0;
        for (const fixtures::FrameRef& frame : frames) {
            if (t < high && t + frame.durationSec > low) {
                out.append(reinterpret_cast<const char*>(bytes.data() + frame.offset), frame.size);
                ++*frameCount;
            }
            t += frame.durationSec;
        }
    }
    return out;
}

} // namespace

TEST(AircheckRunner, FirstDisplayTickWritesTheDueAircheck) {
    ScheduledDay s;
    ASSERT_FALSE(s.audio.isEmpty());
    // A Sunday card with the window 10..10, which the fixture's clock has already passed, so the
    // first tick finds it due.
    ScheduledAircheckCard due = card({7}, 10, 10);
    // The slash and the trailing space show up in the file name as "_" and no space, while status
    // and payload keep the label as entered.
    due.label = QStringLiteral("News/Talk ");
    due.mode = QStringLiteral("liveMic");
    storeCards({due});

    ConnectedHub hub(s);
    TestController* made = hub.makeController();
    ASSERT_TRUE(made);
    TestController& c = *made;
    ASSERT_EQ(c.scheduledAirchecks.size(), 1u);
    EXPECT_FALSE(c.loadedFileURL); // the run takes the day it names, not the loaded one
    // The first display tick runs the scheduler check and records the clock's time.
    c.startDisplayLoop();
    c.tickDisplay();
    EXPECT_EQ(c.lastAirchecksSchedulerCheck, s.clock.nowSec());

    const QString name = "Aircheck_News_Talk_Live_2026-05-10_10-10.mp3";
    const QString output = s.station + "/Logs/Airchecks/" + name;
    EXPECT_EQ(statusText(c), "Scheduled export: \"News/Talk \" \u2192 " + name);
    // Read right after the tick and before waiting for the save.
    EXPECT_EQ(storedCards().at(0).lastRunDate, "2026-05-10"); // stamped before the export
    ASSERT_TRUE(waitUntil([&] { return statusText(c) == "Aircheck saved: " + name; }))
        << statusText(c).toStdString();

    int expectedFrames = 0;
    // The file should hold exactly the frames over the merged ranges 12..68 and 82..108 in order,
    // checked first by count and then byte for byte.
    const QByteArray expected = framesOverlapping(s.audio, {{12, 68}, {82, 108}}, &expectedFrames);
    const QByteArray written = readFile(output);
    EXPECT_EQ(
        int(fixtures::listFrames(std::vector<uint8_t>(written.begin(), written.end())).size()),
        expectedFrames);
    EXPECT_GT(expectedFrames, 0);
    EXPECT_TRUE(written == expected) << written.size() << " bytes, expected " << expected.size();

    const QJsonObject payload = hub.aircheckSaved();
    EXPECT_EQ(payload.value("label"), "News/Talk ");
    EXPECT_EQ(payload.value("mode"), "liveMic");
    EXPECT_EQ(payload.value("date"), "2026-05-10");
    EXPECT_EQ(payload.value("startHour"), 10);
    EXPECT_EQ(payload.value("endHour"), 10);
    EXPECT_EQ(payload.value("outputPath"), output);
    // Two segments, because the first two mic pairs merged and liveMic ignores the vt pair.
    EXPECT_EQ(payload.value("segmentCount"), 2);
    // 68 - 12 plus 108 - 82.
    EXPECT_EQ(payload.value("totalDurationSec"), 56.0 + 26.0);
    EXPECT_EQ(payload.value("source"), "scheduled");

    // The editor shows the run; an edit afterwards keeps the stamp, so no second run.
    ASSERT_EQ(c.airchecksCardViews.size(), 1u);
    ScheduledAircheckCardView* editor = c.airchecksCardViews[0];
    EXPECT_EQ(editor->lastRunLabel()->text(), "Last exported: 2026-05-10");
    // Ticking the first day box adds day 1; the saved card keeps its stamp, so the edit does not
    // make it due again.
    QTest::mouseClick(editor->dayChecks()[0], Qt::LeftButton);
    EXPECT_EQ(storedCards().at(0).daysOfWeek, (std::vector<int>{1, 7}));
    EXPECT_EQ(storedCards().at(0).lastRunDate, "2026-05-10");
    // With the file gone, a second run would show as the file reappearing.
    QFile::remove(output);
    const double firstCheck = c.lastAirchecksSchedulerCheck;
    // Exactly 30 s is not more than 30, so this tick skips the check; one more second makes it
    // run.
    s.clock.advance(30); // the scheduler runs when more than 30 s have passed
    c.tickDisplay();
    EXPECT_EQ(c.lastAirchecksSchedulerCheck, firstCheck);
    s.clock.advance(1);
    c.tickDisplay();
    EXPECT_EQ(c.lastAirchecksSchedulerCheck, s.clock.nowSec());
    EXPECT_EQ(statusText(c), "Aircheck saved: " + name);
    // The check ran, but the status is unchanged and no file exists, so the card did not run
    // again.
    EXPECT_FALSE(QFileInfo::exists(output));
}

TEST(AircheckRunner, StampedWhenNoSegmentsAndWhenNoStationFolder) {
    {
        ScheduledDay s;
        // Nothing starts in hour 11, so the card is stamped, the status says so, and no Airchecks
        // folder is made.
        ScheduledAircheckCard due = card({7}, 11, 11); // the markers lie in hour 10
        due.label = QStringLiteral("Late");
        storeCards({due});
        TestController& c = s.make();
        c.airchecksSchedulerTick();
        EXPECT_EQ(statusText(c), "Scheduled aircheck \"Late\": no segments in window.");
        EXPECT_EQ(storedCards().at(0).lastRunDate, "2026-05-10");
        EXPECT_FALSE(QFileInfo::exists(s.station + "/Logs/Airchecks"));
    }
    {
        // Without a station folder the day is where the recorder put it, and nothing is
        // written or said.
        ControllerStation s;
        // With the folder key removed, the day's audio and log are written where
        // fallbackRecordingsFolderPath points.
        stationSettings().remove(kStationFolderPathKey);
        const QString folder = fallbackRecordingsFolderPath();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(fixtures::encodeToneFile((folder + "/Wavestow_2026-05-10.mp3").toStdString(),
                                             22050, 24, 60));
        writeFile(folder + "/Wavestow_2026-05-10.csv",
                  "timestamp,event,label,duration\n10:00:20,mic_start,,0\n10:00:30,mic_end,,0\n");
        ScheduledAircheckCard due = card({7}, 10, 10);
        due.mode = QStringLiteral("liveMic");
        storeCards({due});
        TestController& c = s.make();
        c.setStatusText("before");
        c.airchecksSchedulerTick();
        // The status stays as it was set just before the tick.
        EXPECT_EQ(statusText(c), "before");
        EXPECT_EQ(storedCards().at(0).lastRunDate, "2026-05-10");
        // Lets queued work run first, so a deferred export would have shown up before the folder
        // check.
        QCoreApplication::processEvents();
        EXPECT_FALSE(QFileInfo::exists(s.station + "/Logs/Airchecks"));
    }
}

// A stored card whose last hour is the largest integer: every start used to run it at once
// (the sanitizer build stopped at the first tick). It is passed over, kept as stored, and
// said once, however often the scheduler looks.
TEST(AircheckRunner, CardWithHoursOutsideTheDayNeverRuns) {
    ScheduledDay s;
    ScheduledAircheckCard stored = card({7}, 10, std::numeric_limits<int>::max());
    stored.mode = QStringLiteral("liveMic");
    storeCards({stored});
    LogCapture log;
    TestController& c = s.make();
    c.startDisplayLoop();
    // Three ticks, each 31 s after the last, so the scheduler looks three times.
    for (int tick = 0; tick < 3; ++tick) {
        c.tickDisplay();
        s.clock.advance(31);
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(c.scheduledAirchecks.size(), 1u);
    // The card is not stamped, neither in memory nor in the settings.
    EXPECT_EQ(c.scheduledAirchecks[0], stored);
    EXPECT_EQ(storedCards(), (std::vector<ScheduledAircheckCard>{stored}));
    EXPECT_FALSE(QFileInfo::exists(s.station + "/Logs/Airchecks"));
    int said = 0;
    for (const std::string& line : log.lines()) {
        said += line.find("has hours outside 0 to 23") != std::string::npos ? 1 : 0;
    }
    // The hours message appears once in the captured log across all three looks.
    EXPECT_EQ(said, 1);
}

TEST(AircheckRunner, FailedExportIsShownAndStillStamped) {
    ScheduledDay s;
    // The export fails while reading the source, after the log has given it segments.
    QFile::remove(s.audio); // the log is there, the audio is not
    storeCards({card({7}, 10, 10)});
    TestController& c = s.make();
    c.airchecksSchedulerTick();
    ASSERT_TRUE(waitUntil([&] { return statusText(c).startsWith("Aircheck failed: "); }))
        << statusText(c).toStdString();
    // The literal is exactly 40 characters long, so this checks that the status begins with it,
    // whatever detail follows.
    EXPECT_EQ(statusText(c).left(40),
              QStringLiteral("Aircheck failed: Could not read source: ").left(40));
    // A failed run is still stamped, so it is not tried again that day.
    EXPECT_EQ(storedCards().at(0).lastRunDate, "2026-05-10");
}
