// The tab bar's titles: one size for every tab, whichever is selected.
#include "shell/MainViewFixture.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

// For each selected tab, both titles come out at the same pixel size, no larger than 17, uncut and
// within 140 minus two corner radii. The logs title is Bold when selected and DemiBold otherwise.
TEST(TabBarTitles, EveryTitleHasTheSameSizeWhicheverIsSelected) {
    MainViewFixture view;
    ASSERT_TRUE(view.exposed);
    WSTabBarView* bar = view.tabs.tabBar;
    for (const char* selected : {kTabLogs, kTabAirchecks}) {
        SCOPED_TRACE(selected);
        bar->setSelectedTabId(selected);
        std::vector<FittedText> titles;
        for (const TabItem& tab : bar->tabs()) {
            titles.push_back(bar->titleText(tab.title, tab.id == selected));
            // Each fits its tab, clear of the corners, uncut.
            EXPECT_EQ(titles.back().text, tab.title);
            EXPECT_LE(QFontMetricsF(titles.back().font).horizontalAdvance(tab.title),
                      140 - 2 * WSTabBarView::cornerR);
        }
        // Two tabs, so one size comparison covers every pair.
        ASSERT_EQ(titles.size(), 2u);
        EXPECT_EQ(titles[0].font.pixelSize(), titles[1].font.pixelSize());
        EXPECT_LE(titles[0].font.pixelSize(), 17);
        EXPECT_EQ(titles[0].font.weight(),
                  std::string(selected) == kTabLogs ? QFont::Bold : QFont::DemiBold);
    }
}

// Titles short enough to fit keep the full 17-pixel size, selected or not.
TEST(TabBarTitles, ShortTitlesKeepTheFullSize) {
    WSTabBarView bar;
    bar.resize(304, 40);
    bar.setTabs({{"a", "Logs"}, {"b", "Airs"}});
    EXPECT_EQ(bar.titleText("Logs", true).font.pixelSize(), 17);
    EXPECT_EQ(bar.titleText("Airs", false).font.pixelSize(), 17);
}
