#include "shell/AppDelegate.h"

#include "archive/Constants.h"
#include "shell/KeyResponderView.h"
#include "shell/MenuBar.h"
#include "shell/WavestowViewController.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() {
    // The window owns the root view; the controller goes first, while its views still exist.
    viewController.reset();
    menus_.reset();
    window.reset();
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
    window->setMenuBar(menuBar_);
    window->setMouseTracking(true);

    viewController = std::make_unique<WavestowViewController>();
    viewController->onSourceModeChanged = [this] { refreshSourceModeMenuChecks(); };
    QWidget* root = viewController->rootView;
    root->setMinimumSize(1100, 600);
    root->setMouseTracking(true);
    window->setCentralWidget(root);
    // The content area is 1480 x 920 below the menu bar.
    window->resize(1480, 920 + menuBar_->sizeHint().height());
    if (QScreen* screen = window->screen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    root->setFocus();
    updateWindowTitle();
    window->show();
    window->raise();
    window->activateWindow();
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
        menus_->refreshSourceModeMenuChecks(viewController ? viewController->sourceMode()
                                                           : WSRecorderSourceMode::lineInput);
    }
}
