#pragma once

// The root of ownership: builds the menu bar, the main window and its controller once the
// event loop runs, sets the title, finishes the start-up and stops recording cleanly when
// the application quits.

#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <memory>

class AppMenuBar;
class QAction;
class QMainWindow;
class WavestowViewController;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<WavestowViewController> viewController;
    QAction* sourceLineInputItem = nullptr;
    QAction* sourceBrightdeckTCPItem = nullptr;
    QAction* autoResumeMenuItem = nullptr;

    // Once, when the event loop has started.
    void applicationDidFinishLaunching();
    // "Wavestow " and the version, when the window exists.
    void updateWindowTitle();
    // The About box.
    void showAbout();
    // The application is about to quit, however that came about: a running recording is
    // stopped so the day file is complete.
    void applicationWillTerminate();

    // Menu actions; each does nothing while there is no controller.
    void menuToggleRecording();
    void menuOpenLastRecording();
    void menuSetSourceLineInput();
    void menuSetSourceBrightdeckTCP();
    void menuToggleAutoResume();
    // Ticks the Source item of the saved mode (line input while there is no controller).
    void refreshSourceModeMenuChecks();

    AppMenuBar* menus() const { return menus_.get(); }

private:
    void installAppMenu();

    QPointer<QMenuBar> menuBar_; // owned by the window once it exists
    std::unique_ptr<AppMenuBar> menus_;
};
