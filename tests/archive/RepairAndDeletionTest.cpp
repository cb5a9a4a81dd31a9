// Start-up repair of interrupted temporaries and the removal of a day's files.
#include "archive/DayDeletion.h"
#include "archive/StartupRepair.h"
#include "platform/FileOps.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kToday[] = "2026-05-10";
constexpr char kPast[] = "2026-05-01";
const QString kPastDayFile = QStringLiteral("Wavestow_2026-05-01.m4a");

class Folder {
public:
    QString path(const QString& name) const { return dir_.filePath(name); }
    void write(const QString& name, int bytes, char fill = 'x') const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, fill));
    }
    std::optional<uint64_t> size(const QString& name) const { return entrySize(path(name)); }
    bool has(const QString& name) const { return entryPresent(path(name)); }
    QByteArray bytes(const QString& name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Names in the order the repair will meet them.
    std::vector<QString> listing() const { return listFolder(dir_.path()).value(); }
    QString root() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

std::vector<std::string> repairLog(const Folder& folder) {
    LogCapture capture;
    repairRecordingsFolder(folder.root(), kToday);
    return capture.lines();
}

// The names among `names` in the folder's listing order.
std::vector<QString> inListingOrder(const Folder& folder, const std::vector<QString>& names) {
    std::vector<QString> out;
    for (const QString& n : folder.listing()) {
        if (std::find(names.begin(), names.end(), n) != names.end()) {
            out.push_back(n);
        }
    }
    return out;
}

} // namespace

TEST(InterruptedTemp, GroupsUnderTheDayFileName) {
    EXPECT_EQ(interruptedTempGroupKey("Wavestow_2026-05-01.m4a.sb-12ab"), kPastDayFile);
    EXPECT_EQ(interruptedTempGroupKey("Wavestow_2026-05-01.m4a.sb-x.sb-y"), kPastDayFile);
    EXPECT_EQ(interruptedTempGroupKey("a.sb-b.m4a.sb-c"), "ab.m4a");
    EXPECT_TRUE(isInterruptedTempName("Wavestow_2026-05-01.m4a.sb-1"));
    EXPECT_FALSE(isInterruptedTempName("Wavestow_2026-05-01.M4A.sb-1"));
    EXPECT_FALSE(isInterruptedTempName("Wavestow_2026-05-01.m4a"));
}

// The largest temporary replaces an empty day file; the others are set aside, largest first.
TEST(StartupRepair, RestoresLargestTemporaryIntoEmptyDayFile) {
    Folder folder;
    folder.write(kPastDayFile, 0);
    folder.write(kPastDayFile + ".sb-aaa", 500, 'a');
    folder.write(kPastDayFile + ".sb-bbb", 2000, 'b');
    folder.write(kPastDayFile + ".sb-ccc", 0);

    const auto lines = repairLog(folder);
    EXPECT_EQ(lines, std::vector<std::string>{"Wavestow recovery: Wavestow_2026-05-01.m4a.sb-bbb "
                                              "\u2192 Wavestow_2026-05-01.m4a (2000 bytes)"});
    EXPECT_EQ(folder.bytes(kPastDayFile), QByteArray(2000, 'b'));
    EXPECT_EQ(folder.bytes(kPastDayFile + ".orphan-0.bak"), QByteArray(500, 'a'));
    EXPECT_EQ(folder.size(kPastDayFile + ".orphan-1.bak"), 0u);
    EXPECT_EQ(folder.listing().size(), 3u);
}

// A day file that holds data, or none at all: every temporary is set aside in listing order
// and nothing is logged or created.
TEST(StartupRepair, SetsTemporariesAsideBesideDayFileWithDataOrMissing) {
    for (const bool dayFilePresent : {true, false}) {
        SCOPED_TRACE(dayFilePresent ? "day file with data" : "day file missing");
        Folder folder;
        if (dayFilePresent) {
            folder.write(kPastDayFile, 300, 'd');
        }
        folder.write(kPastDayFile + ".sb-1", 10, '1');
        folder.write(kPastDayFile + ".sb-2", 20, '2');
        const auto order = inListingOrder(folder, {kPastDayFile + ".sb-1", kPastDayFile + ".sb-2"});

        EXPECT_TRUE(repairLog(folder).empty());
        const auto sizeOf = [](const QString& name) { return name.endsWith("1") ? 10 : 20; };
        EXPECT_EQ(folder.bytes(kPastDayFile + ".orphan-0.bak").size(), sizeOf(order[0]));
        EXPECT_EQ(folder.bytes(kPastDayFile + ".orphan-1.bak").size(), sizeOf(order[1]));
        EXPECT_EQ(folder.has(kPastDayFile), dayFilePresent);
        if (dayFilePresent) {
            EXPECT_EQ(folder.bytes(kPastDayFile), QByteArray(300, 'd'));
        }
    }
}

// An earlier run's backup keeps its name: the next free number is taken instead.
TEST(StartupRepair, SetAsideNeverReplacesAnEarlierBackup) {
    Folder folder;
    folder.write(kPastDayFile, 300);
    folder.write(kPastDayFile + ".orphan-0.bak", 7, 'o');
    folder.write(kPastDayFile + ".sb-1", 10, 'n');

    EXPECT_TRUE(repairLog(folder).empty());
    EXPECT_EQ(folder.bytes(kPastDayFile + ".orphan-0.bak"), QByteArray(7, 'o'));
    EXPECT_EQ(folder.bytes(kPastDayFile + ".orphan-1.bak"), QByteArray(10, 'n'));
    EXPECT_FALSE(folder.has(kPastDayFile + ".sb-1"));
}

// Only empty temporaries: nothing to restore; the sweep removes them and the empty day file.
TEST(StartupRepair, SweepsEmptyTemporariesAndEmptyDayFiles) {
    Folder folder;
    folder.write(kPastDayFile, 0);
    folder.write(kPastDayFile + ".sb-1", 0);
    folder.write(kPastDayFile + ".sb-2", 0);
    folder.write("Wavestow_2026-05-02.mp3", 0);  // empty MP3 of any day
    folder.write("Wavestow_2026-05-10.mp3", 0);  // today's included
    folder.write("Wavestow_2026-05-03.MP3", 0);  // other letter case: kept
    folder.write("Wavestow_2026-05-03.json", 0); // companions: kept
    folder.write("Wavestow_2026-05-03.csv", 0);
    folder.write("Wavestow_2026-05-03.peaks", 0);
    folder.write("Wavestow_2026-05-04.M4A.sb-1", 0); // not a temporary in this case
    folder.write("Wavestow_2026-05-05.mp3", 100);    // holds data: kept

    auto lines = repairLog(folder);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Wavestow recovery: swept 0-byte stub Wavestow_2026-05-01.m4a",
                         "Wavestow recovery: swept 0-byte stub Wavestow_2026-05-02.mp3",
                         "Wavestow recovery: swept 0-byte stub Wavestow_2026-05-10.mp3",
                         "Wavestow recovery: swept stale temp Wavestow_2026-05-01.m4a.sb-1",
                         "Wavestow recovery: swept stale temp Wavestow_2026-05-01.m4a.sb-2",
                     }));
    for (const char* kept :
         {"Wavestow_2026-05-03.MP3", "Wavestow_2026-05-03.json", "Wavestow_2026-05-03.csv",
          "Wavestow_2026-05-03.peaks", "Wavestow_2026-05-04.M4A.sb-1", "Wavestow_2026-05-05.mp3"}) {
        EXPECT_TRUE(folder.has(kept)) << kept;
    }
    EXPECT_EQ(folder.listing().size(), 6u);
}

// Today's temporaries are neither restored nor set aside as a group; the sweep removes the
// empty ones and keeps one that holds audio under a set-aside name.
TEST(StartupRepair, TodaysTemporariesAreSweptButNeverLost) {
    Folder folder;
    const QString today = QStringLiteral("Wavestow_2026-05-10.m4a");
    folder.write(today, 0);
    folder.write(today + ".sb-full", 900, 'f');
    folder.write(today + ".sb-empty", 0);

    auto lines = repairLog(folder);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Wavestow recovery: kept stale temp Wavestow_2026-05-10.m4a.sb-full as "
                         "Wavestow_2026-05-10.m4a.orphan-0.bak",
                         "Wavestow recovery: swept 0-byte stub Wavestow_2026-05-10.m4a",
                         "Wavestow recovery: swept stale temp Wavestow_2026-05-10.m4a.sb-empty",
                     }));
    EXPECT_EQ(folder.bytes(today + ".orphan-0.bak"), QByteArray(900, 'f'));
    EXPECT_EQ(folder.listing().size(), 1u);
}

TEST(StartupRepair, TwoDaysAreTwoGroupsAndARepairedFolderStaysAsItIs) {
    Folder folder;
    const QString other = QStringLiteral("Wavestow_2026-04-30.m4a");
    folder.write(kPastDayFile, 0);
    folder.write(kPastDayFile + ".sb-1", 40, '1');
    folder.write(other, 0);
    folder.write(other + ".sb-9", 60, '9');

    auto lines = repairLog(folder);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Wavestow recovery: Wavestow_2026-04-30.m4a.sb-9 \u2192 "
                         "Wavestow_2026-04-30.m4a (60 bytes)",
                         "Wavestow recovery: Wavestow_2026-05-01.m4a.sb-1 \u2192 "
                         "Wavestow_2026-05-01.m4a (40 bytes)",
                     }));
    EXPECT_EQ(folder.bytes(other), QByteArray(60, '9'));
    EXPECT_TRUE(repairLog(folder).empty()); // nothing left to do on the next launch
}

TEST(WholeWriteTemp, NamesTheDayFileItWasMadeFor) {
    struct Case {
        const char* name;
        std::optional<QString> target;
    };
    const Case cases[] = {
        {".Wavestow_2026-05-01.json-a1B2c3", "Wavestow_2026-05-01.json"},
        {".Wavestow_2026-05-01.csv-XXXXXX", "Wavestow_2026-05-01.csv"},
        {".Wavestow_2026-05-01.mp3-000000", "Wavestow_2026-05-01.mp3"},
        {".Wavestow_2026-05-01.m4a-zzzzzz", "Wavestow_2026-05-01.m4a"},
        {".Wavestow_2026-05-01.peaks-Ab12Cd", std::nullopt}, // the cache is saved otherwise
        {"Wavestow_2026-05-01.json-a1B2c3", std::nullopt},   // no leading dot
        {".Wavestow_2026-05-01.json-a1B2c", std::nullopt},   // five characters
        {".Wavestow_2026-05-01.json-a1B2c3d", std::nullopt}, // seven
        {".Wavestow_2026-05-01.json-a1B_c3", std::nullopt},  // not mkostemp's alphabet
        {".Wavestow_2026-05-01.json-a1B\u00e9c3", std::nullopt},
        {".Wavestow_2026-05-01.json_a1B2c3", std::nullopt},
        {".Wavestow_2026-02-30.json-a1B2c3", std::nullopt}, // no such date
        {".Wavestow_TestRecording.json-a1B2c3", std::nullopt},
        {".Wavestow_2026-05-01.txt-a1B2c3", std::nullopt},
        {".Wavestow_2026-05-01.JSON-a1B2c3", std::nullopt},
        {".Wavestow_2026-05-01-a1B2c3", std::nullopt},
        {".Other_2026-05-01.json-a1B2c3", std::nullopt},
        {".-a1B2c3", std::nullopt},
        {".Wavestow_2026-05-01.m4a.sb-1-a1B2c3", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wholeWriteTempTarget(QString::fromUtf8(c.name)), c.target) << c.name;
    }
}

// Whole-file writes (manifest, marker-log header) that a crash interrupted leave
// ".<day file>-XXXXXX" beside the day: the sweep removes them, logged like its other sweeps.
// It keeps what holds data and could matter: one named for audio, and a manifest temporary
// beside no manifest (maybe the only record of that day's start).
TEST(StartupRepair, SweepsInterruptedWholeFileWrites) {
    Folder folder;
    folder.write("Wavestow_2026-05-01.mp3", 300, 'd');
    folder.write("Wavestow_2026-05-01.json", 40, 'j');
    folder.write(".Wavestow_2026-05-01.json-a1B2c3", 60, 'n'); // beside its manifest
    folder.write(".Wavestow_2026-05-01.csv-Q9w8e7", 30, 'h');
    folder.write(".Wavestow_2026-05-01.csv-000000", 0);
    folder.write(".Wavestow_2026-05-02.json-zzzzzz", 50, 'm'); // no manifest of that day
    folder.write(".Wavestow_2026-05-03.json-yyyyyy", 0);
    folder.write(".Wavestow_2026-05-10.mp3-Abc123", 70, 'a'); // named for audio
    folder.write(".Wavestow_2026-05-01.json-a1B2", 5);        // another shape: not ours
    folder.write(".hidden-abcdef", 5);

    auto lines = repairLog(folder);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Wavestow recovery: kept stale temp .Wavestow_2026-05-02.json-zzzzzz as "
                         "Wavestow_2026-05-02.json.orphan-0.bak",
                         "Wavestow recovery: kept stale temp .Wavestow_2026-05-10.mp3-Abc123 as "
                         "Wavestow_2026-05-10.mp3.orphan-0.bak",
                         "Wavestow recovery: swept stale temp .Wavestow_2026-05-01.csv-000000",
                         "Wavestow recovery: swept stale temp .Wavestow_2026-05-01.csv-Q9w8e7",
                         "Wavestow recovery: swept stale temp .Wavestow_2026-05-01.json-a1B2c3",
                         "Wavestow recovery: swept stale temp .Wavestow_2026-05-03.json-yyyyyy",
                     }));
    EXPECT_EQ(folder.bytes("Wavestow_2026-05-02.json.orphan-0.bak"), QByteArray(50, 'm'));
    EXPECT_EQ(folder.bytes("Wavestow_2026-05-10.mp3.orphan-0.bak"), QByteArray(70, 'a'));
    EXPECT_EQ(folder.bytes("Wavestow_2026-05-01.json"), QByteArray(40, 'j'));
    EXPECT_EQ(folder.bytes("Wavestow_2026-05-01.mp3"), QByteArray(300, 'd'));
    EXPECT_TRUE(folder.has(".Wavestow_2026-05-01.json-a1B2"));
    EXPECT_TRUE(folder.has(".hidden-abcdef"));
    EXPECT_EQ(folder.listing().size(), 6u);
    EXPECT_TRUE(repairLog(folder).empty()); // nothing left to do on the next launch
}

// What a waveform cache save (QSaveFile) leaves when the process ends before its commit on a
// file system without unnamed temporary files: the cache's name, a dot and six of Qt's
// letters. Nothing else is taken for one.
TEST(PeaksSaveTemp, NamesOnlyWhatAnInterruptedCacheSaveLeaves) {
    struct Case {
        const char* name;
        bool isTemp;
    };
    const Case cases[] = {
        {"Wavestow_2026-05-01.peaks.teiLQd", true}, // as a crash left it
        {"Wavestow_2026-05-01.peaks.ABCxyz", true},
        {"Wavestow_2026-05-01.peaks.teiLQ", false},   // five letters
        {"Wavestow_2026-05-01.peaks.teiLQdx", false}, // seven
        {"Wavestow_2026-05-01.peaks.tei1Qd", false},  // a digit: not Qt's
        {"Wavestow_2026-05-01.peaks.tei\u00e9Qd", false},
        {"Wavestow_2026-05-01.peaks-teiLQd", false},
        {".Wavestow_2026-05-01.peaks.teiLQd", false},
        {"Wavestow_2026-05-01.peaks", false},
        {"Wavestow_2026-05-01.PEAKS.teiLQd", false},
        {"Wavestow_2026-05-01.mp3.teiLQd", false}, // audio, maybe an export's: never
        {"Wavestow_2026-05-01.json.teiLQd", false},
        {"Wavestow_2026-05-01.csv.teiLQd", false},
        {"Wavestow_2026-02-30.peaks.teiLQd", false}, // no such date
        {"Wavestow_TestRecording.peaks.teiLQd", false},
        {"Other_2026-05-01.peaks.teiLQd", false},
        {".teiLQd", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isPeaksSaveTempName(QString::fromUtf8(c.name)), c.isTemp) << c.name;
    }
}

// The cache is computed again from the day's audio, so its save's temporary goes at any size;
// the cache itself, and names of any other shape, stay.
TEST(StartupRepair, SweepsInterruptedWaveformCacheSaves) {
    Folder folder;
    folder.write("Wavestow_2026-05-01.mp3", 300, 'd');
    folder.write("Wavestow_2026-05-01.peaks", 64, 'p');
    folder.write("Wavestow_2026-05-01.peaks.teiLQd", 4096, 'q');
    folder.write("Wavestow_2026-05-10.peaks.xJOHkp", 0);     // today's
    folder.write(".Wavestow_2026-05-01.peaks-Ab12Cd", 20);   // a shape no write leaves
    folder.write("Wavestow_2026-05-01.mp3.AbCdEf", 50, 'a'); // named for audio

    auto lines = repairLog(folder);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Wavestow recovery: swept stale temp Wavestow_2026-05-01.peaks.teiLQd",
                         "Wavestow recovery: swept stale temp Wavestow_2026-05-10.peaks.xJOHkp",
                     }));
    EXPECT_EQ(folder.bytes("Wavestow_2026-05-01.peaks"), QByteArray(64, 'p'));
    EXPECT_EQ(folder.bytes("Wavestow_2026-05-01.mp3.AbCdEf"), QByteArray(50, 'a'));
    EXPECT_TRUE(folder.has(".Wavestow_2026-05-01.peaks-Ab12Cd"));
    EXPECT_EQ(folder.listing().size(), 4u);
    EXPECT_TRUE(repairLog(folder).empty()); // nothing left to do on the next launch
}

// Only a plain file of a temporary's shape is swept: a link (to anything) or a folder stays.
TEST(StartupRepair, TemporarySweepNeverFollowsALink) {
    Folder folder;
    QTemporaryDir outside;
    const QString target = outside.filePath("data");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(10, 'x'));
    }
    for (const char* link :
         {".Wavestow_2026-05-01.json-a1B2c3", "Wavestow_2026-05-01.peaks.teiLQd"}) {
        ASSERT_EQ(::symlink(target.toUtf8().constData(), folder.path(link).toUtf8().constData()),
                  0);
    }
    ASSERT_TRUE(QDir(folder.root()).mkdir(".Wavestow_2026-05-01.csv-a1B2c3"));
    ASSERT_TRUE(QDir(folder.root()).mkdir("Wavestow_2026-05-02.peaks.teiLQd"));

    EXPECT_TRUE(repairLog(folder).empty());
    EXPECT_EQ(entryKind(folder.path(".Wavestow_2026-05-01.json-a1B2c3")), EntryKind::other);
    EXPECT_EQ(entryKind(folder.path("Wavestow_2026-05-01.peaks.teiLQd")), EntryKind::other);
    EXPECT_EQ(entryKind(folder.path(".Wavestow_2026-05-01.csv-a1B2c3")), EntryKind::folder);
    EXPECT_EQ(entryKind(folder.path("Wavestow_2026-05-02.peaks.teiLQd")), EntryKind::folder);
    EXPECT_EQ(entrySize(target), 10u);
}

TEST(StartupRepair, MissingFolderDoesNothing) {
    Folder folder;
    LogCapture capture;
    repairRecordingsFolder(folder.path("Logs/Audio"), kToday);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_FALSE(folder.has("Logs"));
}

// ---- Deleting a day ----------------------------------------------------------------------

TEST(DayDeletion, RemovesTheDaysFilesOnly) {
    Folder folder;
    const std::vector<QString> daySet = {"Wavestow_2026-05-01.mp3",
                                         "Wavestow_2026-05-01.json",
                                         "Wavestow_2026-05-01.csv",
                                         "Wavestow_2026-05-01.peaks",
                                         "Wavestow_2026-05-01.m4a.orphan-0.bak",
                                         "Wavestow_2026-05-01.m4a.sb-7"};
    for (const QString& name : daySet) {
        folder.write(name, 3);
    }
    const std::vector<QString> kept = {"Wavestow_2026-05-01_selections.mp3",
                                       "Wavestow_2026-05-02.mp3", "wavestow_2026-05-01.mp3",
                                       "Aircheck_Live_2026-05-01.mp3"};
    for (const QString& name : kept) {
        folder.write(name, 3);
    }
    // A folder that carries a day file's name is not a day file.
    ASSERT_TRUE(QDir(folder.root()).mkpath("Wavestow_2026-05-01.notes/inside"));

    std::vector<std::string> expected;
    for (const QString& name : inListingOrder(folder, daySet)) {
        expected.push_back("Wavestow: deleted " + name.toStdString());
    }
    LogCapture capture;
    removeDayFileSet(folder.root(), kPast);
    auto lines = capture.lines();
    EXPECT_EQ(std::erase(lines, std::string("Wavestow: kept folder Wavestow_2026-05-01.notes")),
              1u);
    EXPECT_EQ(lines, expected);
    for (const QString& name : daySet) {
        EXPECT_FALSE(folder.has(name)) << name.toStdString();
    }
    for (const QString& name : kept) {
        EXPECT_TRUE(folder.has(name)) << name.toStdString();
    }
    EXPECT_TRUE(folder.has("Wavestow_2026-05-01.notes/inside"));
}

TEST(DayDeletion, RecordingDayIsTheLiveRowOrTheFileBeingWritten) {
    // Made whole at once: assigning the path to the row's empty optional afterwards made
    // GCC 12 with AddressSanitizer warn that the optional's text may be read uninitialized.
    DailyRecording row{.date = "2026-05-09",
                       .dayOfWeek = "Sat",
                       .recorded = "23:59",
                       .audioURL = "/station/Logs/Audio/Wavestow_2026-05-09.mp3"};
    const QString yesterdaysFile = "/station/Logs/Audio/Wavestow_2026-05-09.mp3";
    const QString todaysFile = "/station/Logs/Audio/Wavestow_2026-05-10.mp3";

    EXPECT_FALSE(isDayBeingRecorded(row, false, yesterdaysFile));
    EXPECT_TRUE(isDayBeingRecorded(row, true, yesterdaysFile)); // just after midnight
    EXPECT_FALSE(isDayBeingRecorded(row, true, todaysFile));
    EXPECT_FALSE(isDayBeingRecorded(row, true, "/elsewhere/Wavestow_2026-05-09.mp3"));
    EXPECT_FALSE(isDayBeingRecorded(row, true, std::nullopt));
    row.live = true;
    EXPECT_TRUE(isDayBeingRecorded(row, true, std::nullopt));
    EXPECT_FALSE(isDayBeingRecorded(row, false, std::nullopt));
}

// Repair and sweep look at each entry itself: a link is never taken for the empty file or
// the temporary it points to, and a named pipe is no empty day file.
TEST(StartupRepair, DecidesOnTheEntryItselfNeverOnALinksTarget) {
    Folder folder;
    QTemporaryDir outside;
    const QString empty = outside.filePath("empty");
    const QString audio = outside.filePath("audio");
    ASSERT_TRUE(QFile(empty).open(QIODevice::WriteOnly));
    {
        QFile file(audio);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(500, 'a'));
    }
    auto link = [&](const QString& target, const QString& name) {
        ASSERT_EQ(::symlink(target.toUtf8().constData(), folder.path(name).toUtf8().constData()),
                  0);
    };
    link(empty, "Wavestow_2026-05-02.mp3");
    link(audio, kPastDayFile + ".sb-link");
    link(empty, "Wavestow_2026-05-03.m4a.sb-1");
    folder.write(kPastDayFile, 0);
    ASSERT_EQ(::mkfifo(folder.path("Wavestow_2026-05-04.mp3").toUtf8().constData(), 0644), 0);

    const auto lines = repairLog(folder);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Wavestow recovery: swept 0-byte stub Wavestow_2026-05-01.m4a"}));
    for (const char* kept : {"Wavestow_2026-05-02.mp3", "Wavestow_2026-05-01.m4a.sb-link",
                             "Wavestow_2026-05-03.m4a.sb-1", "Wavestow_2026-05-04.mp3"}) {
        EXPECT_EQ(entryKind(folder.path(kept)), EntryKind::other) << kept;
    }
    EXPECT_EQ(entrySize(audio), 500u);
    EXPECT_TRUE(QFile::exists(empty));
}
