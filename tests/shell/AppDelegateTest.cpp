// The delegate's launch: the main window of its size and title, holding the controller's
// root view, with the start-up finished.
#include "shell/AppDelegate.h"
#include "shell/WavestowViewController.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QMainWindow>
#include <gtest/gtest.h>

TEST(AppDelegate, LaunchShowsTheMainWindowAndFinishesStartUp) {
    TestHome home; // no station folder, no test recording: nothing to load, no alert
    AppDelegate delegate;
    LogCapture log;
    delegate.applicationDidFinishLaunching();

    ASSERT_TRUE(delegate.window);
    ASSERT_TRUE(delegate.viewController);
    QMainWindow& window = *delegate.window;
    EXPECT_EQ(window.windowTitle(), "Wavestow 0.1.128");
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.centralWidget(), delegate.viewController->rootView.data());
    EXPECT_EQ(window.centralWidget()->size(), QSize(1480, 920));
    EXPECT_EQ(window.centralWidget()->minimumSize(), QSize(1100, 600));

    // The second start-up stage ran up to the start-up load.
    EXPECT_TRUE(log.containsPrefix("Wavestow: Test recording not found at "));
    EXPECT_FALSE(delegate.viewController->recorder);
}
