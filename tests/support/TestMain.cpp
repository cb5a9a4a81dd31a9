// Shared main of every test executable: an offscreen QApplication and a private home,
// so no test can reach the real home folder or the real settings.
#include "support/TestHome.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root(QDir::tempPath() + "/wavestow-test-XXXXXX");
    isolateHome(root.path());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
