// The recorder through a full disk: what the status line says once the day file takes bytes
// again, and marker rows that the log could not take, kept and written later in order.
#include "RecorderRig.h"
#include "archive/MarkerLog.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

namespace {

rlim_t sizeOf(const QString& path) {
    return rlim_t(QFileInfo(path).size());
}

// The clock moves on half a second before each half second of tone, as a line input goes.
void play(RecorderRig& rig, int buffers) {
    const PcmBuffer half = rig.capture->buffer(fixtures::makeTone(48000, 0.5));
    for (int i = 0; i < buffers; ++i) {
        rig.clock.advance(0.5);
        ASSERT_TRUE(rig.capture->feed(half));
    }
}

} // namespace

TEST(RecorderDiskFull, StatusLineSaysRecordingAgainOnceTheDayFileTakesBytesAgain) {
    RecorderRig rig;
    ASSERT_TRUE(rig.recorder->toggleRecording()); // line input
    const QString recording = rig.host.status();
    ASSERT_EQ(recording.toStdString(), "Recording (line input) → Wavestow_2025-03-14.mp3");
    play(rig, 6);
    ScopedFileSizeLimit full(sizeOf(rig.today().audio) + 100);
    play(rig, 10);
    const bool failureShown = waitUntil([&] {
        return rig.host.status() ==
               "Recording — writing Wavestow_2025-03-14.mp3 failed: File too large. Still trying.";
    });
    full.lift(); // before anything is said: a test log in a file cannot grow either
    ASSERT_TRUE(failureShown) << rig.host.status().toStdString();
    play(rig, 4);
    EXPECT_TRUE(waitUntil([&] { return rig.host.status() == recording; }))
        << rig.host.status().toStdString();
}

// While the day file takes no bytes, the status line names that whatever else happens: a
// line input that goes and comes back, a link that reconnects. Once the disk takes bytes it
// says recording again.
TEST(RecorderDiskFull, TheWriteFailureStaysOnTheLineThroughAnInputBackOrALinkReconnected) {
    const std::string failing =
        "Recording — writing Wavestow_2025-03-14.mp3 failed: File too large. Still trying.";
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "line input");
        RecorderRig rig;
        std::unique_ptr<PlayoutClient> client;
        if (link) {
            rig.recorder->applySourceMode(WSRecorderSourceMode::brightdeckTCP);
            client = std::make_unique<PlayoutClient>(*rig.recorder, 48000, 1);
            ASSERT_TRUE(waitUntil([&] { return rig.recorder->isBrightdeckConnected(); }));
        }
        ASSERT_TRUE(rig.recorder->toggleRecording());
        const QString recording = rig.host.status();
        const auto play = [&](int buffers) {
            for (int i = 0; i < buffers; ++i) {
                rig.clock.advance(0.5);
                if (link) {
                    client->sendMono(fixtures::makeTone(48000, 0.5));
                } else {
                    rig.capture->feed(rig.capture->buffer(fixtures::makeTone(48000, 0.5)));
                }
            }
        };
        play(6);
        ASSERT_TRUE(waitUntil([&] { return rig.recorder->currentRecordingDurationSec() > 2.5; }));
        std::vector<std::pair<std::string, bool>> said; // the line after each event
        const auto note = [&] {
            said.emplace_back(rig.host.status().toStdString(), rig.host.outages.back());
        };
        {
            // No room at all: a short write (a silent frame of a catch-up) must not get
            // through.
            ScopedFileSizeLimit full(sizeOf(rig.today().audio));
            play(10);
            waitUntil([&] { return rig.host.status().toStdString() == failing; });
            note();
            if (link) {
                // A new connection replaces the first: its handshake is said on the line.
                const size_t before = rig.host.statuses.size();
                client = std::make_unique<PlayoutClient>(*rig.recorder, 44100, 1);
                ASSERT_TRUE(waitUntil([&] { return rig.host.statuses.size() > before; }));
            } else {
                rig.capture->fail("the sound server ended the line input's stream");
                waitUntil([&] { return rig.recorder->isLineInputRetryArmed(); });
                note();
                rig.clock.advance(1.0); // the input opens again
            }
            note();
            play(4); // the disk is still full
            note();
            full.lift(); // before anything is said: a test log in a file cannot grow either
        }
        const std::vector<std::pair<std::string, bool>> expected =
            link ? std::vector<std::pair<std::string, bool>>{{failing, true},
                                                             {failing, true},
                                                             {failing, true}}
                 : std::vector<std::pair<std::string, bool>>{
                       {failing, true},
                       {"Line input lost — retrying… " + failing, true},
                       {failing, true},
                       {failing, true}};
        EXPECT_EQ(said, expected);
        play(4);
        EXPECT_TRUE(waitUntil([&] { return rig.host.status() == recording; }))
            << rig.host.status().toStdString();
        EXPECT_FALSE(rig.host.outages.back());
    }
}

// A write failure still on its way when its recording stops is about that opening of the day
// file: a new recording of the same file begun in the same event (the source chosen again, then
// a start) is not said to fail while every write works.
TEST(RecorderDiskFull, AWriteFailureOfAnEarlierOpeningOfTheSameFileChangesNothing) {
    RecorderRig rig;
    LogCapture log;
    ASSERT_TRUE(rig.recorder->toggleRecording());
    const QString recording = rig.host.status();
    play(rig, 4);
    {
        const ScopedFileSizeLimit full(sizeOf(rig.today().audio));
        play(rig, 4); // the failure is reported, not yet handled
    }
    ASSERT_TRUE(log.containsPrefix("Wavestow recorder: MP3 write failed: File too large"));
    rig.recorder->applySourceMode(WSRecorderSourceMode::lineInput);
    ASSERT_TRUE(rig.recorder->toggleRecording());
    play(rig, 4);
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(); // the late report
    }
    EXPECT_EQ(rig.host.status().toStdString(), recording.toStdString());
    EXPECT_FALSE(rig.host.outages.back());
}

// The recordings folder is moved away while its day file is open (the file goes with it and is
// still written), with nothing at its place yet, and the disk is full for a while, from the
// opening on, so the manifest waits too. The write outage ends as soon as the disk takes bytes,
// wherever the file is now; and once a folder is at the old place again, nothing begins a
// second day file there: no silence, no manifest.
TEST(RecorderDiskFull, AWriteOutageEndsWhereverTheDayFileWasMovedAndNoSecondDayFileBegins) {
    RecorderRig rig;
    LogCapture log;
    const OutputURLs day = rig.today();
    const QString folder = QFileInfo(day.audio).path();
    const QString moved = folder + ".moved";
    const QString movedAudio = moved + "/" + QFileInfo(day.audio).fileName();
    const std::string recording = "Recording (line input) → Wavestow_2025-03-14.mp3";
    bool failureShown = false;
    {
        const ScopedFileSizeLimit full(0);
        ASSERT_TRUE(rig.recorder->toggleRecording());
        play(rig, 4);
        failureShown = waitUntil([&] {
            return rig.host.status() ==
                   "Recording — writing Wavestow_2025-03-14.mp3 failed: File too large. Still "
                   "trying.";
        });
        QDir().rename(folder, moved);
        play(rig, 4);
    }
    ASSERT_TRUE(failureShown) << rig.host.status().toStdString();
    ASSERT_TRUE(QFileInfo(movedAudio).isFile());
    play(rig, 4);
    EXPECT_TRUE(waitUntil([&] { return rig.host.status().toStdString() == recording; }))
        << rig.host.status().toStdString();
    EXPECT_FALSE(rig.host.outages.back());
    const int64_t grown = QFileInfo(movedAudio).size();
    EXPECT_GT(grown, 0);

    ASSERT_TRUE(QDir().mkpath(folder));
    play(rig, 6); // the manifest is tried every second meanwhile
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(movedAudio).size() > grown; }));
    EXPECT_FALSE(QFileInfo::exists(day.audio)) << "a second day file at the old place";
    EXPECT_FALSE(QFileInfo::exists(day.json)) << "a manifest beside no day file";
    EXPECT_EQ(rig.host.status().toStdString(), recording);
    EXPECT_FALSE(log.containsPrefix("Wavestow recorder: MP3 write failed: No such file"));
    ASSERT_FALSE(rig.recorder->toggleRecording());
    // The moved file holds the whole recording: the outage's time as silence, then the tone.
    double rate = 0;
    const auto samples = fixtures::decodeFile(movedAudio.toStdString(), &rate);
    EXPECT_NEAR(double(samples.size()) / rate, rig.clock.nowSec() - localSec(2025, 3, 14, 10, 0, 0),
                0.3);
}

// A row the full disk cut short is taken back out (no torn row, no broken character), and
// every row that came meanwhile is written, in order, once the log takes bytes again: at the
// next row, or by the retry a few seconds later when no row comes.
TEST(RecorderDiskFull, MarkerRowsTheLogCouldNotTakeAreWrittenInOrderOnceItTakesThemAgain) {
    RecorderRig rig;
    rig.recorder->appendSyntheticMarker("10:00:00", "playing", "Erste Sendung");
    const QString csv = rig.today().csv;
    const QByteArray before = readFile(csv);
    ASSERT_EQ(before, "timestamp,event,label,duration\n10:00:00,playing,Erste Sendung,0\n");
    // "10:00:01,playing,Gr" then the first byte of the two of "ü".
    ScopedFileSizeLimit full(sizeOf(csv) + 20);
    rig.recorder->appendSyntheticMarker("10:00:01", "playing", "Grüße aus Köln");
    const QByteArray afterCut = readFile(csv);
    rig.recorder->appendSyntheticMarker("10:00:02", "playing", "Señal ✓");
    const QByteArray afterNext = readFile(csv);
    full.lift(); // before anything is said: a test log in a file cannot grow either
    EXPECT_EQ(afterCut, before) << "the row cut short stays in the log";
    EXPECT_EQ(afterNext, before);
    rig.clock.advance(5.0); // no row comes: the retry writes them
    const QByteArray expected = before + "10:00:01,playing,Grüße aus Köln,0\n"
                                         "10:00:02,playing,Señal ✓,0\n";
    EXPECT_EQ(readFile(csv), expected);
    {
        const ScopedFileSizeLimit fullAgain(sizeOf(csv));
        rig.recorder->appendSyntheticMarker("10:00:03", "playing", "Café");
    }
    rig.recorder->appendSyntheticMarker("10:00:04", "playing", "Ende"); // the next row
    EXPECT_EQ(readFile(csv), expected + "10:00:03,playing,Café,0\n10:00:04,playing,Ende,0\n");
    EXPECT_EQ(countMarkerLines(csv), 5);
}

TEST(RecorderDiskFull, AtMostTenThousandRowsAreKeptTheOldestDroppedWithOneLine) {
    RecorderRig rig;
    rig.recorder->appendSyntheticMarker("10:00:00", "playing", "first");
    const QString csv = rig.today().csv;
    LogCapture log;
    {
        const ScopedFileSizeLimit full(sizeOf(csv));
        for (int i = 0; i < 10005; ++i) {
            rig.recorder->appendSyntheticMarker("10:00:01", "note", "row " + std::to_string(i));
        }
    }
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("dropping the oldest") != std::string::npos;
                            }),
              1);
    rig.clock.advance(5.0);
    EXPECT_EQ(countMarkerLines(csv), 1 + 10000);
    const auto markers = parseMarkerCSV(csv);
    ASSERT_TRUE(markers && markers->size() == 10001u);
    EXPECT_EQ((*markers)[1].label, "row 5");
    EXPECT_EQ(markers->back().label, "row 10004");
}

// Quitting while the disk is full: the held rows get one last try, and each row that still
// cannot be written is logged whole, so none leaves without a trace.
TEST(RecorderDiskFull, RowsStillHeldAtQuitGetALastTryAndAreLoggedWholeWhenItFails) {
    for (const bool freedBeforeQuit : {false, true}) {
        SCOPED_TRACE(freedBeforeQuit ? "disk freed before quitting" : "disk still full");
        RecorderRig rig;
        rig.recorder->appendSyntheticMarker("10:00:00", "playing", "first");
        const QString csv = rig.today().csv;
        const QByteArray before = readFile(csv);
        LogCapture log;
        std::optional<ScopedFileSizeLimit> full;
        full.emplace(sizeOf(csv));
        rig.recorder->appendSyntheticMarker("10:00:01", "playing", "Artist, Title", 2.5);
        rig.recorder->appendSyntheticMarker("10:00:02", "stopped", "Señal ✓");
        ASSERT_EQ(readFile(csv), before);
        if (freedBeforeQuit) {
            full.reset();
        }
        rig.recorder.reset(); // quitting
        full.reset();
        const std::string row1 = "10:00:01,playing,\"Artist, Title\",2.5";
        const std::string row2 = "10:00:02,stopped,Señal ✓,0";
        if (freedBeforeQuit) {
            EXPECT_EQ(readFile(csv), before + QByteArray::fromStdString(row1 + "\n" + row2 + "\n"));
            EXPECT_FALSE(log.containsPrefix("Wavestow recorder: marker row not written at quit"));
        } else {
            EXPECT_EQ(readFile(csv), before);
            const std::string prefix = "Wavestow recorder: marker row not written at quit (File "
                                       "too large) — Wavestow_2025-03-14.csv: ";
            EXPECT_TRUE(log.contains(prefix + row1));
            EXPECT_TRUE(log.contains(prefix + row2));
        }
    }
}
