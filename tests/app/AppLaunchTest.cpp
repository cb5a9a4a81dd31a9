// The application itself, started offscreen on a private home and station folder: the
// start-up repairs, loads the newest day and writes its waveform cache; a second launch ends
// the first.
#include "AppRun.h"

#include "platform/AudioFile.h"
#include "platform/NumberFormat.h"
#include "support/AudioFixtures.h"
#include "support/StationFixture.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(AppLaunch, RepairsLoadsTheNewestDayAndTheNextLaunchWins) {
    QTemporaryDir root;
    const QString home = root.path() + "/home";
    for (const QString& dir : {home + "/.config/Kelvarin", home + "/.local/share", home + "/.cache",
                               root.path() + "/runtime"}) {
        QDir().mkpath(dir);
    }
    QFile::setPermissions(root.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString station = root.path() + "/station";
    const QString audio = station + "/Logs/Audio";
    QDir().mkpath(audio);
    {
        QSettings shared(home + "/.config/Kelvarin/Station.conf", QSettings::IniFormat);
        shared.setValue("StationFolderPath", station);
    }
    // Two recorded days and an interrupted temporary beside an empty older day file.
    ASSERT_TRUE(fixtures::encodeToneFile((audio + "/Wavestow_2020-01-05.mp3").toStdString(), 22050,
                                         24, 20));
    const QString newest = audio + "/Wavestow_2020-01-06.mp3";
    ASSERT_TRUE(fixtures::encodeToneFile(newest.toStdString(), 22050, 24, 30));
    StationFixture::writeBytes(audio + "/Wavestow_2020-01-04.m4a", "");
    StationFixture::writeBytes(audio + "/Wavestow_2020-01-04.m4a.sb-x1", QByteArray(500, 'a'));

    // Without a sound server the engine does not start and everything else goes on.
    AppRun first(root.path(), false);
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitForLine("Wavestow: Peaks generated and cached ("))
        << "output so far:\n"
        << testing::PrintToString(first.lines());
    EXPECT_TRUE(QFile::exists(audio + "/Wavestow_2020-01-06.peaks"));

    const int engine = first.find("Wavestow: Failed to start audio engine: ");
    const int repair = first.find("Wavestow recovery: Wavestow_2020-01-04.m4a.sb-x1 \u2192 "
                                  "Wavestow_2020-01-04.m4a (500 bytes)");
    const int autoLoad = first.find("Wavestow: Auto-loading newest recording at launch \u2014 "
                                    "Wavestow_2020-01-06.mp3");
    const int manifest = first.find("Wavestow: No manifest sidecar; using fallback offset 0.0s");
    const int loaded = first.find("Wavestow: Loaded recording \u2014 ");
    const int peaks = first.find("Wavestow: Peaks generated and cached (");
    // The output's opening reports back on its own time, so its failure may follow the repair.
    EXPECT_GE(engine, 0);
    EXPECT_GE(repair, 0);
    EXPECT_GT(autoLoad, repair);
    EXPECT_GT(manifest, autoLoad);
    EXPECT_GT(loaded, manifest);
    EXPECT_GT(peaks, loaded);
    const auto decoded = AudioFile::open(newest.toStdString());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(first.lines()[size_t(loaded)],
              "Wavestow: Loaded recording \u2014 " +
                  formatShortest(double(decoded->lengthFrames()) / decoded->sampleRate()) + "s @ " +
                  formatShortest(decoded->sampleRate()) + "Hz from " + newest.toStdString());
    EXPECT_EQ(QFile(audio + "/Wavestow_2020-01-04.m4a").size(), 500);

    // The newest launch wins: the first instance is ended; the second reads the cache.
    AppRun second(root.path(), true);
    ASSERT_TRUE(second.start());
    EXPECT_TRUE(first.process().waitForFinished(10000));
    // Asked to terminate, it quits the ordinary way.
    EXPECT_EQ(first.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.process().exitCode(), 0);
    ASSERT_TRUE(second.waitForLine("Wavestow: Loaded peaks from cache ("))
        << testing::PrintToString(second.lines());
    EXPECT_EQ(second.find("Wavestow recovery: "), -1); // nothing left to repair
    second.process().terminate();
    EXPECT_TRUE(second.process().waitForFinished(10000));
}
