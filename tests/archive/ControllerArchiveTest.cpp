// The controller's day list, selection, start-up load, repair and deletion on a station
// folder made in the test.
#include "archive/DayAudio.h"
#include "archive/DayList.h"
#include "platform/FileOps.h"
#include "platform/Settings.h"
#include "support/LogCapture.h"
#include "support/TestController.h"
#include "support/Wait.h"

#include <QDir>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

using Station = ControllerStation;

// Collects each row's date in list order, so a test can compare the whole day list, order
// included, against one literal vector.
std::vector<std::string> dates(const std::vector<DailyRecording>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        out.push_back(row.date);
    }
    return out;
}

// True only when some log line equals the given text exactly; other lines may come before or after
// it.
bool containsLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// rfind(prefix, 0) == 0 matches only at the start of a line, so text found later in a line does
// not count. For example, the five lines that begin "Wavestow: deleted Wavestow_2026-05-09." give
// 5.
size_t countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

} // namespace

// ---- Construction and the day list ---------------------------------------------------------

TEST(ControllerState, InitialValues) {
    // No day file is written, so these are the controller's values before any scan finds a day.
    // The selection, playhead, view size and meter floors of -160 dB are its defaults.
    Station s;
    TestController& c = s.make();
    EXPECT_EQ(c.selectedDate, "2026-05-08");
    EXPECT_EQ(c.playheadSec, 24133.0);
    EXPECT_EQ(c.timelineDuration, 86400.0);
    EXPECT_EQ(c.activeTab, "logs");
    EXPECT_EQ(c.lastCordwireRecordingState, "<uninit>");
    EXPECT_EQ(c.actionBarHeight, 50.0);
    EXPECT_EQ(c.visibleLanes.size(), 6u);
    EXPECT_EQ(c.playbackLevelDbL.load(), -160.0f);
    EXPECT_EQ(c.recordingInputDb.load(), -160.0f);
    EXPECT_FALSE(c.loadedFile);
    EXPECT_FALSE(c.recorder);
    EXPECT_TRUE(c.dailyRecordings.empty());
    EXPECT_EQ(c.currentRecordingOffsetSec(), 0.0);
    ASSERT_TRUE(c.rootView);
    EXPECT_EQ(c.rootView->size(), QSize(1480, 920));
    // The default height of 50 is used, but construction does not save it.
    EXPECT_FALSE(appSettings().contains("WavestowActionBarHeight"));
}

TEST(ControllerState, SavedActionBarHeightIsClamped) {
    struct Case {
        QVariant saved;
        double expected;
    };
    // A missing value, zero, a negative value or 30 all give 50, and 200 is capped at 180. 120.5
    // is kept whether it is saved as a number or as numeric text, while non-numeric text falls
    // back to 50.
    const Case cases[] = {{QVariant(), 50},           {QVariant(0), 50},
                          {QVariant(-4), 50},         {QVariant(30), 50},
                          {QVariant(200), 180},       {QVariant(120.5), 120.5},
                          {QVariant("120.5"), 120.5}, {QVariant("tall"), 50}};
    for (const Case& c : cases) {
        // The streamed value names the failing case, since the loop alone would not say which
        // entry broke.
        EXPECT_EQ(actionBarHeightFromSaved(c.saved), c.expected)
            << c.saved.toString().toStdString();
    }
}

TEST(ControllerState, SourceModeReadsTheSavedText) {
    Station s;
    TestController& c = s.make();
    EXPECT_EQ(c.sourceMode(), WSRecorderSourceMode::lineInput);
    c.setSourceMode(WSRecorderSourceMode::brightdeckTCP);
    EXPECT_EQ(c.sourceMode(), WSRecorderSourceMode::brightdeckTCP);
    {
        // The settings object lives in its own block, so it is destroyed and its value stored
        // before sourceMode reads it again.
        QSettings settings = appSettings();
        settings.setValue("WavestowSourceMode", "tape");
    }
    // "tape" is no known mode, so the reading falls back to line input rather than keeping the
    // brightdeck mode set before.
    EXPECT_EQ(c.sourceMode(), WSRecorderSourceMode::lineInput);
}

// Construction scans: newest first, and the newest is selected when today has no row.
TEST(ControllerDayList, ConstructionScansNewestFirst) {
    Station s;
    // The one-byte files are not audio, so the list is built from the day files present by name.
    s.writeBytes(s.dayFile("2026-05-07"), "x");
    s.writeBytes(s.dayFile("2026-05-09"), "x");
    TestController& c = s.make();
    // Newest first: 05-09 comes before 05-07, and the newest becomes the selection.
    EXPECT_EQ(dates(c.dailyRecordings), (std::vector<std::string>{"2026-05-09", "2026-05-07"}));
    EXPECT_EQ(c.selectedDate, "2026-05-09");

    // A newer day written after construction appears only on reload; it then heads the list, is
    // flagged live and takes the selection.
    s.writeBytes(s.dayFile("2026-05-10"), "x");
    c.reloadDailyRecordings();
    EXPECT_EQ(c.selectedDate, "2026-05-10");
    EXPECT_TRUE(c.dailyRecordings.front().live);

    // An emptied folder leaves the selection as it was.
    for (const char* day : {"2026-05-07", "2026-05-09", "2026-05-10"}) {
        QFile::remove(s.dayFile(day));
    }
    // With every day file removed the list is empty, but selectedDate keeps 05-10 instead of being
    // cleared.
    c.reloadDailyRecordings();
    EXPECT_TRUE(c.dailyRecordings.empty());
    EXPECT_EQ(c.selectedDate, "2026-05-10");
}

TEST(ControllerDayList, LiveDurationLabelFollowsTheRecorderToday) {
    Station s;
    // A 61-second day gives "00:01", so the label shows hours and minutes and drops the leftover
    // second; a date with no row gives "00:00".
    s.writeDay("2026-05-09", 61);
    TestController& c = s.make();
    EXPECT_EQ(c.liveDurationLabel("2026-05-09"), "00:01");
    EXPECT_EQ(c.liveDurationLabel("2026-05-01"), "00:00");
    // While recording, today's label comes from the recorder's elapsed time. 25*3600+59 = 90059 s
    // gives "25:00": hours are not wrapped at 24 and the 59 seconds are dropped.
    c.recorder_ = RecorderSnapshot{true, true, s.dayFile("2026-05-10"), 25 * 3600.0 + 59};
    EXPECT_EQ(c.liveDurationLabel("2026-05-10"), "25:00");
    // Once the recorder stops, its elapsed time is no longer used, and 05-10 has no row of its
    // own, so the label is "00:00".
    c.recorder_.isRecording = false;
    EXPECT_EQ(c.liveDurationLabel("2026-05-10"), "00:00");
}

// ---- Selection ---------------------------------------------------------------------------

TEST(ControllerSelection, ClickLoadsTheRowsDay) {
    Station s;
    s.writeDay("2026-05-08", 3);
    s.writeDay("2026-05-09", 3);
    TestController& c = s.make();
    // Loading 05-09 directly sets the loaded file and the selection that the calls below compare
    // against.
    c.loadRecording(s.dayFile("2026-05-09"));

    c.selectAndLoadRecording("2026-04-01"); // no row: nothing at all
    EXPECT_EQ(c.selectedDate, "2026-05-09");
    EXPECT_EQ(c.loadedFileURL, s.dayFile("2026-05-09"));

    c.selectAndLoadRecording("2026-05-08");
    EXPECT_EQ(c.selectedDate, "2026-05-08");
    EXPECT_EQ(c.loadedFileURL, s.dayFile("2026-05-08"));

    // The loaded day's row opens it again: playback stops, the playhead goes back.
    c.startPlayback(1.5);
    ASSERT_TRUE(c.isPlaying);
    c.selectAndLoadRecording("2026-05-08");
    EXPECT_FALSE(c.isPlaying);
    EXPECT_EQ(c.playheadSec, 0.0);

    // A row without audio moves the selection only.
    c.dailyRecordings.push_back(DailyRecording{"2026-05-01", "Fri", false, "00:00", 0});
    LogCapture log;
    c.selectAndLoadRecording("2026-05-01");
    EXPECT_EQ(c.selectedDate, "2026-05-01");
    EXPECT_EQ(c.loadedFileURL, s.dayFile("2026-05-08"));
    EXPECT_TRUE(log.contains("Wavestow: row 2026-05-01 has no audio file on disk; selection only"));
    EXPECT_TRUE(s.dialogs.alerts.empty());
}

// ---- Start-up load -------------------------------------------------------------------------

TEST(ControllerStartupLoad, TodayElseNewestElseTestRecording) {
    Station s;
    s.writeDay("2026-05-08", 2);
    s.writeDay("2026-05-10", 2);
    {
        TestController& c = s.make();
        // The selection is set to the older day, yet the start-up load below prefers today's file
        // over it.
        c.selectedDate = "2026-05-08";
        LogCapture log;
        // Expected order: today's file, then the newest day in the list, then the test recording.
        c.loadStartupRecording();
        EXPECT_TRUE(log.contains("Wavestow: Auto-loading today's recording at launch \u2014 "
                                 "Wavestow_2026-05-10.mp3"));
        EXPECT_EQ(c.loadedFileURL, s.dayFile("2026-05-10"));
        EXPECT_EQ(c.selectedDate, "2026-05-10");
    }
    // Each block builds a fresh controller with s.make(), so removing today's file makes the next
    // construction and start-up load see only 05-08.
    QFile::remove(s.dayFile("2026-05-10"));
    {
        TestController& c = s.make();
        LogCapture log;
        c.loadStartupRecording();
        EXPECT_TRUE(log.contains("Wavestow: Auto-loading newest recording at launch \u2014 "
                                 "Wavestow_2026-05-08.mp3"));
        EXPECT_EQ(c.loadedFileURL, s.dayFile("2026-05-08"));
    }
    QFile::remove(s.dayFile("2026-05-08"));
    {
        TestController& c = s.make();
        LogCapture log;
        c.loadStartupRecording();
        // With no day file and no test recording, this single line is the whole log, and the
        // selection and playhead keep their defaults.
        EXPECT_EQ(log.lines(), std::vector<std::string>{"Wavestow: Test recording not found at " +
                                                        testRecordingPath().toStdString()});
        EXPECT_FALSE(c.loadedFile);
        EXPECT_EQ(c.selectedDate, "2026-05-08");
        EXPECT_EQ(c.playheadSec, 24133.0);
    }
}

// The newest day cannot be opened: nothing is loaded, and silently.
TEST(ControllerStartupLoad, UnreadableDayLoadsNothingSilently) {
    Station s;
    // The bytes are not audio, so the file is listed as a day but cannot be opened.
    s.writeBytes(s.dayFile("2026-05-09"), "no audio here");
    TestController& c = s.make();
    LogCapture log;
    c.loadStartupRecording();
    EXPECT_FALSE(c.loadedFile);
    EXPECT_EQ(c.selectedDate, "2026-05-09");
    EXPECT_TRUE(s.dialogs.alerts.empty());
    // The failure is logged exactly once and raises no alert, because the day load at start-up is
    // silent.
    EXPECT_EQ(countPrefix(log.lines(), "Wavestow: Failed to load recording at " +
                                           s.dayFile("2026-05-09").toStdString() + ": "),
              1u);
}

TEST(ControllerStartupLoad, TestRecordingOpensWithAlertsOn) {
    Station s;
    TestController& c = s.make();
    // The test recording holds bytes that do not decode, and its failed open raises the alert that
    // the silent day load does not. The selection stays at its default.
    StationFixture::writeBytes(testRecordingPath(), "broken");
    c.loadStartupRecording();
    ASSERT_EQ(s.dialogs.alerts.size(), 1u);
    EXPECT_EQ(s.dialogs.alerts[0].title, "Couldn't load recording");
    EXPECT_EQ(c.selectedDate, "2026-05-08");
}

// ---- Repair --------------------------------------------------------------------------------

TEST(ControllerRepair, RepairsTheRecordingsFolderOnly) {
    Station s;
    // An empty day file with a ".sb-1" file holding "audio" beside it. Recovery moves the 5-byte
    // file onto the day's name and logs just that one line.
    s.writeBytes(s.dayFile("2026-05-01", "m4a"), "");
    s.writeBytes(s.dayFile("2026-05-01", "m4a") + ".sb-1", "audio");
    TestController& c = s.make();
    LogCapture log;
    c.recoverOrphanedRecordings();
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"Wavestow recovery: Wavestow_2026-05-01.m4a.sb-1 "
                                       "\u2192 Wavestow_2026-05-01.m4a (5 bytes)"});
}

TEST(ControllerRepair, NoStationFolderNoChange) {
    // Only a home, a clock and dialogs are set up, without a station, so recovery has no
    // recordings folder and logs nothing.
    TestHome home;
    ManualClock clock(localSec("2026-05-10"));
    ScriptedDialogs dialogs;
    TestController c(clock, dialogs);
    LogCapture log;
    c.recoverOrphanedRecordings();
    EXPECT_TRUE(log.lines().empty());
}

// ---- Deletion ------------------------------------------------------------------------------

TEST(ControllerDeletion, RefusedForTheDayBeingRecorded) {
    Station s;
    s.writeDay("2026-05-10", 2);
    TestController& c = s.make();
    // The recorder is marked as writing today's file, so deleting that day must be refused.
    c.recorder_ = RecorderSnapshot{true, true, s.dayFile("2026-05-10"), 2};
    // A copy of today's row is taken, so later changes to the list do not affect the row passed
    // in.
    const DailyRecording today = c.dailyRecordings.front();
    ASSERT_TRUE(today.live);

    LogCapture log;
    c.deleteRecording(today);
    ASSERT_EQ(s.dialogs.alerts.size(), 1u);
    EXPECT_EQ(s.dialogs.alerts[0].title, "Recording is in progress");
    EXPECT_EQ(s.dialogs.alerts[0].informativeText,
              "Wavestow is currently writing to today's file. Press Ctrl+R to stop the recording "
              "first, then try Delete again.");
    // The refusal alert carries no custom buttons; the file stays and nothing is logged as
    // deleted.
    EXPECT_TRUE(s.dialogs.alerts[0].buttons.isEmpty());
    EXPECT_TRUE(entryPresent(s.dayFile("2026-05-10")));
    EXPECT_TRUE(log.lines().empty());

    // A row made before midnight is no longer today's, but the recorder may still write it.
    DailyRecording stale = today;
    stale.live = false;
    c.deleteRecording(stale);
    // The copy not flagged live is refused as well, so the refusal does not rest on the row's live
    // flag alone.
    EXPECT_EQ(s.dialogs.alerts.size(), 2u);
    EXPECT_TRUE(entryPresent(s.dayFile("2026-05-10")));

    // Stopped: today's row can go.
    c.recorder_.isRecording = false;
    // No answers are scripted here, and the confirmation goes ahead: its title carries the weekday
    // and the file is removed.
    c.deleteRecording(today);
    EXPECT_EQ(s.dialogs.alerts.back().title, "Delete 2026-05-10 (Sun)?");
    EXPECT_FALSE(entryPresent(s.dayFile("2026-05-10")));
}

TEST(ControllerDeletion, CancelChangesNothing) {
    Station s;
    s.writeDay("2026-05-09", 2);
    TestController& c = s.make();
    // Answer 1 picks the second button, Cancel, so the day file and its row remain and nothing is
    // logged.
    s.dialogs.alertAnswers = {1};
    LogCapture log;
    c.deleteRecording(c.dailyRecordings.front());
    ASSERT_EQ(s.dialogs.alerts.size(), 1u);
    const AlertRequest& ask = s.dialogs.alerts[0];
    EXPECT_EQ(ask.title, "Delete 2026-05-09 (Sat)?");
    EXPECT_EQ(ask.informativeText,
              "Permanently removes the audio file, marker CSV, manifest, peaks cache, and any "
              "leftover backup files for this day. This cannot be undone.");
    EXPECT_EQ(ask.buttons, (QStringList{"Delete", "Cancel"}));
    EXPECT_EQ(ask.style, AlertStyle::warning);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(entryPresent(s.dayFile("2026-05-09")));
    EXPECT_EQ(c.dailyRecordings.size(), 1u);
}

// The loaded day goes: playback stops, the day is unloaded, its files are removed, and the
// newest remaining day is opened.
TEST(ControllerDeletion, DeletingTheLoadedDayOpensTheNewestLeft) {
    Station s;
    s.writeDay("2026-05-07", 2);
    // The third argument writes a manifest with a start offset of 3600 s, which places the
    // selection at 3700–3800 inside the day.
    s.writeDay("2026-05-09", 2, 3600.0);
    s.writeMarkers("2026-05-09", "09:00:00,break,Ads,60\n");
    // A leftover backup and a selections export beside the day. The export's name continues with
    // "_selections" rather than ".", so it is not among the day's files.
    s.writeBytes(s.dayFile("2026-05-09", "m4a.orphan-0.bak"), "old");
    s.writeBytes(s.recordings + "/Wavestow_2026-05-09_selections.mp3", "export");
    TestController& c = s.make();
    c.loadRecording(s.dayFile("2026-05-09"));
    c.selections.push_back(Selection{QUuid::createUuid(), 3700, 3800});
    c.startPlayback(3700);
    ASSERT_TRUE(c.isPlaying);
    ASSERT_FALSE(c.allMarkers.empty());
    // Waiting for the waveform to finish ensures its peaks cache exists and is one of the files
    // deleted.
    ASSERT_TRUE(waitUntil([&] { return !c.isGeneratingPeaks; })); // its cache is written
    ASSERT_TRUE(entryPresent(s.dayFile("2026-05-09", "peaks")));

    LogCapture log;
    c.deleteRecording(c.dailyRecordings.front());
    const auto lines = log.lines();
    EXPECT_FALSE(c.isPlaying);
    EXPECT_EQ(countPrefix(lines, "Wavestow: deleted Wavestow_2026-05-09."), 5u);
    // The reopen goes through the start-up load, hence the "at launch" wording.
    EXPECT_TRUE(containsLine(lines, "Wavestow: Auto-loading newest recording at launch \u2014 "
                                    "Wavestow_2026-05-07.mp3"));
    EXPECT_EQ(c.loadedFileURL, s.dayFile("2026-05-07"));
    EXPECT_EQ(c.selectedDate, "2026-05-07");
    EXPECT_EQ(dates(c.dailyRecordings), std::vector<std::string>{"2026-05-07"});
    EXPECT_TRUE(c.allMarkers.empty());
    EXPECT_EQ(c.selections.size(), 1u); // selections stay
    EXPECT_TRUE(entryPresent(s.recordings + "/Wavestow_2026-05-09_selections.mp3"));
    EXPECT_FALSE(entryPresent(s.dayFile("2026-05-09", "json")));
}

TEST(ControllerDeletion, DeletingAnotherDayKeepsTheLoadedOne) {
    Station s;
    s.writeDay("2026-05-07", 2);
    s.writeDay("2026-05-09", 2);
    TestController& c = s.make();
    c.loadRecording(s.dayFile("2026-05-07"));
    // The older day is both loaded and selected, so deleting the newer row must leave both alone.
    c.selectedDate = "2026-05-07";

    LogCapture log;
    c.deleteRecording(c.dailyRecordings.front()); // 2026-05-09
    // No reload is attempted when the deleted day is not the loaded one.
    EXPECT_EQ(countPrefix(log.lines(), "Wavestow: Auto-loading"), 0u);
    EXPECT_EQ(c.loadedFileURL, s.dayFile("2026-05-07"));
    EXPECT_EQ(c.selectedDate, "2026-05-07");
    EXPECT_FALSE(entryPresent(s.dayFile("2026-05-09")));
}

TEST(ControllerDeletion, DeletingTheOnlyDayTriesTheTestRecording) {
    Station s;
    s.writeDay("2026-05-09", 2);
    TestController& c = s.make();
    c.loadRecording(s.dayFile("2026-05-09"));
    LogCapture log;
    c.deleteRecording(c.dailyRecordings.front());
    // With the list empty, the fallback reaches the absent test recording and logs it, leaving
    // nothing loaded.
    EXPECT_TRUE(c.dailyRecordings.empty());
    EXPECT_FALSE(c.loadedFile);
    EXPECT_TRUE(
        log.contains("Wavestow: Test recording not found at " + testRecordingPath().toStdString()));
}

// ---- Markers -------------------------------------------------------------------------------

TEST(ControllerMarkers, LoadedDaysMarkersAndTheNoticeThatNeedsAManifest) {
    Station s;
    s.writeDay("2026-05-07", 2);
    // Days 05-08 and 05-09 get a manifest with offset 0.0, while 05-07 gets none.
    s.writeDay("2026-05-08", 2, 0.0);
    s.writeDay("2026-05-09", 2, 0.0);
    s.writeMarkers("2026-05-07", "07:00:00,hour,,0\n");
    s.writeMarkers("2026-05-08", "07:00:00,hour,,0\n08:00:00,hour,,0\n");
    s.writeMarkers("2026-05-09", "07:00:00,hour,,0\n12:30:15,break_end,Ads,12.5\n");
    TestController& c = s.make();
    QLabel* notice = c.emptyStateLabel;
    ASSERT_TRUE(notice);

    // A marker planted while nothing is loaded is cleared by the reload, and the notice stays
    // hidden.
    c.allMarkers.push_back(Marker{"break", 10, "", 0});
    c.loadMarkersForLoadedRecording(); // nothing loaded: no recording to say anything about
    EXPECT_TRUE(c.allMarkers.empty());
    EXPECT_TRUE(notice->isHidden());

    c.loadRecording(s.dayFile("2026-05-08"));
    // Both of 05-08's markers load, and the notice is shown with the line-input text.
    EXPECT_EQ(c.allMarkers.size(), 2u);
    EXPECT_FALSE(notice->isHidden());
    EXPECT_TRUE(notice->text().startsWith("Audio came from the computer's line input"));

    // A hidden notice keeps its text; only the layout's refresh touches it.
    c.loadRecording(s.dayFile("2026-05-09"));
    ASSERT_EQ(c.allMarkers.size(), 2u);
    EXPECT_EQ(c.allMarkers[1].type, "break");
    // The marker time is the clock time in seconds, with offset 0 from the manifest added.
    EXPECT_EQ(c.allMarkers[1].timeSec, 45015.0);
    EXPECT_TRUE(notice->isHidden());
    EXPECT_TRUE(notice->text().startsWith("Audio came from the computer's line input"));

    // A day whose manifest is not written yet (a full disk at its start) may come from the
    // playout program's link: without a manifest no source is claimed.
    c.loadRecording(s.dayFile("2026-05-07"));
    // The day without a manifest still loads its one marker, but the notice stays hidden.
    EXPECT_EQ(c.allMarkers.size(), 1u);
    EXPECT_TRUE(notice->isHidden());
}
