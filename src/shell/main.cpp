// Process entry: the newest launch wins, then the delegate builds the window once the event
// loop runs.
#include "platform/Log.h"
#include "platform/SingleInstance.h"
#include "shell/AppDelegate.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    makeOutputLineBuffered();
    endOtherInstances();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Wavestow");
    QApplication::setOrganizationName("Kelvarin");
    // Closing the main window quits.
    QApplication::setQuitOnLastWindowClosed(true);
    AppDelegate delegate;
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    return app.exec();
}
