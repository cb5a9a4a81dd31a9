// Process entry: the newest launch wins, then the delegate builds the window once the event
// loop runs.
#include "platform/Log.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignal.h"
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
    // A newer launch or the session ending asks by a signal: quit the usual way, so that a
    // recording is stopped and its day file completed.
    onTerminationSignal([] { QCoreApplication::quit(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    return app.exec();
}
