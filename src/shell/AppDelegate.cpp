#include "shell/AppDelegate.h"

#include "archive/Constants.h"
#include "shell/WavestowViewController.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() {
    // The window owns the root view; the controller goes first, while its views still exist.
    viewController.reset();
    window.reset();
}

void AppDelegate::applicationDidFinishLaunching() {
    // The menu bar is installed first, by its builder.
    window = std::make_unique<QMainWindow>();
    window->resize(1480, 920);
    window->setMouseTracking(true);

    viewController = std::make_unique<WavestowViewController>();
    QWidget* root = viewController->rootView;
    root->setMinimumSize(1100, 600);
    root->setMouseTracking(true);
    window->setCentralWidget(root);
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
    // Then the Source menu's check mark follows the saved mode.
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
