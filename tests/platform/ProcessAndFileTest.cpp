// File operations of the archive's housekeeping, and the newest launch ending the others.
#include "platform/FileOps.h"
#include "platform/FileWindow.h"
#include "platform/SingleInstance.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

bool contains(const std::vector<pid_t>& pids, qint64 pid) {
    return std::find(pids.begin(), pids.end(), pid_t(pid)) != pids.end();
}

} // namespace

TEST(FileOps, ListsSizesAndRenamesWithoutReplacing) {
    QTemporaryDir dir;
    EXPECT_FALSE(listFolder(dir.filePath("missing")));
    writeFile(dir.filePath("a"), "alpha");
    writeFile(dir.filePath(".hidden"), "");
    writeFile(dir.filePath("b"), "bravo!");
    auto names = listFolder(dir.path());
    ASSERT_TRUE(names);
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<QString>{".hidden", "a", "b"}));
    EXPECT_EQ(entrySize(dir.filePath("b")), 6u);
    EXPECT_FALSE(entrySize(dir.filePath("missing")));

    std::string error;
    EXPECT_FALSE(renameNoReplace(dir.filePath("a"), dir.filePath("b"), &error));
    EXPECT_EQ(error, "File exists");
    EXPECT_EQ(readFile(dir.filePath("a")), "alpha");
    EXPECT_EQ(readFile(dir.filePath("b")), "bravo!");

    EXPECT_TRUE(renameNoReplace(dir.filePath("a"), dir.filePath("c")));
    EXPECT_FALSE(entryPresent(dir.filePath("a")));
    EXPECT_EQ(readFile(dir.filePath("c")), "alpha");

    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    EXPECT_TRUE(isFolderEntry(dir.filePath("folder")));
    EXPECT_FALSE(removeFileEntry(dir.filePath("folder")));
    EXPECT_TRUE(isFolderEntry(dir.filePath("folder")));
    EXPECT_TRUE(removeFileEntry(dir.filePath("c")));
}

TEST(SingleInstance, NeverCountsItself) {
    const std::string self = ownExecutablePath();
    ASSERT_FALSE(self.empty());
    EXPECT_FALSE(contains(otherInstancesOf(self), ::getpid()));
}

// Copies of system programs under a private name stand in for older instances, so no other
// process on the machine can match.
TEST(SingleInstance, EndsEveryOtherInstanceAndKillsOneThatStaysUp) {
    QTemporaryDir dir;
    const QString sleeper = dir.filePath("wavestow-instance");
    ASSERT_TRUE(QFile::copy("/bin/sleep", sleeper));
    const QString stubborn = dir.filePath("wavestow-stubborn");
    ASSERT_TRUE(QFile::copy("/bin/sh", stubborn));

    QProcess first, second;
    first.start(sleeper, {"60"});
    second.start(sleeper, {"60"});
    ASSERT_TRUE(first.waitForStarted() && second.waitForStarted());

    const auto found = otherInstancesOf(sleeper.toStdString());
    EXPECT_EQ(found.size(), 2u);
    EXPECT_TRUE(contains(found, first.processId()));
    EXPECT_TRUE(contains(found, second.processId()));

    endInstances(found, sleeper.toStdString());
    EXPECT_TRUE(first.waitForFinished(5000));
    EXPECT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(first.exitStatus(), QProcess::CrashExit); // ended by a signal

    // Ignores the request to terminate (it says so once the trap is set) and waits on its
    // input, which stays open: only the kill ends it.
    QProcess stubbornOne;
    stubbornOne.start(stubborn, {"-c", "trap '' TERM; echo ready; read line"});
    ASSERT_TRUE(stubbornOne.waitForStarted());
    ASSERT_TRUE(stubbornOne.waitForReadyRead(5000));
    const auto stubborns = otherInstancesOf(stubborn.toStdString());
    ASSERT_TRUE(contains(stubborns, stubbornOne.processId()));
    endInstances({pid_t(stubbornOne.processId())}, stubborn.toStdString(), 200);
    ASSERT_TRUE(stubbornOne.waitForFinished(5000));
    EXPECT_EQ(stubbornOne.exitStatus(), QProcess::CrashExit);
}

// A named pipe or a folder named like a day file is refused at once by every reader and
// writer of day files; a link to a plain file is followed.
TEST(FileOps, OnlyRegularFilesAreOpenedAndNothingWaitsOnAPipe) {
    QTemporaryDir dir;
    const NamedPipe pipe(dir.filePath("Wavestow_2026-05-08.mp3"));
    std::string error;
    EXPECT_TRUE(returnsWithin(
        3,
        [&] {
            FileWindow window;
            EXPECT_FALSE(window.open(pipe.path().toStdString()));
            EXPECT_FALSE(readRegularFile(pipe.path(), &error));
            EXPECT_LT(openRegularFile(pipe.path().toStdString(), O_WRONLY | O_APPEND), 0);
        },
        {&pipe}))
        << "a reader waited on the named pipe";
    EXPECT_EQ(error, "Not a regular file");
    EXPECT_EQ(entryKind(pipe.path()), EntryKind::other);
    EXPECT_FALSE(regularFileSize(pipe.path()));

    QDir().mkpath(dir.filePath("folder.mp3"));
    FileWindow window;
    EXPECT_FALSE(window.open(dir.filePath("folder.mp3").toStdString()));
    EXPECT_EQ(entryKind(dir.filePath("folder.mp3")), EntryKind::folder);

    writeFile(dir.filePath("plain.mp3"), "plain");
    ASSERT_EQ(::symlink("plain.mp3", dir.filePath("link.mp3").toUtf8().constData()), 0);
    EXPECT_EQ(readRegularFile(dir.filePath("link.mp3")), QByteArray("plain"));
    EXPECT_TRUE(window.open(dir.filePath("link.mp3").toStdString()));
    EXPECT_EQ(window.size(), 5);
    // The entry itself is a link: housekeeping that decides on entries does not follow it.
    EXPECT_EQ(entryKind(dir.filePath("link.mp3")), EntryKind::other);
    EXPECT_EQ(regularFileSize(dir.filePath("plain.mp3")), 5u);
    EXPECT_FALSE(regularFileSize(dir.filePath("link.mp3")));
}
