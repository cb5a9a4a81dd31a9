// The shell's part of the main window controller: what construction builds, the start-up
// with the recorder in either source mode, the recording commands, the display tick, the
// status line under hints, the gear and the timeline's keys. The recorder is real, on free
// ports, with a scripted line input.
#include "capture/WSRecorder.h"
#include "shell/DisplayLoop.h"
#include "shell/KeyResponderView.h"
#include "shell/ShellSettings.h"
#include "shell/StatusBarView.h"
#include "shell/TabBarView.h"
#include "shell/WavestowViewController.h"

#include "archive/Constants.h"
#include "archive/DayAudio.h"
#include "platform/Settings.h"
#include "support/LinkTestClient.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/RecorderFakes.h"
#include "support/ScriptedDialogs.h"
#include "support/StationFixture.h"
#include "support/Wait.h"
#include "timeline/DateListRows.h"
#include "timeline/DateRowView.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Station fixture plus a controller built on the fixture's clock and scripted dialogs, with audio
// output off. Tests call save before make, so the stored values are in place before the controller
// is built and afterWindowReady runs.
struct ShellStation : StationFixture {
    ScriptedDialogs dialogs;
    // Shared with every recorder the factory makes, so the test can script the fake line input
    // (start errors, late answers, fed buffers) and count starts while the controller owns the
    // recorder.
    std::shared_ptr<FakeCaptureState> capture = std::make_shared<FakeCaptureState>();
    std::unique_ptr<WavestowViewController> controller;

    WavestowViewController& make() {
        controller = std::make_unique<WavestowViewController>(
            ControllerEnvironment{&clock, &dialogs, PlaybackEngine::Output::none});
        // The recorder comes only from this factory, so construction alone leaves recorder empty.
        // Copying the shared pointer into the lambda keeps the fake state alive as long as the
        // factory is.
        controller->makeRecorder = [state = capture](Clock& clock) {
            return std::make_unique<WSRecorder>(fakeInputRecorderOptions(clock, state));
        };
        return *controller;
    }
    void save(const char* key, const QVariant& value) {
        QSettings settings = appSettings();
        settings.setValue(key, value);
    }
};

// The bytes a Brightdeck client sends first: three little-endian 32-bit words holding the rate,
// the channel count and the constant 32, 12 bytes in all.
std::vector<uint8_t> handshake(uint32_t rate, uint32_t channels) {
    std::vector<uint8_t> bytes;
    for (uint32_t v : {rate, channels, 32u}) {
        appendLE32(bytes, v);
    }
    return bytes;
}

} // namespace

TEST(ControllerShell, ConstructionBuildsTheStatusBarAndTheTabs) {
    ShellStation s;
    WavestowViewController& c = s.make();
    ASSERT_TRUE(c.statusBarView && c.statusBarText && c.statusBarHint && c.statusBarSpeaker &&
                c.statusBarSettings && c.statusBarConnectionDot);
    ASSERT_TRUE(c.tabBar && c.logsTabView && c.airchecksTabView);
    // Children order is stacking order: the status bar comes before the logs tab, and the tab bar
    // comes after the airchecks tab.
    EXPECT_EQ(c.statusBarView->parentWidget(), c.rootView.data());
    EXPECT_EQ(c.statusBarText->text(), "");
    EXPECT_EQ(c.statusBarConnectionDot->color(), kColorSystemRed);
    const QObjectList& order = c.rootView->children();
    EXPECT_LT(order.indexOf(c.statusBarView), order.indexOf(c.logsTabView));
    EXPECT_LT(order.indexOf(c.airchecksTabView), order.indexOf(c.tabBar));
    EXPECT_FALSE(c.recorder);
    EXPECT_FALSE(c.displayTimer);

    // A click at x 200 lands on the airchecks tab and one at x 70 on the logs tab. Each click
    // switches which tab view is hidden.
    QTest::mouseClick(c.tabBar, Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_EQ(c.activeTab, "airchecks");
    EXPECT_TRUE(c.logsTabView->isHidden());
    EXPECT_FALSE(c.airchecksTabView->isHidden());
    QTest::mouseClick(c.tabBar, Qt::LeftButton, {}, QPoint(70, 20));
    EXPECT_EQ(c.activeTab, "logs");
    EXPECT_FALSE(c.logsTabView->isHidden());
}

// afterWindowReady is the second start-up stage. It creates the recorder, applies the saved source
// (line input by default), writes the status line and starts the display loop. Without a saved
// auto-resume, no capture start happens.
TEST(ControllerShell, StartUpAppliesTheSavedLineInputAndStartsTheLoop) {
    ShellStation s;
    WavestowViewController& c = s.make();
    LogCapture log;
    c.afterWindowReady();
    ASSERT_TRUE(c.recorder);
    EXPECT_EQ(c.recorder->sourceMode(), WSRecorderSourceMode::lineInput);
    EXPECT_TRUE(log.contains("Wavestow recorder: applySourceMode(line_input)"));
    EXPECT_EQ(c.statusBarText->text(), "Source: Line Input (engine on demand)");
    EXPECT_FALSE(c.recorder->isRecording()); // no auto-resume saved
    EXPECT_EQ(s.capture->starts, 0);
    ASSERT_TRUE(c.displayTimer);
    EXPECT_TRUE(c.displayTimer->isRunning());
    // One tick with an idle recorder turns the dot from its construction red to the idle colour.
    c.tickDisplay();
    EXPECT_EQ(c.statusBarConnectionDot->color(), kColorDotIdle);
}

// A saved auto-resume makes afterWindowReady start recording at once, so the status already reads
// Recording before any tick, and starts counts exactly one capture start.
TEST(ControllerShell, AutoResumeRecordsTheLineInputBeforeTheFirstTickAndQuitStopsIt) {
    ShellStation s;
    s.save(kAutoResumeOnLaunchKey, true);
    WavestowViewController& c = s.make();
    LogCapture log;
    c.afterWindowReady();
    ASSERT_TRUE(c.recorder->isRecording());
    EXPECT_TRUE(c.isRecording);
    EXPECT_TRUE(
        c.statusBarText->text().startsWith(QString::fromUtf8("Recording (line input) \u2192 "
                                                             "Wavestow_")));
    EXPECT_EQ(s.capture->starts, 1);

    c.stopRecordingForQuit();
    EXPECT_FALSE(c.recorder->isRecording());
    EXPECT_FALSE(c.isRecording);
    EXPECT_TRUE(log.containsPrefix("Wavestow recorder: stopped \u2192 "));
    // A second stop with nothing running leaves the recorder stopped and triggers no new start.
    c.stopRecordingForQuit(); // nothing running: nothing starts
    EXPECT_FALSE(c.recorder->isRecording());
}

// In Brightdeck mode auto-resume is only armed. Recording waits until a client connects to the
// recorder's listener port and sends the handshake.
TEST(ControllerShell, BrightdeckAutoResumeWaitsForTheHandshakeAndTheDotFollowsTheLink) {
    ShellStation s;
    s.save(kSourceModeKey, "brightdeck_tcp");
    s.save(kAutoResumeOnLaunchKey, true);
    WavestowViewController& c = s.make();
    c.afterWindowReady();
    ASSERT_EQ(c.recorder->sourceMode(), WSRecorderSourceMode::brightdeckTCP);
    EXPECT_FALSE(c.recorder->isRecording());
    EXPECT_EQ(c.statusBarText->text(),
              QString::fromUtf8("Auto-resume armed \u2014 waiting for Brightdeck\u2026"));
    c.tickDisplay();
    EXPECT_EQ(c.statusBarConnectionDot->color(), kColorSystemRed);

    // Ctrl+R before the playout program is there: the alert, and auto-resume keeps waiting.
    c.recorder->toggle(std::nullopt);
    ASSERT_EQ(s.dialogs.alerts.size(), 1u);
    EXPECT_EQ(s.dialogs.alerts[0].title, "Brightdeck not connected");
    EXPECT_TRUE(c.recorder->isAutoResumeArmed());
    EXPECT_EQ(c.statusBarText->text(),
              QString::fromUtf8("Auto-resume armed \u2014 waiting for Brightdeck\u2026"));

    // The link and handshake are handled asynchronously, so waitUntil polls for recording to
    // begin. The dot changes only on the next tick.
    auto client = std::make_unique<LinkTestClient>(c.recorder->audioListenerPort());
    ASSERT_TRUE(client->isConnected());
    ASSERT_TRUE(client->send(handshake(44100, 2)));
    ASSERT_TRUE(waitUntil([&] { return c.recorder->isRecording(); }));
    c.tickDisplay();
    EXPECT_EQ(c.statusBarConnectionDot->color(), kColorSystemGreen);

    // Dropping the client closes the link. Once isBrightdeckConnected turns false, the next tick
    // returns the dot to red.
    client.reset();
    ASSERT_TRUE(waitUntil([&] { return !c.recorder->isBrightdeckConnected(); }));
    c.tickDisplay();
    EXPECT_EQ(c.statusBarConnectionDot->color(), kColorSystemRed);
}

// Before afterWindowReady there is no recorder. Toggling does nothing, and each source choice only
// writes the setting and calls onSourceModeChanged once.
TEST(ControllerShell, RecordingCommandsBeforeAndAfterTheRecorderExists) {
    ShellStation s;
    WavestowViewController& c = s.make();
    int menuRefreshes = 0;
    c.onSourceModeChanged = [&] { ++menuRefreshes; };

    // Before the second start-up stage: commands do nothing, a source is only stored.
    c.toggleRecordingFromMenu();
    c.setSourceBrightdeckTCP();
    EXPECT_EQ(appSettings().value(kSourceModeKey).toString(), "brightdeck_tcp");
    EXPECT_EQ(menuRefreshes, 1);
    c.setSourceLineInput();
    EXPECT_EQ(menuRefreshes, 2);

    c.afterWindowReady();
    // With no recording yet, opening the last one raises this alert and loads nothing.
    c.openLastRecordingFromMenu();
    ASSERT_EQ(s.dialogs.alerts.size(), 1u);
    EXPECT_EQ(s.dialogs.alerts[0].title, "No recording yet");
    EXPECT_EQ(s.dialogs.alerts[0].informativeText, "Press Ctrl+R to start a recording first.");
    EXPECT_FALSE(c.loadedFileURL);

    c.toggleRecordingFromMenu();
    ASSERT_TRUE(c.recorder->isRecording());
    // Feeding 48000 samples at level 0.25 gives the recording content before the stop, so there is
    // a last recording URL to open.
    ASSERT_TRUE(s.capture->feed(s.capture->buffer(std::vector<float>(48000, 0.25f))));
    c.toggleRecordingFromMenu();
    EXPECT_FALSE(c.recorder->isRecording());
    c.openLastRecordingFromMenu();
    // The alert count stays at one, and the loaded file is the recorder's last recording.
    EXPECT_EQ(s.dialogs.alerts.size(), 1u);
    ASSERT_TRUE(c.loadedFileURL);
    EXPECT_EQ(c.loadedFileURL->toStdString(), *c.recorder->lastRecordingURL());

    // With the recorder the chosen source is applied to it at once.
    c.setSourceBrightdeckTCP();
    EXPECT_EQ(c.recorder->sourceMode(), WSRecorderSourceMode::brightdeckTCP);
    // A nonzero listener port shows that the switch opened the Brightdeck listener straight away.
    EXPECT_NE(c.recorder->audioListenerPort(), 0);
    EXPECT_EQ(menuRefreshes, 3);
}

// Today's row item does what it says: while a start waits for the sound server or for its
// input to open, choosing the item gives the start up, so it reads "Stop Recording".
TEST(ControllerShell, TodaysRowMenuSaysStopWhileAStartIsUnderWay) {
    struct Case {
        const char* name;
        void (*underway)(FakeCaptureState&);
    };
    // Each case leaves the fake input unable to finish a start at once: either the sound server
    // refuses it or the input answers later.
    const Case cases[] = {
        {"no sound server yet",
         [](FakeCaptureState& in) { in.startError = "no sound server (Connection refused)"; }},
        {"input still opening", [](FakeCaptureState& in) { in.answerLater = true; }},
    };
    for (const Case& run : cases) {
        SCOPED_TRACE(run.name);
        // A fresh station and controller for each case, so the first case's state cannot carry
        // into the second.
        ShellStation s;
        WavestowViewController& c = s.make();
        c.afterWindowReady();
        DateRowView today(DailyRecording{"2026-05-10", "Sun", true, "00:00", 0}, &c);
        // The context menu is rebuilt on each call, so the first action's label reflects the
        // recorder's state at that moment.
        auto toggleItem = [&] {
            std::unique_ptr<QMenu> menu(today.makeContextMenu());
            return menu->actions().value(0)->text();
        };
        auto chooseToggle = [&] {
            std::unique_ptr<QMenu> menu(today.makeContextMenu());
            menu->actions().value(0)->trigger();
        };
        ASSERT_EQ(toggleItem(), "Start Recording");

        run.underway(*s.capture);
        chooseToggle();
        ASSERT_TRUE(c.recorder->isStartUnderway());
        ASSERT_FALSE(c.isRecording);
        EXPECT_EQ(toggleItem(), "Stop Recording");

        // Choosing the item while the start is under way abandons it; afterwards the recorder is
        // neither starting nor recording.
        chooseToggle();
        EXPECT_FALSE(c.recorder->isStartUnderway());
        EXPECT_FALSE(c.recorder->isRecording());
        EXPECT_EQ(toggleItem(), "Start Recording");
    }
}

// The menu can stay open while the recorder moves on (Ctrl+R, a link that drops, a start that
// reports back): its item does what it said when the menu opened. A stop that finds nothing
// under way does nothing; a start that finds a recording leaves it be; the log says which.
TEST(ControllerShell, TodaysRowMenuItemDoesWhatItSaidWhenTheMenuOpened) {
    ShellStation s;
    WavestowViewController& c = s.make();
    c.afterWindowReady();
    DateRowView today(DailyRecording{"2026-05-10", "Sun", true, "00:00", 0}, &c);
    // Opens the menu and checks its label, lets the recorder change while the menu stays open,
    // then triggers the now outdated item.
    const auto chooseAfter = [&](const char* item, const std::function<void()>& meanwhile) {
        std::unique_ptr<QMenu> menu(today.makeContextMenu());
        ASSERT_EQ(menu->actions().value(0)->text(), item);
        meanwhile();
        menu->actions().value(0)->trigger();
    };
    LogCapture log;

    s.capture->startError = "no sound server (Connection refused)";
    c.toggleRecordingFromMenu(); // a start that waits for the sound server
    ASSERT_TRUE(c.recorder->isStartUnderway());
    chooseAfter("Stop Recording", [&] {
        c.toggleRecordingFromMenu(); // Ctrl+R gives the start up
        ASSERT_FALSE(c.recorder->isStartUnderway());
    });
    EXPECT_FALSE(c.recorder->isStartUnderway()) << "the stop started nothing";
    EXPECT_TRUE(log.contains("Wavestow recorder: stop() — nothing under way; nothing to stop"));

    // With the error cleared, the next start succeeds at once.
    s.capture->startError.clear();
    chooseAfter("Start Recording", [&] {
        c.toggleRecordingFromMenu(); // Ctrl+R starts
        ASSERT_TRUE(c.recorder->isRecording());
    });
    EXPECT_TRUE(c.recorder->isRecording()) << "the start stopped nothing";
    EXPECT_TRUE(log.contains("Wavestow recorder: start() — already recording; nothing to start"));
    // An item whose label is still current does stop the recording.
    chooseAfter("Stop Recording", [] {});
    EXPECT_FALSE(c.recorder->isRecording());
    EXPECT_TRUE(log.contains("Wavestow recorder: stop() — stopping the recording (line input)"));
}

TEST(ControllerShell, DisplayTickEndsPlaybackExactlyAtTheEndOfTheFile) {
    ShellStation s;
    // The day is placed at 600 s on the timeline, so its end is 600 plus the loaded file's
    // duration.
    const QString path = s.writeDay("2026-05-09", 3, 600.0);
    WavestowViewController& c = s.make();
    c.loadRecording(path);
    ASSERT_TRUE(c.loadedFile);
    const double end = 600.0 + c.loadedFile->durationSec();
    c.togglePlayback();
    ASSERT_TRUE(c.isPlaying);
    c.startDisplayLoop();
    // The fake clock drives playback: 1.5 s on, the playhead is 601.5.
    s.clock.advance(1.5);
    c.tickDisplay();
    EXPECT_TRUE(c.isPlaying);
    EXPECT_DOUBLE_EQ(c.playheadSec, 601.5);
    // The next 10 s step goes past the file's end. The tick stops playback and sets the playhead
    // exactly to end, not to 611.5.
    s.clock.advance(10);
    c.tickDisplay();
    EXPECT_FALSE(c.isPlaying);
    EXPECT_EQ(c.playheadSec, end);
}

// A status set while a hint is showing is what restoreStatus brings back, rather than the status
// from before the hint. Markup-like text is shown exactly as written.
TEST(ControllerShell, StatusWrittenUnderAHintIsWhatTheHintGivesBack) {
    ShellStation s;
    WavestowViewController& c = s.make();
    c.setStatusText(QString::fromUtf8("Recording (Brightdeck TCP) \u2192 Wavestow_2026-05-10.mp3"));
    c.showHint("Quick keyboard reference for the timeline.");
    c.setStatusText("Brightdeck dropped <b>mid-stream</b>");
    EXPECT_EQ(c.statusBarText->text(), "Brightdeck dropped <b>mid-stream</b>");
    c.restoreStatus();
    EXPECT_EQ(c.statusBarText->text(), "Brightdeck dropped <b>mid-stream</b>");
    EXPECT_EQ(c.statusBarText->displayedText(), "Brightdeck dropped <b>mid-stream</b>");
}

// The gear keeps one settings window. Closing it keeps the same widget, and the second click shows
// that widget again rather than building a new one.
TEST(ControllerShell, GearOpensOneSettingsWindowAndBringsItBack) {
    ShellStation s;
    WavestowViewController& c = s.make();
    auto settingsWindows = [] {
        std::vector<QWidget*> found;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->windowTitle() == "Wavestow Settings") {
                found.push_back(w);
            }
        }
        return found;
    };
    QTest::mouseClick(c.statusBarSettings, Qt::LeftButton);
    ASSERT_EQ(settingsWindows().size(), 1u);
    QWidget* window = settingsWindows()[0];
    EXPECT_TRUE(window->isVisible());
    window->close();
    QTest::mouseClick(c.statusBarSettings, Qt::LeftButton);
    ASSERT_EQ(settingsWindows().size(), 1u);
    EXPECT_EQ(settingsWindows()[0], window);
    EXPECT_TRUE(window->isVisible());
}

// Ctrl+R reaches the controller through the window's key handling, so the root view must be shown
// and active first. Once the airchecks tab is active, the shortcut does nothing.
TEST(ControllerShell, CtrlRRecordsOnTheLogsTabOnly) {
    ShellStation s;
    WavestowViewController& c = s.make();
    c.afterWindowReady();
    c.rootView->show();
    c.rootView->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.rootView));
    QWindow* window = c.rootView->windowHandle();
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(c.recorder->isRecording());
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(c.recorder->isRecording());

    QTest::mouseClick(c.tabBar, Qt::LeftButton, {}, QPoint(200, 20));
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(c.recorder->isRecording());
}

// Start-up scans the folder once and draws the list once. The newest day is selected and its file
// loaded.
TEST(ControllerShell, StartUpScansTheDaysAndDrawsTheListOnce) {
    ShellStation s;
    s.writeDay("2026-05-09", 2);
    s.writeDay("2026-05-10", 2);
    WavestowViewController& c = s.make();
    c.afterWindowReady();
    EXPECT_EQ(c.dayListScanCount, 1);
    EXPECT_EQ(c.dateListRenderCount, 1);
    EXPECT_EQ(c.selectedDate, "2026-05-10");
    EXPECT_EQ(c.loadedFileURL, s.dayFile("2026-05-10"));
    ASSERT_TRUE(c.dateListRows);
    ASSERT_EQ(c.dateListRows->shownRows().size(), 2u);
    EXPECT_TRUE(c.dateListRows->shownRow("2026-05-10")->isSelected());
}

// Construction already scans and sees two days, the empty stub included. afterWindowReady's repair
// removes the stub, which forces a second scan before the single render, leaving one day.
TEST(ControllerShell, AStartUpRepairThatChangesTheFolderScansItAgainBeforeTheListIsDrawn) {
    ShellStation s;
    s.writeDay("2026-05-09", 2);
    StationFixture::writeBytes(s.dayFile("2026-05-08"), {}); // a stub the repair sweeps away
    WavestowViewController& c = s.make();
    ASSERT_EQ(c.dailyRecordings.size(), 2u);
    c.afterWindowReady();
    EXPECT_EQ(c.dayListScanCount, 2);
    EXPECT_EQ(c.dateListRenderCount, 1);
    ASSERT_EQ(c.dailyRecordings.size(), 1u);
    EXPECT_EQ(c.dailyRecordings[0].date, "2026-05-09");
    ASSERT_TRUE(c.dateListRows);
    EXPECT_EQ(c.dateListRows->shownRows().size(), 1u);
}
