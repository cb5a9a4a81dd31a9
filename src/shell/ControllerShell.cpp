// The shell's operations of the main window controller: the recorder commands of the
// menus, the banner and the help window, the status bar and the tab container, hover hints,
// the display loop and the timeline's keys.
#include "shell/WavestowViewController.h"

#include "capture/SettingsWindow.h"
#include "capture/WSRecorder.h"
#include "cordwire/CordwireBridge.h"
#include "shell/BannerView.h"
#include "shell/DisplayLoop.h"
#include "shell/HelpWindow.h"
#include "shell/KeyMonitor.h"
#include "shell/KeyResponderView.h"
#include "shell/StatusBarView.h"
#include "shell/TabBarView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>
#include <QWidget>

// ---- Recorder commands ---------------------------------------------------------------

void WavestowViewController::toggleRecordingFromMenu() {
    // Each recorder command does nothing while there is no recorder.
    if (recorder) {
        recorder->toggleRecording();
    }
}

void WavestowViewController::startRecordingFromMenu() {
    if (recorder) {
        recorder->start();
    }
}

void WavestowViewController::stopRecordingFromMenu() {
    if (recorder) {
        recorder->stop();
    }
}

void WavestowViewController::openLastRecordingFromMenu() {
    // Only the recorder's last path counts here; the day list is not searched.
    const std::optional<QString> last = recorderSnapshot().lastRecordingPath;
    if (!last) {
        // With nothing recorded yet, a warning replaces the load, and nothing else changes.
        dialogs.runAlert(AlertRequest{QStringLiteral("No recording yet"),
                                      QStringLiteral("Press Ctrl+R to start a recording first."),
                                      AlertStyle::warning,
                                      {}});
        return;
    }
    loadRecording(*last, false);
}

namespace {

// The controller's mode is set first, then the recorder switches, and the listener is told last.
// That way, anything the listener reads back already shows the new mode.
void chooseSource(WavestowViewController& c, WSRecorderSourceMode mode) {
    c.setSourceMode(mode);
    if (c.recorder) {
        c.recorder->applySourceMode(mode);
    }
    if (c.onSourceModeChanged) {
        c.onSourceModeChanged();
    }
}

} // namespace

void WavestowViewController::setSourceLineInput() {
    chooseSource(*this, WSRecorderSourceMode::lineInput);
}

void WavestowViewController::setSourceBrightdeckTCP() {
    chooseSource(*this, WSRecorderSourceMode::brightdeckTCP);
}

void WavestowViewController::stopRecordingForQuit() {
    // Read before the recorder is stopped, since stopping can change these flags. Either flag is
    // enough, so the hub also hears of a quit when only the last published state says started.
    const bool hubHearsRecording =
        isRecording || lastCordwireRecordingState == QLatin1String("started");
    // Only a running recorder is toggled; toggling an idle one would start it.
    if (recorder && recorder->isRecording()) {
        recorder->toggleRecording();
    }
    if (hubHearsRecording) {
        publishCordwireQuitWhileRecording();
    }
}

// ---- Banner and help window ----------------------------------------------------------

void WavestowViewController::buildBanner() {
    // The guarded pointer turns a click after the controller is gone into a no-op. The same
    // pattern is used for the settings and tab callbacks below.
    QPointer<WavestowViewController> self(this);
    // The leading :: picks the free builder over this member of the same name.
    const Banner banner = ::buildBanner(rootView, [self] {
        if (self) {
            self->helpClicked();
        }
    });
    bannerView = banner.view;
    helpButton = banner.helpButton;
}

void WavestowViewController::helpClicked() {
    // A help window already open is brought forward, restoring it first if minimized, instead of
    // opening a second one.
    if (helpWindow && helpWindow->isVisible()) {
        if (helpWindow->isMinimized()) {
            helpWindow->showNormal();
        }
        helpWindow->raise();
        helpWindow->activateWindow();
        return;
    }
    // A copy of the services with no clock gets the controller's clock, so the help page's timeout
    // runs on the same clock as the display loop.
    HelpWindowServices services = helpServices;
    if (!services.clock) {
        services.clock = &clock;
    }
    auto* window = new WavestowHelpWindow(services);
    window->setAttribute(Qt::WA_DeleteOnClose); // a closed window is freed, not kept hidden
    window->resize(880, 660);
    // Centred on the screen showing the root view, or on the primary screen when the root has
    // none. A null from both skips the centring.
    if (QScreen* screen =
            rootView->screen() ? rootView->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
    helpWindow = window;
    // The load starts after the window is shown, so the window is already up while the page is on
    // its way.
    window->load(QUrl(QString::fromLatin1(kHelpPageAddress)));
}

// ---- Status bar, tabs and hints ------------------------------------------------------

void WavestowViewController::buildStatusBar() {
    // The parts are cached so later updates do not need to go back through the bar.
    StatusBarView* bar = ::buildStatusBar(rootView);
    statusBarView = bar;
    statusBarSpeaker = bar->speaker();
    statusBarText = bar->statusText();
    statusBarHint = bar->keyboardReference();
    statusBarSettings = bar->settingsButton();
    statusBarConnectionDot = bar->connectionDot();
    QPointer<WavestowViewController> self(this);
    bar->onSettingsClicked = [self] {
        if (self) {
            self->settingsClicked();
        }
    };
}

void WavestowViewController::settingsClicked() {
    // Made on the first click and reused after that, so every later click shows the same settings
    // window.
    if (!settingsWindowController) {
        settingsWindowController = std::make_unique<WSSettingsWindowController>();
    }
    settingsWindowController->showWindow();
}

void WavestowViewController::buildContentContainer() {
    QPointer<WavestowViewController> self(this);
    const TabContainer built = ::buildContentContainer(rootView, [self](const QString& id) {
        if (self) {
            self->tabSelected(id);
        }
    });
    logsTabView = built.logsTabView;
    airchecksTabView = built.airchecksTabView;
    tabBar = built.tabBar;
}

void WavestowViewController::tabSelected(const QString& id) {
    activeTab = id;
    // The tab pointers cached by buildContentContainer are passed back as a container for showTab
    // to switch between.
    showTab(TabContainer{logsTabView, airchecksTabView, tabBar}, id);
    // A scroll area sizes its visible area only once it is shown: a tab laid out while
    // hidden is laid out again when it appears.
    if (id == QLatin1String(kTabLogs)) {
        layOutLogsTab();
    } else if (id == QLatin1String(kTabAirchecks)) {
        refreshAirchecksSubtitle();
    }
}

void WavestowViewController::showHint(const QString& hint) {
    if (statusBarText) {
        statusBarText->showHint(hint);
    }
}

void WavestowViewController::restoreStatus() {
    if (statusBarText) {
        statusBarText->restoreStatus();
    }
}

// ---- Display loop and keys ---------------------------------------------------------------

void WavestowViewController::startDisplayLoop() {
    // The steps are added only once; a later call only restarts the timer.
    if (!displayTimer) {
        displayTimer = new DisplayLoop(clock, this);
        DisplayLoop& loop = *displayTimer;
        // One step per line, in this order.
        loop.addStep([this] { advancePlayhead(); });
        loop.addStep([this] { updatePlayheadVisuals(); });
        loop.addStep([this] { updateLevelMeters(); });
        loop.addStep([this] {
            if (statusBarConnectionDot) {
                // Without a recorder, line-input mode is passed with no connection, which gives
                // the grey dot.
                statusBarConnectionDot->setColor(connectionDotColor(
                    recorder != nullptr,
                    recorder ? recorder->sourceMode() : WSRecorderSourceMode::lineInput,
                    recorder && recorder->isBrightdeckConnected()));
            }
        });
        loop.addStep([this] { updateLiveDateRows(); });
        // The stamps are controller fields, so the throttling state lives with the controller
        // rather than inside the loop.
        loop.addThrottledStep(kLiveRowRefreshIntervalSec, lastLiveRowRefresh, [this] {
            liveRefreshTodayRow();
            keepRecorderOutageInView();
        });
        // The aircheck scheduler, after today's row refresh.
        loop.addThrottledStep(kAirchecksCheckIntervalSec, lastAirchecksSchedulerCheck,
                              [this] { airchecksSchedulerTick(); });
        // Hub bridge, the last two steps: the recording-state check on every tick, then the
        // current recording when more than 2 s have passed.
        loop.addStep([this] { detectAndPublishRecordingStateTransition(); });
        loop.addThrottledStep(kCordwireCurrentRecordingIntervalSec, lastCordwireCurrentRecPub,
                              [this] { publishCurrentRecordingState(); });
    }
    displayTimer->start();
}

void WavestowViewController::tickDisplay() {
    // Runs one tick at once, outside the timer; before startDisplayLoop it does nothing.
    if (displayTimer) {
        displayTimer->tick();
    }
}

void WavestowViewController::installGlobalKeyMonitor() {
    QPointer<WavestowViewController> self(this);
    // The first callback gives the active tab, or an empty string once the controller is gone.
    new KeyMonitor(
        rootView, [self] { return self ? self->activeTab : QString(); },
        [self](ShortcutAction action) {
            if (!self) {
                return;
            }
            switch (action) {
            case ShortcutAction::none:
                break;
            case ShortcutAction::togglePlayback:
                self->togglePlayback();
                break;
            case ShortcutAction::previousMarker:
                // Marker and hour jumps pass -1 or 1 for backward and forward, and seconds jumps
                // pass -10 or 10.
                self->jumpToMarker(-1);
                break;
            case ShortcutAction::nextMarker:
                self->jumpToMarker(1);
                break;
            case ShortcutAction::backTenSeconds:
                self->jumpRelative(-10.0);
                break;
            case ShortcutAction::forwardTenSeconds:
                self->jumpRelative(10.0);
                break;
            case ShortcutAction::previousHour:
                self->jumpRelativeHour(-1);
                break;
            case ShortcutAction::nextHour:
                self->jumpRelativeHour(1);
                break;
            case ShortcutAction::markSelectionStart:
                self->markSelectionStart();
                break;
            case ShortcutAction::markSelectionEnd:
                self->markSelectionEnd();
                break;
            case ShortcutAction::undo:
                self->undoLastChange();
                break;
            case ShortcutAction::clearSelections:
                self->clearAllSelections();
                break;
            case ShortcutAction::exportSelections:
                self->exportSelections();
                break;
            case ShortcutAction::exportAircheck:
                self->exportAircheck();
                break;
            case ShortcutAction::toggleRecording:
                if (self->recorder) {
                    // Only this key uses toggle with no argument; the menu item calls
                    // toggleRecording.
                    self->recorder->toggle(std::nullopt);
                }
                break;
            }
        },
        this);
}
