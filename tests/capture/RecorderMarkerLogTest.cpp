// Marker rows from the playout link and synthetic rows: repeats, the day of the row, quoting,
// the diagnostic lines, and what happens when the log cannot be written.
#include "capture/RecorderMarkerLog.h"
#include "archive/DayFiles.h"
#include "archive/MarkerLog.h"
#include "capture/RecorderDayFiles.h"
#include "platform/IsoTime.h"
#include "platform/Settings.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Builds the time from local date and time parts and returns seconds since the epoch, with the
// milliseconds as the fraction; for example, ms 162 adds 0.162 s.
double localSec(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return double(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)).toMSecsSinceEpoch()) / 1000.0;
}

// An unreadable or missing log reads as an empty array, so comparing it with the expected text
// fails cleanly.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every marker made here carries the same fixed emit wall clock and a sixth field that is always
// empty. Label, duration and test flag stay unset unless given.
MarkerWire marker(std::string type, std::string clock, std::optional<std::string> label = {},
                  std::optional<double> duration = {}, std::optional<bool> test = {}) {
    return MarkerWire{std::move(type),
                      std::move(clock),
                      "2026-05-08T12:03:22.125Z",
                      std::move(label),
                      duration,
                      std::nullopt,
                      test};
}

// Members are built in the order they are declared. So the home, the clock and the watches list
// already exist when the log is built with a callback that writes into watches.
class MarkerLogging : public ::testing::Test {
protected:
    // The log path follows the local day of `at`, so noon and a time just after midnight give two
    // different files.
    QString logOf(double at) { return makeOutputURLs(at)->csv; }

    TestHome home;
    // The .162 fraction shows up below as recv_wall=14:03:22.162.
    const double noon = localSec(2026, 5, 8, 14, 3, 22, 162);
    ManualClock clock{noon};
    std::vector<std::pair<double, std::string>> watches;
    RecorderMarkerLog log{clock, [this](double at, const std::string& emitClock) {
                              watches.emplace_back(at, emitClock);
                          }};
};

} // namespace

TEST_F(MarkerLogging, RepeatsAreDroppedAndEachDistinctMarkerIsOneRowInOrder) {
    LogCapture lines;
    log.handleIncomingMarker(marker("hour", "14:00:00", "Top of hour", 0.0));
    // Only the duration and the test flag differ from the marker before, so neither of them
    // decides whether a marker is a repeat.
    log.handleIncomingMarker(marker("hour", "14:00:00", "Top of hour", 30.0, true)); // repeat
    log.handleIncomingMarker(marker("hour", "15:00:00", "Top of hour"));
    log.handleIncomingMarker(marker("break", "14:10:00", "Spots, Promos", 90.5, true));
    // The comma in the event gets it quoted, and the newline in the label is written as a space.
    log.handleIncomingMarker(marker("vt,x", "14:20:00", "line\nbreak"));
    EXPECT_EQ(readAll(logOf(noon)), "timestamp,event,label,duration\n"
                                    "14:00:00,hour,Top of hour,0\n"
                                    "15:00:00,hour,Top of hour,0\n"
                                    "14:10:00,break,\"Spots, Promos\",90.5\n"
                                    "14:20:00,\"vt,x\",line break,0\n");
    // The line names only the day file's name, and a test marker adds "(test_mode)".
    EXPECT_TRUE(
        lines.contains("Wavestow recorder: marker [hour @ 14:00:00] → Wavestow_2026-05-08.csv"));
    EXPECT_TRUE(lines.contains(
        "Wavestow recorder: marker [break @ 14:10:00] (test_mode) → Wavestow_2026-05-08.csv"));
    // One remembered key for each of the four markers that were taken.
    EXPECT_EQ(log.repeatWindow().size(), 4u);
}

TEST_F(MarkerLogging, DiagnosticShowsTheDelayAndMicStartArmsTheWatch) {
    LogCapture lines;
    log.handleIncomingMarker(marker("mic_start", "14:03:22", "Live"));
    // Only a prefix is checked, because the helper's fixed UTC emit time against a local clock
    // gives a delta that depends on the machine's time zone.
    EXPECT_TRUE(lines.containsPrefix("Wavestow diag: recv mic_start emit_clock=14:03:22 "
                                     "recv_wall=14:03:22.162 recv-emit_delta="));
    EXPECT_TRUE(lines.contains(
        "Wavestow diag: armed first-non-silent watch (mic_start emit_clock=14:03:22)"));
    // Only mic_start arms the watch. It passes the clock's time of receipt and the emit clock
    // exactly as sent.
    ASSERT_EQ(watches.size(), 1u);
    EXPECT_EQ(watches[0], std::make_pair(noon, std::string("14:03:22")));

    MarkerWire noFraction = marker("hour", "15:00:00");
    // A wall clock without milliseconds gives "unparseable" in the diagnostic, yet the row is
    // still written, making two rows with the mic_start.
    noFraction.wallClockIso8601 = "2026-05-08T14:03:22Z";
    log.handleIncomingMarker(noFraction);
    EXPECT_TRUE(lines.contains("Wavestow diag: recv hour emit_clock=15:00:00 "
                               "recv_wall=14:03:22.162 recv-emit_delta=unparseable"));
    EXPECT_EQ(countMarkerLines(logOf(noon)), 2);

    MarkerWire timed = marker("hour", "16:00:00");
    // The marker was emitted 0.037 s before receipt, so the delta reads 37ms.
    timed.wallClockIso8601 = formatIso8601UtcMillis(noon - 0.037);
    log.handleIncomingMarker(timed);
    EXPECT_TRUE(lines.containsPrefix("Wavestow diag: recv hour emit_clock=16:00:00 "
                                     "recv_wall=14:03:22.162 recv-emit_delta=37ms"));
}

TEST_F(MarkerLogging, RowsGoToTheDayOfTheWallClockAndTheMemorySurvivesMidnight) {
    log.handleIncomingMarker(marker("hour", "23:00:00", "News"));
    const double justAfter = localSec(2026, 5, 9, 0, 0, 0, 300);
    clock.setNow(justAfter);
    // The row goes to the log of the clock's day (May 9), not to the day its emit clock suggests.
    log.handleIncomingMarker(marker("hour", "23:59:59", "Late"));
    // The memory of repeats is not cleared at midnight, so this marker is dropped even in the new
    // day's log.
    log.handleIncomingMarker(marker("hour", "23:00:00", "News")); // accepted yesterday
    EXPECT_EQ(readAll(logOf(justAfter)), "timestamp,event,label,duration\n"
                                         "23:59:59,hour,Late,0\n");
    EXPECT_EQ(countMarkerLines(logOf(noon)), 1);
    // Once cleared, the same marker is taken again and becomes the second row of today's log.
    log.clearRepeats(); // a source mode was applied
    log.handleIncomingMarker(marker("hour", "23:00:00", "News"));
    EXPECT_EQ(countMarkerLines(logOf(justAfter)), 2);
}

// A log that can never be written (a folder in its place) holds nothing up: each of its rows
// is logged once, whole, and let go; the key stays remembered, nothing is armed, and from
// midnight on the rows go to the new day's log at once.
TEST_F(MarkerLogging, UnwritableLogLogsEachRowWholeAndHoldsUpNoLaterRow) {
    const QString csv = logOf(noon);
    // Every attempt to open the log as a file now fails with "Is a directory".
    QDir().mkpath(csv); // a folder where the log should be
    LogCapture lines;
    log.handleIncomingMarker(marker("mic_start", "14:03:22"));
    // The failure line carries the whole row as it would have been written, with an empty label
    // and a duration of 0.
    EXPECT_TRUE(lines.contains("Wavestow recorder: marker CSV append failed: Is a directory — "
                               "row lost from Wavestow_2026-05-08.csv: 14:03:22,mic_start,,0"));
    // A row that was never written arms no watch, even for mic_start.
    EXPECT_TRUE(watches.empty());
    const size_t count = lines.lines().size();
    log.handleIncomingMarker(marker("mic_start", "14:03:22"));
    // The repeat check comes before the write, and the failed row's key stays remembered.
    EXPECT_EQ(lines.lines().size(), count); // the repeat is dropped silently
    log.appendSyntheticMarker("14:05:00", "playing", "Artist, Title", 2.5);
    EXPECT_TRUE(lines.contains("Wavestow recorder: synthetic marker append failed: Is a "
                               "directory — row lost from Wavestow_2026-05-08.csv: "
                               "14:05:00,playing,\"Artist, Title\",2.5"));
    EXPECT_EQ(log.heldRowCount(), 0u);

    const double justAfter = localSec(2026, 5, 9, 0, 0, 0, 300);
    clock.setNow(justAfter);
    for (int i = 0; i < 29; ++i) {
        // Each label differs, so none of the 29 counts as a repeat.
        log.handleIncomingMarker(marker("song", "00:00:00", "Title " + std::to_string(i)));
    }
    EXPECT_EQ(countMarkerLines(logOf(justAfter)), 29);
}

// Rows held for a full log wait only for that log: the next day's rows are written as soon as
// its log takes them, and the held ones follow once theirs does.
TEST_F(MarkerLogging, RowsHeldForAFullLogHoldUpNoRowOfAnotherLog) {
    for (int i = 0; i < 5; ++i) {
        log.handleIncomingMarker(marker("hour", "14:00:0" + std::to_string(i), "News"));
    }
    const QString yesterday = logOf(noon);
    const QByteArray before = readAll(yesterday);
    const double justAfter = localSec(2026, 5, 9, 0, 0, 0, 300);
    QByteArray today;
    {
        // A file as long as yesterday's log takes nothing more; today's new log has room.
        ScopedFileSizeLimit full(rlim_t(before.size()));
        // Yesterday's log is 136 bytes: a 31-byte header and five 21-byte rows. At that limit this
        // row cannot be appended and is held.
        log.handleIncomingMarker(marker("break", "23:59:59", "Late"));
        clock.setNow(justAfter);
        log.handleIncomingMarker(marker("hour", "00:00:00", "Midnight"));
        log.appendSyntheticMarker("00:00:01", "playing", "First song");
        // Today's log needs only 31 + 25 + 30 = 86 bytes, which is under the limit. It is read
        // while the limit still holds.
        today = readAll(logOf(justAfter));
    }
    EXPECT_EQ(today, "timestamp,event,label,duration\n"
                     "00:00:00,hour,Midnight,0\n"
                     "00:00:01,playing,First song,0\n");
    EXPECT_EQ(readAll(yesterday), before);
    EXPECT_EQ(log.heldRowCount(), 1u);
    // With the limit gone, the one held row is written to yesterday's log and the hold empties.
    log.retryHeldRows();
    EXPECT_EQ(readAll(yesterday), before + "23:59:59,break,Late,0\n");
    EXPECT_EQ(log.heldRowCount(), 0u);
}

// A marker that comes while the disk is full is not lost: it is written, after the ones kept
// before it, as soon as the log takes a row again.
TEST_F(MarkerLogging, MarkersThatComeWhileTheDiskIsFullAreWrittenWithTheNextOne) {
    log.handleIncomingMarker(marker("hour", "14:00:00", "Nachrichten"));
    const QString csv = logOf(noon);
    const QByteArray before = readAll(csv);
    LogCapture lines;
    // The log is 59 bytes (31 + 28). The new row's first 24 bytes run to "f", so the 25th byte
    // allowed is the first of the two UTF-8 bytes of "ü".
    ScopedFileSizeLimit full(rlim_t(before.size() + 25)); // inside "ü"
    log.handleIncomingMarker(marker("break", "14:10:00", "Verkehr für Bäcker", 30.0));
    log.handleIncomingMarker(marker("vt", "14:11:00", "Moderation ☕"));
    const QByteArray during = readAll(csv);
    full.lift(); // before anything is said: a test log in a file cannot grow either
    // Nothing of the row that did not fit is left in the file, not even the bytes that would have
    // fitted.
    EXPECT_EQ(during, before);
    EXPECT_TRUE(
        lines.containsPrefix("Wavestow recorder: marker CSV append failed: File too large"));
    // The next marker writes the held rows first, in the order they came, and then itself.
    // Duration 30.0 is written as "30".
    log.handleIncomingMarker(marker("hour", "15:00:00", "Nachrichten"));
    EXPECT_EQ(readAll(csv), before + "14:10:00,break,Verkehr für Bäcker,30\n"
                                     "14:11:00,vt,Moderation ☕,0\n"
                                     "15:00:00,hour,Nachrichten,0\n");
    EXPECT_TRUE(
        lines.contains("Wavestow recorder: marker [hour @ 15:00:00] → Wavestow_2026-05-08.csv"));
}

TEST_F(MarkerLogging, WithoutAFolderWireMarkersAreDroppedWithALineAndSyntheticOnesSilently) {
    const QString station = home.file("station");
    QDir().mkpath(station);
    // A plain file named Logs keeps the log folder from being made inside the station folder.
    QFile blocker(station + "/Logs");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    stationSettings().setValue(kStationFolderPathKey, station);
    LogCapture lines;
    log.handleIncomingMarker(marker("hour", "14:00:00"));
    EXPECT_TRUE(lines.containsPrefix("Wavestow recorder: mkdir failed at "));
    EXPECT_TRUE(lines.contains("Wavestow recorder: marker drop — no station folder"));
    // A marker dropped for lack of a folder is still remembered, so sending it again would be
    // silent.
    EXPECT_TRUE(log.repeatWindow().contains("hour|14:00:00|"));
    const size_t count = lines.lines().size();
    log.appendSyntheticMarker("14:05:00", "playing", "Song");
    // A synthetic row adds only the mkdir failure line, with no drop line after it.
    ASSERT_EQ(lines.lines().size(), count + 1);
    EXPECT_EQ(lines.lines().back().rfind("Wavestow recorder: mkdir failed at ", 0), 0u);
}

TEST_F(MarkerLogging, SyntheticRowsAreWrittenAsGivenEveryTime) {
    LogCapture lines;
    log.appendSyntheticMarker("14:05:00", "playing", "Artist, Title");
    // Synthetic rows skip the repeat check, so the identical call writes a second row.
    log.appendSyntheticMarker("14:05:00", "playing", "Artist, Title");
    log.appendSyntheticMarker("14:06:00", "stopped", "", 2.5);
    EXPECT_EQ(readAll(logOf(noon)), "timestamp,event,label,duration\n"
                                    "14:05:00,playing,\"Artist, Title\",0\n"
                                    "14:05:00,playing,\"Artist, Title\",0\n"
                                    "14:06:00,stopped,,2.5\n");
    // Successful synthetic rows write no diagnostic line at all.
    EXPECT_TRUE(lines.lines().empty());
}
