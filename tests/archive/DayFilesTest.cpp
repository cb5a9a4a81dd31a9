// Station folder, recordings folder, day key and day file names.
#include "archive/DayFiles.h"
#include "platform/Settings.h"
#include "support/ScopedTimeZone.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTimeZone>
#include <ctime>
#include <gtest/gtest.h>

namespace {

void setSharedStationPath(const QString& path) {
    // Writes to the shared station store; the key is what the station-path lookup reads.
    QSettings shared = stationSettings();
    shared.setValue(kStationFolderPathKey, path);
}

void touch(const QString& path) {
    QFile file(path);
    // Opening for writing creates an empty file, and the QFile closes it when it goes out of
    // scope.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

} // namespace

// ---- Station folder --------------------------------------------------------------------

enum class Entry { None, Folder, File };

// One row of the station-folder table: what is stored under the shared key, what exists at that
// path and at the home candidate, and which one the lookup should return.
struct StationCase {
    const char* name;
    // An empty optional means nothing is stored at all, which is a different case from an empty
    // string being stored.
    std::optional<const char*> shared; // value under StationFolderPath (relative to the test root)
    Entry sharedEntry;                 // what exists at that path
    Entry homeEntry;                   // what exists at ~/Kelvarin/Station
    const char* expected;              // "shared", "home" or "none"
};
// Short parameter text in test names and failure messages.
void PrintTo(const StationCase& c, std::ostream* os) {
    *os << c.name;
}

class StationPath : public ::testing::TestWithParam<StationCase> {};

TEST_P(StationPath, FallsBackInOrder) {
    const auto& c = GetParam();
    TestHome home;
    QString sharedPath;
    if (c.shared) {
        // An empty stored value is kept as an empty string rather than joined to the test root, so
        // the test checks that an empty setting counts as no path.
        sharedPath = QString::fromUtf8(*c.shared).isEmpty() ? QString("") : home.file(*c.shared);
        setSharedStationPath(sharedPath);
        if (c.sharedEntry == Entry::Folder) {
            ASSERT_TRUE(QDir().mkpath(sharedPath));
        } else if (c.sharedEntry == Entry::File) {
            touch(sharedPath);
        }
    }
    // The fallback location under the test's private home.
    const QString homeCandidate = home.home() + "/Kelvarin/Station";
    if (c.homeEntry == Entry::Folder) {
        ASSERT_TRUE(QDir().mkpath(homeCandidate));
    } else if (c.homeEntry == Entry::File) {
        // The parent folder has to exist before a plain file can be placed at the candidate path.
        ASSERT_TRUE(QDir().mkpath(home.home() + "/Kelvarin"));
        touch(homeCandidate);
    }
    const auto station = stationPath();
    const std::string expected = c.expected;
    if (expected == "none") {
        EXPECT_EQ(station, std::nullopt);
    } else {
        ASSERT_TRUE(station.has_value());
        // Both sides are compared as whole path strings, so the lookup has to return the path as
        // stored or built, without normalising it.
        EXPECT_EQ(*station, expected == "shared" ? sharedPath : homeCandidate);
    }
}

// The table checks that the shared value comes before the home candidate, that a plain file at
// either place counts as found, that an empty or missing shared value falls through to home, and
// that a path with a comma and a space is still read as one string.
INSTANTIATE_TEST_SUITE_P(
    Cases, StationPath,
    ::testing::Values(
        StationCase{"SharedFolderWins", "shared-station", Entry::Folder, Entry::Folder, "shared"},
        StationCase{"SharedPlainFileAccepted", "station-file", Entry::File, Entry::Folder,
                    "shared"},
        StationCase{"SharedEmptyFallsToHome", "", Entry::None, Entry::Folder, "home"},
        StationCase{"SharedMissingFallsToHome", "gone", Entry::None, Entry::Folder, "home"},
        StationCase{"NothingStoredUsesHome", std::nullopt, Entry::None, Entry::Folder, "home"},
        StationCase{"HomePlainFileAccepted", std::nullopt, Entry::None, Entry::File, "home"},
        StationCase{"SharedMissingAndNoHomeIsNone", "gone", Entry::None, Entry::None, "none"},
        StationCase{"NothingAtAllIsNone", std::nullopt, Entry::None, Entry::None, "none"},
        StationCase{"SharedPathWithCommaAndSpace", "Station, Inc", Entry::Folder, Entry::None,
                    "shared"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each lookup reflects the disk and settings as they are at that moment: first nothing, then the
// home folder once it is made, then the shared folder once it is stored.
TEST(StationPathTest, IsWorkedOutAfreshOnEveryCall) {
    TestHome home;
    EXPECT_EQ(stationPath(), std::nullopt);
    ASSERT_TRUE(QDir().mkpath(home.home() + "/Kelvarin/Station"));
    EXPECT_EQ(stationPath(), home.home() + "/Kelvarin/Station");
    ASSERT_TRUE(QDir().mkpath(home.file("elsewhere")));
    setSharedStationPath(home.file("elsewhere"));
    EXPECT_EQ(stationPath(), home.file("elsewhere"));
}

TEST(StationPathTest, DanglingSymbolicLinkDoesNotCount) {
    TestHome home;
    // The link points at a path that does not exist, so the shared value names nothing real, and
    // with no home candidate the result is empty.
    ASSERT_TRUE(QFile::link(home.file("nowhere"), home.file("link")));
    setSharedStationPath(home.file("link"));
    EXPECT_EQ(stationPath(), std::nullopt);
}

TEST(StationPathTest, ListValueIsNoPath) {
    TestHome home;
    ASSERT_TRUE(QDir().mkpath(home.file("a")));
    QSettings shared = stationSettings();
    // Two entries stored under the key come back as a list, not one string, and the test expects
    // this to give no path even though the folder exists.
    shared.setValue(kStationFolderPathKey, QStringList{home.file("a"), home.file("a")});
    // Flushes to disk so the lookup reads the list from the store.
    shared.sync();
    EXPECT_EQ(stationPath(), std::nullopt);
}

TEST(StationPathTest, ReadsTheSharedStationStoreNotTheAppStore) {
    TestHome home;
    ASSERT_TRUE(QDir().mkpath(home.file("s")));
    // A value under the same key in the app's own store has to be ignored.
    appSettings().setValue(kStationFolderPathKey, home.file("s"));
    EXPECT_EQ(stationPath(), std::nullopt);
    // The two stores are separate files under the home's .config folder; each exists once a value
    // is written to it.
    EXPECT_TRUE(QFile::exists(home.home() + "/.config/Kelvarin/Wavestow.conf"));
    setSharedStationPath(home.file("s"));
    EXPECT_EQ(stationPath(), home.file("s"));
    EXPECT_TRUE(QFile::exists(home.home() + "/.config/Kelvarin/Station.conf"));
}

TEST(RecordingsFolder, LivesInLogsAudioOfTheStation) {
    TestHome home;
    // With no station found, neither folder has a path.
    EXPECT_EQ(recordingsFolderPath(), std::nullopt);
    EXPECT_EQ(scheduledAircheckFolderPath(), std::nullopt);
    ASSERT_TRUE(QDir().mkpath(home.file("st")));
    setSharedStationPath(home.file("st"));
    EXPECT_EQ(recordingsFolderPath(), home.file("st/Logs/Audio"));
    EXPECT_EQ(scheduledAircheckFolderPath(), home.file("st/Logs/Airchecks"));
    // Working out the paths must create nothing on disk.
    EXPECT_FALSE(QFile::exists(home.file("st/Logs"))) << "nothing is created";
    // A trailing slash on the stored folder still gives the same path with one separator.
    setSharedStationPath(home.file("st/"));
    EXPECT_EQ(recordingsFolderPath(), home.file("st/Logs/Audio"));
}

TEST(RecordingsFolder, FallbackIsKelvarinRecordingsInDocuments) {
    TestHome home;
    // The fallback is built from the home folder alone and does not depend on any station setting.
    EXPECT_EQ(fallbackRecordingsFolderPath(), home.home() + "/Documents/Kelvarin_Recordings");
}

// ---- Day key ---------------------------------------------------------------------------

struct KeyCase {
    // A local date and time, paired with the key expected for it.
    QDate date;
    QTime time;
    const char* key;
};
// Short parameter text in test names and failure messages.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.key;
}

class DayKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DayKey, IsTheLocalDateAsYearMonthDay) {
    // Built with no zone given, so the time is local.
    const QDateTime local(GetParam().date, GetParam().time);
    EXPECT_EQ(dayKey(local), GetParam().key);
}

// The cases cover both ends of a day, the year's last day, a leap day and a three-digit year,
// which has to be padded to four digits.
INSTANTIATE_TEST_SUITE_P(Cases, DayKey,
                         ::testing::Values(KeyCase{QDate(2026, 5, 8), QTime(0, 0, 0), "2026-05-08"},
                                           KeyCase{QDate(2026, 5, 8), QTime(23, 59, 59, 999),
                                                   "2026-05-08"},
                                           KeyCase{QDate(2026, 12, 31), QTime(12, 0), "2026-12-31"},
                                           KeyCase{QDate(2028, 2, 29), QTime(12, 0), "2028-02-29"},
                                           KeyCase{QDate(999, 1, 2), QTime(12, 0), "0999-01-02"}));

TEST(DayKeyTest, UsesTheTimeZoneAtTheMomentOfTheCall) {
    // Noon UTC, fixed as an instant, so only the zone in force during the call changes the date.
    const QDateTime instant(QDate(2026, 5, 8), QTime(12, 0), QTimeZone::utc());
    {
        // POSIX zone strings give the offset with the sign inverted, so this is UTC+14: noon UTC
        // is two in the morning of the next day.
        ScopedTimeZone tz("XYZ-14"); // UTC+14
        EXPECT_EQ(dayKey(instant), "2026-05-09");
    }
    {
        // UTC-13: noon UTC is eleven at night on the day before.
        ScopedTimeZone tz("XYZ+13"); // UTC-13
        EXPECT_EQ(dayKey(instant), "2026-05-07");
    }
    {
        ScopedTimeZone tz("UTC0");
        EXPECT_EQ(dayKey(instant), "2026-05-08");
    }
}

TEST(DayKeyTest, DigitsDoNotFollowTheLocale) {
    const QLocale saved;
    // This locale writes Arabic-Indic digits by default; the key still has to use ASCII digits.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QString key = dayKey(QDateTime(QDate(2026, 5, 8), QTime(12, 0)));
    // Restored right after the call, so no other check runs under the changed default.
    QLocale::setDefault(saved);
    EXPECT_EQ(key, "2026-05-08");
}

TEST(DayKeyTest, TodayComesFromTheClockAndTurnsAtLocalMidnight) {
    ScopedTimeZone tz("UTC0");
    const double midnight =
        QDateTime(QDate(2026, 5, 9), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
    // Half a second before UTC midnight; with the zone set to UTC that is also local midnight.
    ManualClock clock(midnight - 0.5);
    EXPECT_EQ(todayDateString(clock), "2026-05-08");
    // Moving exactly onto midnight changes the result to the next day.
    clock.advance(0.5);
    EXPECT_EQ(todayDateString(clock), "2026-05-09");
}

// ---- Day file names --------------------------------------------------------------------

TEST(DayFileNames, AreWavestowDayKeyWithTheirExtensions) {
    // The base name is a fixed prefix followed by the day key.
    EXPECT_EQ(dayBaseName("2026-05-08"), "Wavestow_2026-05-08");
    const DayFileSet files = dayFileSet("/st/Logs/Audio", "2026-05-08");
    EXPECT_EQ(files.audio, "/st/Logs/Audio/Wavestow_2026-05-08.mp3");
    EXPECT_EQ(files.legacyAudio, "/st/Logs/Audio/Wavestow_2026-05-08.m4a");
    EXPECT_EQ(files.manifest, "/st/Logs/Audio/Wavestow_2026-05-08.json");
    EXPECT_EQ(files.markerLog, "/st/Logs/Audio/Wavestow_2026-05-08.csv");
    EXPECT_EQ(files.peaks, "/st/Logs/Audio/Wavestow_2026-05-08.peaks");
    // A folder given with a trailing slash gives no doubled separator.
    EXPECT_EQ(dayFileSet("/st/", "2026-05-08").audio, "/st/Wavestow_2026-05-08.mp3");
}

struct CompanionCase {
    const char* audio;
    const char* manifest;
    const char* markerLog;
    const char* peaks;
};
// Short parameter text in test names and failure messages.
void PrintTo(const CompanionCase& c, std::ostream* os) {
    *os << c.audio;
}

class Companions : public ::testing::TestWithParam<CompanionCase> {};

// Each companion path replaces only the last extension of the file name with its own.
TEST_P(Companions, ReplaceTheLastExtension) {
    const auto& c = GetParam();
    EXPECT_EQ(manifestURL(c.audio), c.manifest);
    EXPECT_EQ(markerLogURL(c.audio), c.markerLog);
    EXPECT_EQ(peaksURL(c.audio), c.peaks);
}

// A dot in a folder name is not read as an extension, a name with no extension or only a leading
// dot gets the new extension appended, only the last of several extensions is replaced, and
// relative paths stay relative.
INSTANTIATE_TEST_SUITE_P(
    Cases, Companions,
    ::testing::Values(
        CompanionCase{"/a/Wavestow_2026-05-08.mp3", "/a/Wavestow_2026-05-08.json",
                      "/a/Wavestow_2026-05-08.csv", "/a/Wavestow_2026-05-08.peaks"},
        CompanionCase{"/a/Wavestow_2026-05-08.m4a", "/a/Wavestow_2026-05-08.json",
                      "/a/Wavestow_2026-05-08.csv", "/a/Wavestow_2026-05-08.peaks"},
        CompanionCase{"/a.b/file", "/a.b/file.json", "/a.b/file.csv", "/a.b/file.peaks"},
        CompanionCase{"/a/x.tar.mp3", "/a/x.tar.json", "/a/x.tar.csv", "/a/x.tar.peaks"},
        CompanionCase{"/a/.hidden", "/a/.hidden.json", "/a/.hidden.csv", "/a/.hidden.peaks"},
        CompanionCase{"rel.mp3", "rel.json", "rel.csv", "rel.peaks"}));

TEST(DayFileNames, ManifestPathTouchesNoFile) {
    TestHome home;
    const QString audio = home.file("Wavestow_2026-05-08.mp3");
    EXPECT_EQ(manifestURL(audio), home.file("Wavestow_2026-05-08.json"));
    // Working out a companion path leaves the folder empty.
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::Files).isEmpty());
}
