// The refresh of today's date-list row on a station made in the test, with the recorder's
// state set by the test: markers and duration of a running recording, the first recording
// of a day, a recording across midnight, a day file opened while still empty, a manifest
// written after the day was opened, and a recorder writing outside the scanned folders.
#include "archive/DayAudio.h"
#include "archive/DayList.h"
#include "shell/LiveRowRefresh.h"
#include "shell/StatusBarView.h"
#include "support/LogCapture.h"
#include "support/TestController.h"
#include "support/Wait.h"
#include "timeline/DateListRows.h"
#include "timeline/DateRowView.h"

#include <QDate>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <QDir>
#include <gtest/gtest.h>

namespace {

constexpr char kToday[] = "2026-05-10";
constexpr char kYesterday[] = "2026-05-09";

const DailyRecording* rowOf(const WavestowViewController& c, const std::string& date) {
    for (const DailyRecording& row : c.dailyRecordings) {
        if (row.date == date) {
            return &row;
        }
    }
    return nullptr;
}

void appendBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes);
}

struct LiveStation : ControllerStation {
    // Recording today into the station's day file.
    void recordToday(TestController& c, double durationSec) {
        c.recorder_.exists = true;
        c.recorder_.isRecording = true;
        c.recorder_.lastRecordingPath = dayFile(kToday);
        c.recorder_.currentRecordingDurationSec = durationSec;
    }
};

} // namespace

TEST(LiveRowRefresh, ModelDecisions) {
    DailyRecording row{kToday, "Sun", true, "01:00", 4, std::nullopt, 3, "/a/Wavestow_x.mp3"};
    EXPECT_FALSE(todayRowChange(row, "01:00", 4));
    const auto durationOnly = todayRowChange(row, "01:01", 4);
    ASSERT_TRUE(durationOnly);
    EXPECT_FALSE(durationOnly->countChanged);
    EXPECT_EQ(durationOnly->updated.recorded, "01:01");
    EXPECT_EQ(durationOnly->updated.expiresInDays, 3);  // the other fields are kept
    const auto fewer = todayRowChange(row, "01:00", 0); // an unreadable log counts 0
    ASSERT_TRUE(fewer);
    EXPECT_TRUE(fewer->countChanged);

    const std::vector<QString> scanned = {"/st/Logs/Audio"};
    const std::vector<DailyRecording> listed = {row};
    const std::optional<QString> fresh = QString("/st/Logs/Audio/Wavestow_2026-05-10.mp3");
    EXPECT_TRUE(shouldRescanForRecorderFile(true, fresh, scanned, {}));
    EXPECT_FALSE(shouldRescanForRecorderFile(false, fresh, scanned, {})); // not recording
    EXPECT_FALSE(shouldRescanForRecorderFile(true, std::nullopt, scanned, {}));
    EXPECT_FALSE(shouldRescanForRecorderFile(
        true, QString("/home/u/Documents/Kelvarin_Recordings/Wavestow_2026-05-10.mp3"), scanned,
        {})); // the fallback folder is never scanned
    EXPECT_FALSE(shouldRescanForRecorderFile(true, QString("/a/Wavestow_x.mp3"), {"/a"}, listed));
    EXPECT_TRUE(shouldRescanForRecorderFile(true, QString("/a/./Wavestow_y.mp3"), {"/a/"}, listed));

    EXPECT_TRUE(shouldRetryOpeningToday(false, true, row));
    EXPECT_FALSE(shouldRetryOpeningToday(true, true, row));   // never replaces a loaded day
    EXPECT_FALSE(shouldRetryOpeningToday(false, false, row)); // only while recording
    DailyRecording noAudio = row;
    noAudio.audioURL.reset();
    EXPECT_FALSE(shouldRetryOpeningToday(false, true, noAudio));
}

TEST(LiveRowRefresh, MarkersAndDurationOfTodayOnScreen) {
    LiveStation s;
    s.writeDay(kToday, 60, 0);
    s.writeMarkers(kToday, "10:00:00,hour,,0\n10:05:00,break,Spots,60\n");
    TestController& c = s.make();
    c.loadStartupRecording();
    ASSERT_TRUE(c.loadedFileURL);
    ASSERT_EQ(c.allMarkers.size(), 2u);
    s.recordToday(c, 60);

    // Nothing changed: the row and the markers are left as they are.
    c.allMarkers.clear(); // so a re-read would show
    const DailyRecording before = *rowOf(c, kToday);
    c.liveRefreshTodayRow();
    EXPECT_EQ(rowOf(c, kToday)->recorded, before.recorded);
    EXPECT_TRUE(c.allMarkers.empty());

    // Only the duration grew: the row follows, the markers are not re-read.
    c.recorder_.currentRecordingDurationSec = 3 * 3600 + 5 * 60;
    c.liveRefreshTodayRow();
    EXPECT_EQ(rowOf(c, kToday)->recorded, "03:05");
    EXPECT_EQ(rowOf(c, kToday)->markerCount, 2);
    EXPECT_TRUE(c.allMarkers.empty());

    // A marker arrives: the count follows and the markers are read again.
    appendBytes(s.dayFile(kToday, "csv"), "10:10:00,vt_start,Mike,0\n");
    c.liveRefreshTodayRow();
    EXPECT_EQ(rowOf(c, kToday)->markerCount, 3);
    EXPECT_EQ(c.allMarkers.size(), 3u);
    EXPECT_TRUE(rowOf(c, kToday)->live);
}

TEST(LiveRowRefresh, AnotherDayOnScreenKeepsItsMarkers) {
    LiveStation s;
    s.writeDay(kToday, 60, 0);
    s.writeDay(kYesterday, 60, 0);
    s.writeMarkers(kYesterday, "10:00:00,hour,,0\n");
    TestController& c = s.make();
    c.selectAndLoadRecording(kYesterday);
    ASSERT_EQ(c.allMarkers.size(), 1u);
    s.recordToday(c, 120);
    s.writeMarkers(kToday, "10:00:00,hour,,0\n10:01:00,hour,,0\n");
    c.liveRefreshTodayRow();
    EXPECT_EQ(rowOf(c, kToday)->markerCount, 2);
    EXPECT_EQ(rowOf(c, kToday)->recorded, "00:02");
    EXPECT_EQ(c.allMarkers.size(), 1u);
    EXPECT_EQ(c.loadedFileURL, s.dayFile(kYesterday));
    EXPECT_EQ(c.selectedDate, kYesterday);
}

TEST(LiveRowRefresh, FirstRecordingOfADayAddsItsRowAndOpensIt) {
    LiveStation s;
    s.writeDay(kYesterday, 60, 0);
    TestController& c = s.make();
    c.selectAndLoadRecording(kYesterday);
    ASSERT_FALSE(rowOf(c, kToday));

    // Not recording: a new day file alone adds nothing.
    s.writeDay(kToday, 30, 0);
    c.liveRefreshTodayRow();
    EXPECT_FALSE(rowOf(c, kToday));

    s.recordToday(c, 30);
    s.writeMarkers(kYesterday, "10:00:00,hour,,0\n");
    const int scans = c.dayListScanCount;
    c.liveRefreshTodayRow();
    ASSERT_TRUE(rowOf(c, kToday));
    EXPECT_TRUE(rowOf(c, kToday)->live);
    EXPECT_EQ(c.selectedDate, kToday);
    EXPECT_EQ(c.loadedFileURL, s.dayFile(kToday));
    EXPECT_TRUE(c.loadedFile);
    // Only the new day was read: the other days were not scanned again.
    EXPECT_EQ(c.dayListScanCount, scans);
    EXPECT_EQ(rowOf(c, kYesterday)->markerCount, 0);
}

// The new day's file loaded by the refresh (a day's first recording, a recording rolled over
// at midnight) prepares its waveform; once that is done the line says again what the
// recorder said, never an empty line for the rest of the day.
TEST(LiveRowRefresh, NewDayLoadedLeavesTheRecordersTextOnTheLine) {
    struct Case {
        const char* name;
        bool acrossMidnight;
        const char* recorderText;
    };
    for (const Case& run : {Case{"first recording of a day", false,
                                 "Recording (line input) \u2192 Wavestow_2026-05-10.mp3"},
                            Case{"rollover", true, "Rolled over \u2192 Wavestow_2026-05-10.mp3"}}) {
        SCOPED_TRACE(run.name);
        LiveStation s;
        if (run.acrossMidnight) {
            s.clock.setNow(localSec(kYesterday, 23, 59, 50));
        }
        s.writeDay(kYesterday, 60, 0);
        TestController& c = s.make();
        c.selectAndLoadRecording(kYesterday);
        ASSERT_TRUE(waitUntil([&] { return !c.isGeneratingPeaks; }));
        if (run.acrossMidnight) {
            c.recorder_ = RecorderSnapshot{true, true, s.dayFile(kYesterday), 5 * 3600};
            c.setRecorderStatus("Recording (line input) \u2192 Wavestow_2026-05-09.mp3", false);
            c.liveRefreshTodayRow();
            s.clock.setNow(localSec(kToday, 0, 0, 3));
        }
        s.writeDay(kToday, 3, 0);
        s.recordToday(c, 3);
        c.setRecorderStatus(QString::fromUtf8(run.recorderText), false);
        c.liveRefreshTodayRow();
        ASSERT_EQ(c.loadedFileURL, s.dayFile(kToday));
        ASSERT_TRUE(waitUntil([&] { return !c.isGeneratingPeaks; }));
        EXPECT_TRUE(c.peaksData);
        EXPECT_EQ(c.statusBarText->text(), QString::fromUtf8(run.recorderText));
    }
}

// Recording across midnight: the new day's row takes over the TODAY tag, the lamps, the red
// dot and the recording menu, and yesterday's row becomes a finished day's, as a restart
// would show it. Days that were finished already are not read again.
TEST(LiveRowRefresh, AfterMidnightOnlyTheNewDayIsLive) {
    LiveStation s;
    s.clock.setNow(localSec(kYesterday, 23, 59, 50));
    s.writeDay(kYesterday, 60, 0);
    s.writeDay("2026-05-08", 60, 0);
    TestController& c = s.make();
    c.rootView->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.rootView));
    c.renderDateList();
    c.recorder_.exists = true;
    c.recorder_.isRecording = true;
    c.recorder_.lastRecordingPath = s.dayFile(kYesterday);
    c.recorder_.currentRecordingDurationSec = 5 * 3600;
    c.isRecording = true;
    c.liveRefreshTodayRow();
    ASSERT_TRUE(rowOf(c, kYesterday)->live);
    EXPECT_EQ(rowOf(c, kYesterday)->recorded, "05:00");

    auto liveRows = [&] {
        std::vector<std::string> dates;
        for (const DailyRecording& row : c.dailyRecordings) {
            if (row.live) {
                dates.push_back(row.date);
            }
        }
        return dates;
    };
    // Markers that reach the finished days' logs after their last refresh.
    s.writeMarkers(kYesterday, "23:59:55,hour,,0\n");
    s.writeMarkers("2026-05-08", "10:00:00,hour,,0\n");

    // Past midnight, while audio still runs into yesterday's file: yesterday keeps the tag.
    s.clock.setNow(localSec(kToday, 0, 0, 0) + 0.5);
    c.liveRefreshTodayRow();
    EXPECT_EQ(liveRows(), std::vector<std::string>{kYesterday});

    // The recorder has rolled over to the new day's file.
    s.writeDay(kToday, 2, 0);
    c.recorder_.lastRecordingPath = s.dayFile(kToday);
    c.recorder_.currentRecordingDurationSec = 2;
    s.clock.setNow(localSec(kToday, 0, 0, 3));
    c.liveRefreshTodayRow();
    ASSERT_TRUE(rowOf(c, kToday));
    EXPECT_EQ(liveRows(), std::vector<std::string>{kToday});
    // Yesterday shows its file's length and its log's final count, as any finished day.
    const DailyRecording* yesterday = rowOf(c, kYesterday);
    ASSERT_TRUE(yesterday);
    EXPECT_EQ(yesterday->recorded, recordingDurationLabel(s.dayFile(kYesterday)).toStdString());
    EXPECT_EQ(yesterday->markerCount, 1);
    EXPECT_EQ(rowOf(c, "2026-05-08")->markerCount, 0); // finished before: not read again

    // The row views: the tag, the lamps, the red dot and "Stop Recording" on today's alone.
    c.updateLiveDateRows();
    DateRowView* newRow = c.dateListRows->shownRow(kToday);
    DateRowView* oldRow = c.dateListRows->shownRow(kYesterday);
    ASSERT_TRUE(newRow && oldRow);
    EXPECT_TRUE(newRow->liveTag() && newRow->liveTag()->isVisible());
    EXPECT_TRUE(newRow->cluster() && newRow->cluster()->isVisible());
    EXPECT_EQ(newRow->indicator()->look().fill, indicatorLook(true, false).fill);
    EXPECT_FALSE(oldRow->liveTag());
    EXPECT_FALSE(oldRow->cluster());
    EXPECT_EQ(oldRow->indicator()->look().fill, indicatorLook(false, false).fill);
    auto menuTexts = [](DateRowView* row) {
        std::unique_ptr<QMenu> menu(row->makeContextMenu());
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts << action->text();
        }
        return texts;
    };
    EXPECT_TRUE(menuTexts(newRow).contains("Stop Recording"));
    EXPECT_EQ(menuTexts(oldRow), QStringList{"Delete 2026-05-09 (Sat)\u2026"});
    c.rootView->hide();
}

// Midnight passes with nothing recording: the old day's row is no longer today's.
TEST(LiveRowRefresh, MidnightWithoutRecordingEndsTheOldDaysTag) {
    LiveStation s;
    s.clock.setNow(localSec(kYesterday, 23, 59, 59));
    s.writeDay(kYesterday, 60, 0);
    TestController& c = s.make();
    c.renderDateList();
    c.liveRefreshTodayRow();
    ASSERT_TRUE(rowOf(c, kYesterday)->live);
    const int renders = c.dateListRenderCount;
    s.clock.setNow(localSec(kToday, 0, 0, 1));
    c.liveRefreshTodayRow();
    ASSERT_TRUE(rowOf(c, kYesterday));
    EXPECT_FALSE(rowOf(c, kYesterday)->live);
    EXPECT_FALSE(rowOf(c, kToday));
    EXPECT_EQ(c.dateListRenderCount, renders + 1);
    ASSERT_TRUE(c.dateListRows->shownRow(kYesterday));
    EXPECT_FALSE(c.dateListRows->shownRow(kYesterday)->liveTag());
    // Once is enough: the next refresh finds nothing to change.
    c.liveRefreshTodayRow();
    EXPECT_EQ(c.dateListRenderCount, renders + 1);
}

TEST(LiveRowRefresh, ADayFileOpenedWhileEmptyIsOpenedAgainOnceItHoldsAudio) {
    LiveStation s;
    s.writeDay(kYesterday, 60, 0);
    StationFixture::writeBytes(s.dayFile(kToday), QByteArray()); // just created by the recorder
    s.writeManifest(kToday, 0);
    TestController& c = s.make();
    s.recordToday(c, 0);
    c.liveRefreshTodayRow();
    ASSERT_TRUE(rowOf(c, kToday));
    EXPECT_FALSE(c.loadedFileURL); // the first open failed silently
    EXPECT_TRUE(s.dialogs.alerts.empty());

    // The first frames arrive: the next refresh opens the day.
    const QString audio = s.dayFile(kToday);
    QFile::remove(audio);
    s.writeDay(kToday, 30, 0);
    c.recorder_.currentRecordingDurationSec = 30;
    c.liveRefreshTodayRow();
    EXPECT_EQ(c.loadedFileURL, audio);
    EXPECT_TRUE(c.loadedFile);

    // A day the user chose is never replaced by the retry.
    c.selectAndLoadRecording(kYesterday);
    c.liveRefreshTodayRow();
    EXPECT_EQ(c.loadedFileURL, s.dayFile(kYesterday));
}

// A day file that stays empty (the disk is full at the day's start, no manifest either) fails
// every refresh's retry: the failure is logged once, and again only when its cause changes.
TEST(LiveRowRefresh, TodaysFileThatStaysEmptyIsLoggedOncePerCause) {
    LiveStation s;
    const QString audio = s.dayFile(kToday);
    StationFixture::writeBytes(audio, QByteArray());
    TestController& c = s.make();
    s.recordToday(c, 0);
    auto failures = [](const LogCapture& log) {
        size_t count = 0;
        for (const std::string& line : log.lines()) {
            count += line.starts_with("Wavestow: Failed to load recording at ") ? 1 : 0;
        }
        return count;
    };
    LogCapture log;
    for (int i = 0; i < 5; ++i) {
        c.liveRefreshTodayRow();
    }
    ASSERT_TRUE(rowOf(c, kToday));
    EXPECT_FALSE(c.loadedFileURL);
    EXPECT_EQ(failures(log), 1u);

    // Another cause: bytes that are no audio.
    StationFixture::writeBytes(audio, QByteArray(4096, 'x'));
    for (int i = 0; i < 3; ++i) {
        c.liveRefreshTodayRow();
    }
    EXPECT_EQ(failures(log), 2u);
    EXPECT_FALSE(c.loadedFileURL);
    EXPECT_TRUE(s.dialogs.alerts.empty());
}

// Today opened before its manifest was written (the disk full at the day's start) is drawn
// from midnight; once the recorder writes the manifest, the refresh reads it and the audio
// moves to its time of day without the day being opened again. A playback going on keeps
// its audio, and the playhead moves with it.
TEST(LiveRowRefresh, ManifestWrittenAfterTodayOpenedMovesItsAudioToItsTimeOfDay) {
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "stopped");
        LiveStation s;
        s.writeDay(kToday, 60); // no manifest yet
        TestController& c = s.make();
        c.loadStartupRecording();
        ASSERT_TRUE(c.loadedFile);
        s.recordToday(c, 60);
        c.liveRefreshTodayRow();
        ASSERT_FALSE(c.loadedManifest);
        ASSERT_EQ(c.playheadSec, 0.0);
        ASSERT_TRUE(c.emptyStateLabel->isHidden()); // the source is not known yet
        if (playing) {
            c.startPlayback(0);
            s.clock.advance(5);
            c.advancePlayhead();
            ASSERT_EQ(c.playheadSec, 5.0);
        }
        const std::shared_ptr<DayAudio> opened = c.loadedFile;

        s.writeManifest(kToday, 36000);
        LogCapture log;
        c.liveRefreshTodayRow();
        ASSERT_TRUE(c.loadedManifest);
        EXPECT_EQ(c.currentRecordingOffsetSec(), 36000.0);
        EXPECT_TRUE(log.contains("Wavestow: Loaded manifest \u2014 start_offset_sec=36000.0, "
                                 "source=brightdeck_tcp"));
        EXPECT_EQ(c.loadedFile, opened);
        EXPECT_FALSE(c.emptyStateLabel->isHidden());
        EXPECT_EQ(c.isPlaying, playing);
        EXPECT_EQ(c.playheadSec, playing ? 36005.0 : 36000.0);
        if (playing) {
            s.clock.advance(1);
            c.advancePlayhead();
            EXPECT_EQ(c.playheadSec, 36006.0);
        }

        // The file's audio lies from 10:00 on: 10:00:02 plays from 2 s into the file.
        c.startPlayback(36002);
        const auto segment = c.audioEngine->currentSegment();
        ASSERT_TRUE(segment);
        EXPECT_EQ(segment->startFrame, int64_t(2 * c.loadedFile->sampleRate()));
        EXPECT_EQ(segment->leadingSilenceFrames, 0);
    }
}

// A manifest that turns up unreadable is logged once, not on every refresh; the day keeps
// its fallback offset.
TEST(LiveRowRefresh, UnreadableManifestWrittenAfterTodayOpenedIsLoggedOnce) {
    LiveStation s;
    s.writeDay(kToday, 60);
    TestController& c = s.make();
    c.loadStartupRecording();
    ASSERT_TRUE(c.loadedFile);
    s.recordToday(c, 60);
    StationFixture::writeBytes(s.dayFile(kToday, "json"), "{\"version\": 1, \"start_offs");
    LogCapture log;
    for (int i = 0; i < 4; ++i) {
        c.liveRefreshTodayRow();
    }
    size_t failures = 0;
    for (const std::string& line : log.lines()) {
        failures += line.starts_with("Wavestow: Manifest load failed at ") ? 1 : 0;
    }
    EXPECT_EQ(failures, 1u);
    EXPECT_FALSE(c.loadedManifest);
    EXPECT_EQ(c.currentRecordingOffsetSec(), 0.0);
    EXPECT_EQ(c.playheadSec, 0.0);
}

TEST(LiveRowRefresh, RecorderOutsideTheScannedFoldersCausesNoRescan) {
    LiveStation s;
    s.writeDay(kYesterday, 60, 0);
    TestController& c = s.make();
    c.selectAndLoadRecording(kYesterday);
    c.recorder_.exists = true;
    c.recorder_.isRecording = true;
    c.recorder_.lastRecordingPath =
        QDir(s.home.home()).filePath("Documents/Kelvarin_Recordings/Wavestow_2026-05-10.mp3");
    // A day that a rescan would list.
    s.writeDay("2026-05-08", 60, 0);
    for (int i = 0; i < 3; ++i) {
        c.liveRefreshTodayRow();
    }
    EXPECT_EQ(c.dailyRecordings.size(), 1u);
    EXPECT_EQ(c.loadedFileURL, s.dayFile(kYesterday));
}

TEST(LiveRowRefresh, RunsOnTheFirstDisplayTickAndThenEveryTwoSeconds) {
    LiveStation s;
    s.writeDay(kToday, 60, 0);
    TestController& c = s.make();
    s.recordToday(c, 60);
    c.startDisplayLoop();
    c.tickDisplay();
    EXPECT_EQ(c.lastLiveRowRefresh, s.clock.nowSec());
    c.recorder_.currentRecordingDurationSec = 2 * 3600;
    s.clock.advance(2.0); // exactly 2 s: not yet
    c.tickDisplay();
    EXPECT_EQ(rowOf(c, kToday)->recorded, "00:01");
    s.clock.advance(0.05);
    c.tickDisplay();
    EXPECT_EQ(rowOf(c, kToday)->recorded, "02:00");
}

TEST(LiveRowRefresh, TodaysRowViewIsRedrawnInPlace) {
    LiveStation s;
    s.writeDay(kToday, 60, 0);
    s.writeDay(kYesterday, 60, 0);
    TestController& c = s.make();
    c.renderDateList();
    ASSERT_TRUE(c.dateListScroll && c.dateListScroll->widget());
    auto rows = [&] {
        std::map<std::string, DateRowView*> byDate;
        for (DateRowView* row : c.dateListRows->shownRows()) {
            byDate[row->recording().date] = row;
        }
        return byDate;
    };
    const auto before = rows();
    ASSERT_EQ(before.size(), 2u);
    s.recordToday(c, 5 * 3600);
    s.writeMarkers(kToday, "10:00:00,hour,,0\n");
    c.liveRefreshTodayRow();
    const auto after = rows();
    EXPECT_EQ(after, before); // the same row views: the list was not rebuilt
    EXPECT_EQ(after.at(kToday)->recording().recorded, "05:00");
    EXPECT_EQ(after.at(kToday)->recording().markerCount, 1);
    EXPECT_EQ(after.at(kToday)->metaLabel()->text(), dateRowMetaText(*rowOf(c, kToday)));
    EXPECT_EQ(after.at(kYesterday)->recording().recorded, "00:01");
}

TEST(LiveRowRefresh, TodaysRowRefreshedWhileScrolledAwayShowsItsNewStateWhenBack) {
    LiveStation s;
    s.writeDay(kToday, 60, 0);
    TestController& c = s.make();
    for (int i = 1; i <= 300; ++i) {
        const QDate day = QDate(2026, 5, 10).addDays(-i);
        c.dailyRecordings.push_back(
            DailyRecording{day.toString(Qt::ISODate).toStdString(), "Mon", false, "01:00", 0});
    }
    c.rootView->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.rootView));
    c.renderDateList();
    QScrollBar* bar = c.dateListScroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_FALSE(c.dateListRows->shownRow(kToday));

    s.recordToday(c, 5 * 3600);
    s.writeMarkers(kToday, "10:00:00,hour,,0\n");
    const int renders = c.dateListRenderCount;
    c.liveRefreshTodayRow();
    EXPECT_EQ(c.dateListRenderCount, renders); // refreshed in place, not rendered again
    EXPECT_EQ(rowOf(c, kToday)->recorded, "05:00");

    bar->setValue(0);
    DateRowView* today = c.dateListRows->shownRow(kToday);
    ASSERT_TRUE(today);
    EXPECT_EQ(today->recording().recorded, "05:00");
    EXPECT_EQ(today->metaLabel()->text(), "05:00 recorded \u00B7 1 markers");
    ASSERT_TRUE(today->cluster());
    c.rootView->hide();
}
