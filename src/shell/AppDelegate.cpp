/*
 * Builds the main window around the view controller's root view, with a menu bar whose commands
 * forward to the controller, and tears them down in a fixed order. applicationDidFinishLaunching
 * creates the menus first, then the window and controller, sizes the window to the screen and
 * shows it; the menu handlers and applicationWillTerminate forward to the controller and do
 * nothing while there is none.
 */
#include "shell/AppDelegate.h"

#include "archive/Constants.h"
#include "shell/KeyResponderView.h"
#include "shell/MenuBar.h"
#include "shell/WavestowViewController.h"
#include "shell/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>

namespace {

// The content area below the menu bar: the size it opens at, and its least.
constexpr PixelSize kContentSize{1480, 920};
constexpr PixelSize kMinimumContentSize{1100, 600};

// Sizes the window and centres it on its screen's free area: the content's own size where it
// fits, else the area (a small studio screen), never below the minimum.
void fitToScreen(QMainWindow& window, int menuHeight) {
    const QScreen* screen = window.screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    // The frame's extra size over the client is what the window decorations add, which is why the
    // window is fitted again once shown.
    const QSize frameExtra = window.frameGeometry().size() - window.size();
    const PixelSize preferred{kContentSize.width, kContentSize.height + menuHeight};
    // Without a screen or free area there is nothing to centre on, so only the preferred size is
    // applied.
    if (!screen || area.isEmpty()) {
        window.resize(preferred.width, preferred.height);
        return;
    }
    // Both sizes include the menu bar's height, so the content below it keeps its own size and
    // minimum.
    const FirstWindowPlacement placement = placeFirstWindow(
        preferred, {kMinimumContentSize.width, kMinimumContentSize.height + menuHeight},
        {frameExtra.width(), frameExtra.height()}, {area.x(), area.y(), area.width(), area.height()});
    window.resize(placement.client.width, placement.client.height);
    window.move(placement.frame.x, placement.frame.y);
}

} // namespace

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() {
    // The window owns the root view; the controller goes first, while its views still exist.
    viewController.reset();
    menus_.reset();
    window.reset();
    // A bar that still has no parent was never given to a window, so nothing else deletes it.
    if (menuBar_ && !menuBar_->parent()) {
        delete menuBar_.data();
    }
}

void AppDelegate::installAppMenu() {
    menuBar_ = new QMenuBar;
    MenuCommands commands;
    commands.showAbout = [this] { showAbout(); };
    commands.quit = [] { QCoreApplication::quit(); };
    commands.toggleRecording = [this] { menuToggleRecording(); };
    commands.openLastRecording = [this] { menuOpenLastRecording(); };
    commands.setSourceLineInput = [this] { menuSetSourceLineInput(); };
    commands.setSourceBrightdeckTCP = [this] { menuSetSourceBrightdeckTCP(); };
    // The menus are built before the controller exists, so status text is dropped until it does.
    commands.showStatus = [this](const QString& text) {
        if (viewController) {
            viewController->setStatusText(text);
        }
    };
    menus_ = std::make_unique<AppMenuBar>(menuBar_, std::move(commands));
    sourceLineInputItem = menus_->sourceLineInputItem();
    sourceBrightdeckTCPItem = menus_->sourceBrightdeckTCPItem();
    autoResumeMenuItem = menus_->autoResumeMenuItem();
}

void AppDelegate::applicationDidFinishLaunching() {
    installAppMenu();
    window = std::make_unique<QMainWindow>();
    // installAppMenu must run first: the window takes the menuBar_ it creates.
    window->setMenuBar(menuBar_);
    window->setMouseTracking(true);

    viewController = std::make_unique<WavestowViewController>();
    // Source-mode changes from the controller update the menu's check marks, as does the call at
    // the end of launch.
    viewController->onSourceModeChanged = [this] { refreshSourceModeMenuChecks(); };
    QWidget* root = viewController->rootView;
    root->setMinimumSize(kMinimumContentSize.width, kMinimumContentSize.height);
    root->setMouseTracking(true);
    window->setCentralWidget(root);
    // The menu height is added to the content size so the bar does not eat into the root view's
    // area.
    const int menuHeight = menuBar_->sizeHint().height();
    fitToScreen(*window, menuHeight);
    root->setFocus();
    updateWindowTitle();
    window->show();
    // The frame's own size may be known only now.
    fitToScreen(*window, menuHeight);
    window->raise();
    window->activateWindow();
    // afterWindowReady runs only once the window is shown and active.
    viewController->afterWindowReady();
    refreshSourceModeMenuChecks();
}

void AppDelegate::updateWindowTitle() {
    if (window) {
        window->setWindowTitle(QStringLiteral("Wavestow ") + QLatin1String(kWavestowVersion));
    }
}

void AppDelegate::showAbout() {
    if (!viewController) {
        return;
    }
    viewController->dialogs.runAlert(
        AlertRequest{QStringLiteral("Wavestow ") + QLatin1String(kWavestowVersion),
                     QStringLiteral("Your Station's Air Archive"),
                     AlertStyle::informational,
                     {QStringLiteral("OK")}});
}

void AppDelegate::applicationWillTerminate() {
    if (viewController) {
        viewController->stopRecordingForQuit();
    }
}

void AppDelegate::menuToggleRecording() {
    if (viewController) {
        viewController->toggleRecordingFromMenu();
    }
}

void AppDelegate::menuOpenLastRecording() {
    if (viewController) {
        viewController->openLastRecordingFromMenu();
    }
}

void AppDelegate::menuSetSourceLineInput() {
    if (viewController) {
        viewController->setSourceLineInput();
    }
}

void AppDelegate::menuSetSourceBrightdeckTCP() {
    if (viewController) {
        viewController->setSourceBrightdeckTCP();
    }
}

void AppDelegate::menuToggleAutoResume() {
    if (menus_) {
        menus_->menuToggleAutoResume();
    }
}

void AppDelegate::refreshSourceModeMenuChecks() {
    if (menus_) {
        // Without a controller the check marks show line input.
        menus_->refreshSourceModeMenuChecks(viewController ? viewController->sourceMode()
                                                           : WSRecorderSourceMode::lineInput);
    }
}
