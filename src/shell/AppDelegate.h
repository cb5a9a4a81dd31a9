#pragma once

// The root of ownership: builds the main window and its controller once the event loop
// runs, sets the title and finishes the start-up.

#include <QObject>
#include <memory>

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
};
