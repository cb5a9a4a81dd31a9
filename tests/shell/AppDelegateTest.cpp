// The delegate's launch: the menu bar, the main window of its size and title holding the
// controller's root view, and the start-up finished with the recorder in the saved mode.
#include "shell/AppDelegate.h"
#include "shell/MenuBar.h"
#include "shell/StatusBarView.h"
#include "shell/WavestowViewController.h"

#include "capture/WSRecorder.h"
#include "shell/DisplayLoop.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/TestHome.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Set in a run of this binary that was given a studio-sized screen.
constexpr char kWideScreenRun[] = "WAVESTOW_TEST_WIDE_SCREEN";

// Runs the current test again in a process of its own whose offscreen screen is 1920 x 1080;
// the test process's own screen stays as every other test knows it.
void runCurrentTestOnAWideScreen() {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = dir.filePath("screens.json");
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"screens": [{"name": "Studio", "x": 0, "y": 0, "width": 1920,)"
                   R"( "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kWideScreenRun, "1");
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    // "-platform" is read before QT_QPA_PLATFORM, which the test main sets.
    run.start(QCoreApplication::applicationFilePath(),
              {"-platform", "offscreen:configfile=" + config,
               QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    ASSERT_TRUE(run.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(run.readAll());
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}

} // namespace

TEST(AppDelegate, LaunchShowsTheMainWindowAndFinishesStartUp) {
    TestHome home; // no station folder, no test recording: nothing to load, no alert
    AppDelegate delegate;
    LogCapture log;
    delegate.applicationDidFinishLaunching();

    ASSERT_TRUE(delegate.window);
    ASSERT_TRUE(delegate.viewController);
    QMainWindow& window = *delegate.window;
    WavestowViewController& c = *delegate.viewController;
    EXPECT_EQ(window.windowTitle(), "Wavestow 0.1.128");
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.centralWidget(), c.rootView.data());
    EXPECT_EQ(window.centralWidget()->minimumSize(), QSize(1100, 600));
    ASSERT_NE(window.menuBar(), nullptr);
    EXPECT_EQ(window.menuBar()->actions().size(), 3);

    // The second start-up stage ran to its end: the recorder in the saved mode (line input
    // by default), the loop running, the Source mark on line input.
    EXPECT_TRUE(log.containsPrefix("Wavestow: Test recording not found at "));
    ASSERT_TRUE(c.recorder);
    EXPECT_EQ(c.recorder->sourceMode(), WSRecorderSourceMode::lineInput);
    EXPECT_FALSE(c.recorder->isRecording());
    ASSERT_TRUE(c.displayTimer);
    EXPECT_TRUE(c.displayTimer->isRunning());
    EXPECT_TRUE(delegate.sourceLineInputItem->isChecked());
    EXPECT_FALSE(delegate.sourceBrightdeckTCPItem->isChecked());
    EXPECT_FALSE(delegate.autoResumeMenuItem->isChecked());

    // The auto-resume switch reports on the status line.
    delegate.autoResumeMenuItem->trigger();
    EXPECT_TRUE(delegate.autoResumeMenuItem->isChecked());
    EXPECT_EQ(c.statusBarText->text(), "Auto-resume on launch: ON");
    EXPECT_FALSE(c.recorder->isRecording());

    // Quitting with nothing recording changes nothing.
    delegate.applicationWillTerminate();
    EXPECT_FALSE(c.recorder->isRecording());
}

TEST(AppDelegate, SourceMenuFollowsTheChoiceThroughTheController) {
    TestHome home;
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    WavestowViewController& c = *delegate.viewController;
    // A recorder on free ports stands in, so the choice cannot take the fixed ones.
    c.recorder.reset();
    delegate.sourceBrightdeckTCPItem->trigger(); // no recorder now: stored and ticked
    EXPECT_TRUE(delegate.sourceBrightdeckTCPItem->isChecked());
    EXPECT_FALSE(delegate.sourceLineInputItem->isChecked());
    EXPECT_EQ(c.sourceMode(), WSRecorderSourceMode::brightdeckTCP);
    delegate.sourceLineInputItem->trigger();
    EXPECT_TRUE(delegate.sourceLineInputItem->isChecked());
    EXPECT_FALSE(delegate.sourceBrightdeckTCPItem->isChecked());
}

// The test screen (800 x 800) is smaller than the window's own size: the window takes the
// screen's height and its own least width, and its frame starts on the screen.
TEST(AppDelegate, FirstWindowFitsASmallScreen) {
    TestHome home;
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QMainWindow& window = *delegate.window;
    ASSERT_TRUE(window.screen());
    const QRect area = window.screen()->availableGeometry();
    ASSERT_LT(area.height(), 920);
    ASSERT_LT(area.width(), 1100);
    const QRect frame = window.frameGeometry();
    EXPECT_EQ(frame.top(), area.top());
    EXPECT_EQ(frame.bottom(), area.bottom());
    EXPECT_EQ(frame.left(), area.left());
    EXPECT_EQ(window.centralWidget()->width(), 1100);
    EXPECT_GE(window.centralWidget()->height(), 600);
}

// Where the screen holds it, the window opens with its whole content size of 1480 x 920
// below the menu bar, centred on the screen's free area.
TEST(AppDelegate, FirstWindowOpensAtItsOwnSizeCentredOnAScreenWithRoom) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    if (screen->availableGeometry().height() < 1000) {
        ASSERT_FALSE(qEnvironmentVariableIsSet(kWideScreenRun)) << "the wide screen was not set";
        runCurrentTestOnAWideScreen();
        return;
    }
    TestHome home;
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QMainWindow& window = *delegate.window;
    ASSERT_TRUE(window.screen());
    const QRect area = window.screen()->availableGeometry();
    EXPECT_EQ(area, QRect(0, 0, 1920, 1080));
    EXPECT_EQ(window.centralWidget()->size(), QSize(1480, 920));
    EXPECT_EQ(window.centralWidget(), delegate.viewController->rootView.data());
    const QRect frame = window.frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y();
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1);
}
