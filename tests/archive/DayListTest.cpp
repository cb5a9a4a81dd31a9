// The day list: day-key shape, weekday, duration labels, the folder scan and its order.
#include "archive/DayList.h"
#include "archive/DayAudio.h"
#include "archive/DayFiles.h"
#include "archive/Manifest.h"
#include "archive/PeaksCache.h"
#include "platform/Settings.h"
#include "support/AudioFixtures.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

void writeText(const QString& path, const QByteArray& text) {
    // Parent folders are made first so callers can write into nested paths that do not exist yet.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    // The QFile is closed when it goes out of scope, so the bytes are on disk before the helper
    // returns.
    file.write(text);
}

// A station folder inside the test's private home.
QString makeStation(const TestHome& home) {
    // Registers the station in the shared store and returns its recordings folder, which is what
    // the folder scan reads.
    const QString station = home.file("station");
    QDir().mkpath(station + "/Logs/Audio");
    QSettings shared = stationSettings();
    shared.setValue(kStationFolderPathKey, station);
    return station + "/Logs/Audio";
}

// Keeps the rows' order, so comparisons also check how they were sorted.
std::vector<std::string> dates(const std::vector<DailyRecording>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        out.push_back(row.date);
    }
    return out;
}

// Linear search by date; returns null when no row matches. The pointer is into the caller's vector
// and stays valid only until that vector changes.
const DailyRecording* row(const std::vector<DailyRecording>& rows, const std::string& date) {
    for (const auto& r : rows) {
        if (r.date == date) {
            return &r;
        }
    }
    return nullptr;
}

} // namespace

TEST(DayKeyShape, OnlyRealCalendarDatesAreDays) {
    struct Case {
        const char* text;
        bool expected;
    };
    // A key must be exactly four, two and two digits joined by dashes and name a real calendar
    // day: a leap day only in a leap year, no 31st in a thirty-day month, no year zero, no sign,
    // no extra characters, no other separator.
    const Case cases[] = {
        {"2026-05-08", true},  {"2024-02-29", true},   {"2026-13-45", false}, {"9999-99-99", false},
        {"2023-02-29", false}, {"2026-04-31", false},  {"0000-01-01", false}, {"+202-05-08", false},
        {"2026-5-8", false},   {"2026-05-8x", false},  {"2026/05/08", false}, {"20260-5-08", false},
        {"2026--0508", false}, {"2026-05-081", false}, {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isISOdate(c.text), c.expected) << c.text;
    }
}

TEST(DayKeyShape, ShortDayOfWeekOfValidDatesOnly) {
    EXPECT_EQ(shortDayOfWeek("2026-05-08"), "Fri");
    EXPECT_EQ(shortDayOfWeek("2026-05-10"), "Sun");
    EXPECT_EQ(shortDayOfWeek("2024-02-29"), "Thu");
    // Dates that are not real days give no day name.
    EXPECT_FALSE(shortDayOfWeek("2023-02-29"));
    EXPECT_FALSE(shortDayOfWeek("2026-13-45"));
    EXPECT_FALSE(shortDayOfWeek("+202-05-08"));
}

TEST(DurationLabel, StoredDaysCapAtAFullDayLiveDaysDoNot) {
    // Labels are hours and minutes, with seconds dropped rather than rounded.
    EXPECT_EQ(recordingDurationText(0), "00:00");
    EXPECT_EQ(recordingDurationText(3 * 3600 + 59 * 60 + 59.9), "03:59");
    // Just under 23 hours is still shown as it is.
    EXPECT_EQ(recordingDurationText(82799.9), "22:59");
    // From 23 hours on, a stored day is shown as a full 24 hours; a duration that is not a number
    // is shown the same way.
    EXPECT_EQ(recordingDurationText(82800), "24:00");
    EXPECT_EQ(recordingDurationText(std::numeric_limits<double>::quiet_NaN()), "24:00");
    // The live label has no cap: 90000 seconds is 25 hours.
    EXPECT_EQ(liveDurationText(90000), "25:00");
    EXPECT_EQ(liveDurationText(59.9), "00:00");
}

// Which entries become rows, with what.
TEST(DayListScan, AcceptsDayAudioFilesOnly) {
    TestHome home;
    const QString folder = home.file("audio");
    QDir().mkpath(folder);
    // An upper-case extension is still accepted as day audio.
    ASSERT_TRUE(fixtures::encodeToneFile((folder + "/Wavestow_2026-05-08.MP3").toStdString(), 22050,
                                         24, 61.0));
    writeText(folder + "/wavestow_2026-05-07.mp3", "x"); // prefix case matters
    writeText(folder + "/Wavestow_2026-5-6.mp3", "x");   // not a day key
    writeText(folder + "/Wavestow_2026-05-05.wav", "x"); // not day audio
    writeText(folder + "/Wavestow_2026-05-04.json", "{}");
    // Named like day audio but not decodable; it is still listed, and its marker log gives it a
    // count.
    writeText(folder + "/Wavestow_2026-05-06.mp3", "not audio");
    // A header line and two data lines, so the expected marker count is 2.
    writeText(folder + "/Wavestow_2026-05-06.csv", "timestamp,event,label,duration\n1,2\n3,4\n");
    writeText(folder + "/Wavestow_9999-99-99.mp3", "x"); // no such date
    writeText(folder + "/Wavestow_2026-13-45.mp3", "x");
    // An empty legacy file for the day passed as today; it is listed and marked live.
    writeText(folder + "/Wavestow_2026-05-10.m4a", "");

    auto rows = scanOneRecordingsFolder(folder, "2026-05-10");
    sortNewestFirst(rows);
    // Only the real dates with an .mp3 or .m4a file and the exact prefix become rows.
    EXPECT_EQ(dates(rows), (std::vector<std::string>{"2026-05-10", "2026-05-08", "2026-05-06"}));

    const DailyRecording* may8 = row(rows, "2026-05-08");
    ASSERT_TRUE(may8);
    EXPECT_EQ(may8->dayOfWeek, "Fri");
    EXPECT_FALSE(may8->live);
    // The tone lasts 61 seconds, which shows as one minute.
    EXPECT_EQ(may8->recorded, "00:01");
    EXPECT_EQ(may8->markerCount, 0);
    EXPECT_EQ(may8->audioURL, (folder + "/Wavestow_2026-05-08.MP3").toStdString());
    EXPECT_FALSE(may8->warning);
    EXPECT_FALSE(may8->expiresInDays);

    // Unreadable audio: empty label, the marker count all the same.
    const DailyRecording* bogus = row(rows, "2026-05-06");
    ASSERT_TRUE(bogus);
    EXPECT_EQ(bogus->dayOfWeek, "Wed");
    EXPECT_EQ(bogus->recorded, "");
    EXPECT_EQ(bogus->markerCount, 2);

    EXPECT_TRUE(row(rows, "2026-05-10")->live);
    // A folder that does not exist gives no rows rather than failing.
    EXPECT_TRUE(scanOneRecordingsFolder(home.file("missing"), "2026-05-10").empty());
}

// The length of a day MP3 comes from its first frame and its size, close to its exact length.
TEST(DayListScan, DurationLabelOfAnMP3) {
    TestHome home;
    const QString path = home.file("Wavestow_2026-05-08.mp3");
    ASSERT_TRUE(fixtures::encodeToneFile(path.toStdString(), 22050, 24, 150.0));
    // 150 seconds shows as two minutes.
    EXPECT_EQ(recordingDurationLabel(path), "00:02");
    const auto seconds = estimateDayAudioDurationSec(path);
    const auto exact = DayAudio::open(path);
    ASSERT_TRUE(seconds && exact);
    // The estimate from the first frame header and the file size has to come within 0.05 s of the
    // exact length.
    EXPECT_NEAR(*seconds, exact->durationSec(), 0.05);
    EXPECT_FALSE(estimateDayAudioDurationSec(home.file("missing.mp3")));
}

// The first frame header is all the length needs, also behind a leading tag longer than the
// few kilobytes read at first.
TEST(DayListScan, DurationLabelBehindALongTag) {
    TestHome home;
    const QString plain = home.file("plain.mp3");
    ASSERT_TRUE(fixtures::encodeToneFile(plain.toStdString(), 22050, 24, 150.0));
    QFile source(plain);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray audio = source.readAll();
    // An ID3v2 tag size is stored as four bytes of seven bits each, so 10000 is written as 0, 0,
    // 78, 16 (78 × 128 + 16).
    const int tagBody = 10000; // syncsafe: 7 bits a byte
    QByteArray tag("ID3\x03\x00\x00", 6);
    tag.append(char((tagBody >> 21) & 0x7F)).append(char((tagBody >> 14) & 0x7F));
    tag.append(char((tagBody >> 7) & 0x7F)).append(char(tagBody & 0x7F));
    // A body of zeros follows the ten-byte header, so the first audio frame starts 10010 bytes
    // into the file, more than a small first read holds.
    tag.append(QByteArray(tagBody, '\0'));
    const QString tagged = home.file("Wavestow_2026-05-08.mp3");
    writeText(tagged, tag + audio);
    const auto plainSec = estimateDayAudioDurationSec(plain);
    const auto taggedSec = estimateDayAudioDurationSec(tagged);
    ASSERT_TRUE(plainSec && taggedSec);
    // The tag may move where the frames start but must not change the length found.
    EXPECT_NEAR(*taggedSec, *plainSec, 1e-9);
    EXPECT_EQ(recordingDurationLabel(tagged), "00:02");
}

// A long list is measured by several threads: every row still gets its own day's length and
// marker count, at the edges of the threads' shares too.
TEST(DayListScan, ALongListMeasuresEveryDayFromItsOwnFiles) {
    TestHome home;
    const QString folder = makeStation(home);
    const QString longer = folder + "/Wavestow_2026-01-01.mp3";
    // A 125-second tone; every odd day links to it, so each of those rows shows two minutes.
    ASSERT_TRUE(fixtures::encodeToneFile(longer.toStdString(), 22050, 24, 125.0));
    // Enough days for the measuring work to be split between threads, which tests the rows where
    // one thread's share ends and the next begins.
    const int days = 301;
    for (int i = 1; i < days; ++i) {
        const QString key = QDate(2026, 1, 1).addDays(i).toString(Qt::ISODate);
        QByteArray log = "timestamp,event,label,duration\n";
        // Each day gets i modulo 13 marker lines, so neighbouring rows have different counts and a
        // row filled from the wrong day would show.
        for (int row = 0; row < i % 13; ++row) {
            log += "10:00:00,hour,,0\n";
        }
        writeText(folder + "/Wavestow_" + key + ".csv", log);
        const QString audio = folder + "/Wavestow_" + key + ".mp3";
        if (i % 2 == 0) {
            // Even days get bytes that cannot be measured, so their label is empty.
            writeText(audio, "not audio"); // a length that cannot be measured
        } else {
            ASSERT_TRUE(QFile::link(longer, audio));
        }
    }
    auto rows = scanOneRecordingsFolder(folder, "2026-05-10");
    // The tone file's own day is the 301st row; the loop below checks only the 300 others.
    ASSERT_EQ(rows.size(), size_t(days));
    sortNewestFirst(rows);
    for (int i = 1; i < days; ++i) {
        const std::string key = QDate(2026, 1, 1).addDays(i).toString(Qt::ISODate).toStdString();
        const DailyRecording* day = row(rows, key);
        ASSERT_TRUE(day) << key;
        EXPECT_EQ(day->markerCount, i % 13) << key;
        EXPECT_EQ(day->recorded, i % 2 == 0 ? "" : "00:02") << key;
    }
}

// A day deleted or added is read again on its own, in its newest-first place; the other rows
// are kept as they are (not read again).
TEST(DayListScan, OneDayIsReadAgainInItsPlace) {
    TestHome home;
    const QString audio = makeStation(home);
    writeText(audio + "/Wavestow_2026-05-08.mp3", "station");
    writeText(audio + "/Wavestow_2026-05-07.mp3", "station");
    writeText(testDataFolderPath() + "/Wavestow_2026-05-08.mp3", "test data");
    // Asking for a single date gives only that day, and the station's file is chosen over the test
    // data's copy.
    const auto found = scanRecordingsFolders("2026-05-10", QStringLiteral("2026-05-08"));
    ASSERT_EQ(dates(found), (std::vector<std::string>{"2026-05-08"}));
    EXPECT_EQ(found[0].audioURL, (audio + "/Wavestow_2026-05-08.mp3").toStdString());

    auto listed = [](std::vector<std::string> keys) {
        std::vector<DailyRecording> rows;
        for (const std::string& key : keys) {
            // Every prepared row has marker count 5; rows taken from the fresh list are set to 9,
            // so the counts show which rows were replaced.
            rows.push_back(DailyRecording{key, "", false, "01:00", 5});
        }
        return rows;
    };
    struct Case {
        const char* date;
        std::vector<std::string> found;
        std::vector<std::string> after;
    };
    // The cases cover a listed day that is now gone, an unlisted day added between others, one
    // added before the newest, one added after the oldest, a listed day read again in place, and a
    // fresh row whose date differs from the one asked for, which changes nothing.
    const Case cases[] = {
        {"2026-05-08", {}, {"2026-05-10", "2026-05-06"}}, // deleted
        {"2026-05-07", {"2026-05-07"}, {"2026-05-10", "2026-05-08", "2026-05-07", "2026-05-06"}},
        {"2026-05-11", {"2026-05-11"}, {"2026-05-11", "2026-05-10", "2026-05-08", "2026-05-06"}},
        {"2026-05-01", {"2026-05-01"}, {"2026-05-10", "2026-05-08", "2026-05-06", "2026-05-01"}},
        {"2026-05-08", {"2026-05-08"}, {"2026-05-10", "2026-05-08", "2026-05-06"}}, // read again
        {"2026-05-09", {"2026-05-03"}, {"2026-05-10", "2026-05-08", "2026-05-06"}}, // other date
    };
    for (const Case& c : cases) {
        std::vector<DailyRecording> rows = listed({"2026-05-10", "2026-05-08", "2026-05-06"});
        std::vector<DailyRecording> fresh = listed(c.found);
        for (DailyRecording& row : fresh) {
            row.markerCount = 9;
        }
        replaceDayRows(rows, QString::fromLatin1(c.date), fresh);
        EXPECT_EQ(dates(rows), c.after) << c.date;
        for (const DailyRecording& row : rows) {
            // Only the requested date's row may change; every other row keeps its earlier count.
            EXPECT_EQ(row.markerCount, row.date == c.date ? 9 : 5) << c.date << " " << row.date;
        }
    }
}

// The recordings folder comes first; a date also found among the test data is listed once.
TEST(DayListScan, RecordingsFolderWinsOverTestData) {
    TestHome home;
    const QString audio = makeStation(home);
    writeText(audio + "/Wavestow_2026-05-08.mp3", "station");
    writeText(testDataFolderPath() + "/Wavestow_2026-05-08.mp3", "test data");
    writeText(testDataFolderPath() + "/Wavestow_2026-05-01.mp3", "test data");
    // The test data folder lies inside the test's home, so nothing outside it is written.
    ASSERT_TRUE(testDataFolderPath().startsWith(home.home()));

    auto rows = scanRecordingsFolders("2026-05-10");
    sortNewestFirst(rows);
    // The date found in both folders is listed once, and the row comes from the recordings folder.
    EXPECT_EQ(dates(rows), (std::vector<std::string>{"2026-05-08", "2026-05-01"}));
    EXPECT_EQ(rows[0].audioURL, (audio + "/Wavestow_2026-05-08.mp3").toStdString());
}

TEST(DayListScan, NoStationAndNoTestDataGiveNoRows) {
    TestHome home;
    EXPECT_TRUE(scanRecordingsFolders("2026-05-10").empty());
}

TEST(DayListSelection, TodayElseNewestElseUnchanged) {
    std::vector<DailyRecording> rows(2);
    rows[0].date = "2026-05-07";
    rows[1].date = "2026-05-09";
    sortNewestFirst(rows);
    EXPECT_EQ(dates(rows), (std::vector<std::string>{"2026-05-09", "2026-05-07"}));
    // Today is not listed here, so the newest row is chosen.
    EXPECT_EQ(dateToSelect(rows, "2026-05-10"), "2026-05-09");
    EXPECT_EQ(dateToSelect(rows, "2026-05-07"), "2026-05-07");
    // An empty list gives nothing to select.
    EXPECT_FALSE(dateToSelect({}, "2026-05-10"));
}

// A named pipe named like a day's files holds nothing up: it is not listed as a day, and
// loading it, its markers, manifest or waveform cache fails at once.
TEST(DayListScan, NamedPipeNamedLikeADayHoldsNothingUp) {
    TestHome home;
    const QString folder = home.file("audio");
    QDir().mkpath(folder);
    ASSERT_TRUE(fixtures::encodeToneFile((folder + "/Wavestow_2026-05-08.mp3").toStdString(), 22050,
                                         24, 3.0));
    // Opening a named pipe for reading blocks until some writer opens it, so each of these would
    // hang any code that opened it before checking the file type.
    const NamedPipe audio(folder + "/Wavestow_2026-05-09.mp3");
    const NamedPipe markers(folder + "/Wavestow_2026-05-08.csv");
    const NamedPipe manifest(folder + "/Wavestow_2026-05-09.json");
    const NamedPipe peaks(folder + "/Wavestow_2026-05-09.peaks");
    std::vector<DailyRecording> rows;
    EXPECT_TRUE(
        returnsWithin(3,
                      [&] {
                          rows = scanOneRecordingsFolder(folder, "2026-05-10");
                          DayAudioError error;
                          EXPECT_FALSE(DayAudio::open(audio.path(), &error));
                          // Opening the pipe as day audio has to fail with a description saying it
                          // is not a regular file.
                          EXPECT_NE(error.description.find("Not a regular file"), std::string::npos)
                              << error.description;
                          EXPECT_FALSE(loadManifest(audio.path()));
                          EXPECT_FALSE(loadPeaksFile(peaks.path().toStdString(), nullptr));
                      },
                      {&audio, &markers, &manifest, &peaks}))
        << "waited on a pipe";
    // The pipe is no day; the real day is listed with its length.
    ASSERT_EQ(dates(rows), (std::vector<std::string>{"2026-05-08"}));
    // The three-second tone shows as zero minutes, but it is still measured and listed.
    EXPECT_EQ(rows[0].recorded, "00:00");
}
