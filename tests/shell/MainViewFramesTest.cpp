// Status bar, tab containers and tab bar: their frames at two window sizes, tab clicks
// and switching, and the tab hint hotspots.
#include "MainViewFixture.h"

#include "platform/ViewGeometry.h"

#include <QLabel>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// One window size and the frame each view should take at it. The test flips each rect with the
// height of its holder: the window height for the bar, tab bar and containers, and
// kStatusBarHeight for the status bar's children.
struct FramesCase {
    int width, height;
    // Bottom-left frames as the layout gives them (root or bar coordinates).
    QRectF bar, text, reference, gear, dot, tabBar, container;
};
// Names each parameterised run by its size in gtest output, for example 1480x920.
void PrintTo(const FramesCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height;
}

class MainViewFrames : public ::testing::TestWithParam<FramesCase> {};

} // namespace

TEST_P(MainViewFrames, FollowTheWindowSize) {
    const auto& c = GetParam();
    MainViewFixture view;
    ASSERT_TRUE(view.exposed);
    // Resizing after the window is exposed checks that the layout follows later size changes, not
    // only the size it was built with.
    view.root->resize(c.width, c.height);
    StatusBarView* bar = view.statusBar;
    EXPECT_EQ(bar->geometry(), topLeftRect(c.bar, c.height));
    EXPECT_EQ(bar->statusText()->geometry(), topLeftRect(c.text, kStatusBarHeight));
    EXPECT_EQ(bar->keyboardReference()->geometry(), topLeftRect(c.reference, kStatusBarHeight));
    EXPECT_EQ(bar->settingsButton()->geometry(), topLeftRect(c.gear, kStatusBarHeight));
    EXPECT_EQ(bar->connectionDot()->geometry(), topLeftRect(c.dot, kStatusBarHeight));
    // The speaker keeps the same frame at every width, pinned near the left end of the bar.
    EXPECT_EQ(bar->speaker()->geometry(), topLeftRect(QRectF(10, 5, 30, 30), kStatusBarHeight));
    EXPECT_EQ(view.tabs.tabBar->geometry(), topLeftRect(c.tabBar, c.height));
    EXPECT_EQ(view.tabs.logsTabView->geometry(), topLeftRect(c.container, c.height));
    EXPECT_EQ(view.tabs.airchecksTabView->geometry(), topLeftRect(c.container, c.height));
}

// In both rows the tab bar sits at the width minus 304 and 133 below the top (1480-304 = 1176,
// 920-133 = 787). The gear is 64 from the right edge and the reference keeps 600 wide, so only the
// status line shrinks: 788-48 = 740 at 1480, 408-48 = 360 at 1100. The containers fill the height
// between the status bar and 132 from the top: 920-40-132 = 748.
INSTANTIATE_TEST_SUITE_P(
    Widths, MainViewFrames,
    ::testing::Values(
        // At start-up: status line 48..788, reference 800..1400, gear 1416..1446, dot 1456..1468.
        FramesCase{1480, 920, QRectF(0, 0, 1480, 40), QRectF(48, 10, 740, 20),
                   QRectF(800, 10, 600, 20), QRectF(1416, 5, 30, 30), QRectF(1456, 14, 12, 12),
                   QRectF(1176, 787, 304, 40), QRectF(0, 40, 1480, 748)},
        // At the minimum size the status line is 360 wide.
        FramesCase{1100, 600, QRectF(0, 0, 1100, 40), QRectF(48, 10, 360, 20),
                   QRectF(420, 10, 600, 20), QRectF(1036, 5, 30, 30), QRectF(1076, 14, 12, 12),
                   QRectF(796, 467, 304, 40), QRectF(0, 40, 1100, 428)}));

TEST(MainView, StartsOnAudioLoggingWithARedDotAndAnEmptyLine) {
    MainViewFixture view;
    EXPECT_FALSE(view.tabs.logsTabView->isHidden());
    EXPECT_TRUE(view.tabs.airchecksTabView->isHidden());
    EXPECT_EQ(view.tabs.tabBar->selectedTabId(), "logs");
    EXPECT_EQ(view.statusBar->connectionDot()->color(), kColorSystemRed);
    EXPECT_EQ(view.statusLine()->text(), "");
    EXPECT_EQ(view.statusBar->keyboardReference()->text(),
              QString::fromUtf8("Space play \u2022 \u2190\u2192 marker \u2022 [ ] selection \u2022 "
                                "C clear \u2022 Ctrl+Z undo \u2022 E export \u2022 A aircheck"));
    // Front to back: tab bar, containers, status bar.
    const QObjectList& order = view.root->children();
    // Qt keeps siblings in stacking order in children(), with the last drawn on top, so the index
    // comparisons check what covers what.
    EXPECT_LT(order.indexOf(view.statusBar), order.indexOf(view.tabs.logsTabView));
    EXPECT_EQ(order.last(), view.tabs.tabBar);
}

namespace {

// One click on a 304-wide bar and the tab it should select, if any.
struct ClickCase {
    QPoint pos;          // pixel in the bar (top-left origin)
    const char* selects; // "" when no tab is hit
    const char* what;
};
void PrintTo(const ClickCase& c, std::ostream* os) {
    *os << c.what;
}

class TabClick : public ::testing::TestWithParam<ClickCase> {};

} // namespace

// Tabs are 140 wide from x 0, so logs covers 0..140 and airchecks 140..280, leaving a 24-pixel
// inset. Vertically a tab covers bar rows 1..38, so row 0 (centre 39.5 bottom-left) and row 39
// (centre 0.5) miss.
TEST_P(TabClick, HitsTheTabUnderThePointer) {
    const auto& c = GetParam();
    WSTabBarView bar;
    bar.resize(304, 40);
    bar.setTabs({{"logs", "Audio Logging"}, {"airchecks", "Airchecks"}});
    // An id that matches no tab, so a click on either tab counts as a change, and a miss shows up
    // as this id left in place.
    bar.setSelectedTabId("none yet");
    std::vector<QString> calls;
    bar.onSelectionChanged = [&](const QString& id) {
        calls.push_back(id);
        EXPECT_EQ(bar.selectedTabId(), id); // already set when the callback runs
    };
    QTest::mouseClick(&bar, Qt::LeftButton, {}, c.pos);
    // An empty selects string marks a miss: there is no callback and the selection is untouched.
    if (std::string(c.selects).empty()) {
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(bar.selectedTabId(), "none yet");
    } else {
        EXPECT_EQ(calls, std::vector<QString>{c.selects});
    }
}

// Each pixel stands for its centre in bottom-left bar coordinates: (140, 20) is x 140.5.
INSTANTIATE_TEST_SUITE_P(Table, TabClick,
                         ::testing::Values(ClickCase{{0, 20}, "logs", "left edge of logs"},
                                           ClickCase{{139, 20}, "logs", "last column of logs"},
                                           ClickCase{{140, 20}, "airchecks", "boundary at x 140"},
                                           ClickCase{
                                               {279, 20}, "airchecks", "last column of airchecks"},
                                           ClickCase{{280, 20}, "", "right inset"},
                                           ClickCase{{303, 20}, "", "right edge"},
                                           ClickCase{{140, 39}, "", "strip below the tabs"},
                                           ClickCase{{140, 38}, "airchecks", "lowest row of a tab"},
                                           ClickCase{{140, 0}, "", "strip above the tabs"},
                                           ClickCase{{140, 1}, "airchecks", "top row of a tab"}));

TEST(TabBar, ReclickGivesNoCallbackAndSwitchingShowsTheOtherContainer) {
    MainViewFixture view;
    WSTabBarView* bar = view.tabs.tabBar;
    // Logs is the tab selected at start-up, so clicking it again is no change and fires no
    // callback.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(70, 20)); // logs, already selected
    EXPECT_TRUE(view.tabCallbacks.empty());
    // Only the left button selects; a right click over airchecks leaves the log empty.
    QTest::mouseClick(bar, Qt::RightButton, {}, QPoint(200, 20)); // not a click that selects
    EXPECT_TRUE(view.tabCallbacks.empty());

    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_EQ(view.tabCallbacks, std::vector<QString>{"airchecks"});
    EXPECT_TRUE(view.tabs.logsTabView->isHidden());
    EXPECT_FALSE(view.tabs.airchecksTabView->isHidden());
    // A second click on the now selected airchecks tab adds nothing, so the log stays at one
    // entry.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_EQ(view.tabCallbacks.size(), 1u);

    // An id neither container answers to hides both, rather than leaving the last one shown.
    showTab(view.tabs, "elsewhere");
    EXPECT_TRUE(view.tabs.logsTabView->isHidden());
    EXPECT_TRUE(view.tabs.airchecksTabView->isHidden());
}

TEST(TabBar, HotspotsCarryTheHintsAndLetClicksThrough) {
    MainViewFixture view;
    ASSERT_TRUE(view.exposed);
    WSTabBarView* bar = view.tabs.tabBar;
    // The bar's point (200, 20), over the airchecks tab, mapped into root coordinates, because
    // findHintedView and the window click both work in the root's frame.
    const QPoint overAirchecks = bar->mapTo(view.root.get(), QPoint(200, 20));
    QWidget* hinted = findHintedView(overAirchecks, view.root.get());
    ASSERT_NE(hinted, nullptr);
    EXPECT_EQ(hinted->parentWidget(), bar);
    EXPECT_EQ(wsHint(hinted),
              QString::fromUtf8("Airchecks \u2014 scheduled MP3 extracts of recurring shows."));
    // The hotspot matches the airchecks tab exactly, x 140..280 and rows 1..39, the same area a
    // click selects.
    EXPECT_EQ(hinted->geometry(), topLeftRect(QRectF(140, 1, 140, 38), 40));

    // A click through the window lands on the bar, not on the hotspot above it.
    QTest::mouseClick(view.root->windowHandle(), Qt::LeftButton, {}, overAirchecks);
    EXPECT_EQ(view.tabCallbacks, std::vector<QString>{"airchecks"});

    // A tab without a hint gets a hotspot without one.
    bar->setTabHints({{"logs", "Only logs."}});
    // setTabHints replaces the whole hint set, so the airchecks hint given earlier is gone and its
    // hotspot no longer counts as hinted.
    EXPECT_EQ(findHintedView(overAirchecks, view.root.get()), nullptr);
}
