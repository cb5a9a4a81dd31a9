// Process entry. The main window and its controller are added by the shell.
#include "platform/Log.h"

#include <QApplication>

int main(int argc, char** argv) {
    makeOutputLineBuffered();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Wavestow");
    QApplication::setOrganizationName("Kelvarin");
    return app.exec();
}
