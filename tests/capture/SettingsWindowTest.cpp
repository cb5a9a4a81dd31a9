// The quality settings window: slider position, saved value, the preset texts and the
// window's life across closing.
#include "capture/SettingsWindow.h"
#include "capture/QualityLevel.h"
#include "platform/Settings.h"
#include "platform/ViewGeometry.h"
#include "support/QtPrinters.h"
#include "support/TestHome.h"

#include <QLabel>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// One slider position with the four texts the window must show for it.
struct PositionCase {
    int position;
    const char* headline;
    const char* detail;
    const char* hour;
    const char* day;
};
// Makes gtest name a failing parameter by its position alone instead of printing the struct's
// bytes.
void PrintTo(const PositionCase& c, std::ostream* os) {
    *os << c.position;
}

class SettingsPosition : public ::testing::TestWithParam<PositionCase> {};

// Moves the slider the way a user does, one key press at a time.
void moveSliderTo(QSlider* slider, int position) {
    // Home first, so the number of Right presses equals the target position whatever the slider
    // held. Each press is a value change the window reacts to as it would for a user.
    QTest::keyClick(slider, Qt::Key_Home);
    for (int i = 0; i < position; ++i) {
        QTest::keyClick(slider, Qt::Key_Right);
    }
}

} // namespace

// Checks the slider, the stored setting, WSQualityLevel::current() and all four labels agree after
// the slider is moved.
TEST_P(SettingsPosition, StoresThePresetAndShowsItsTexts) {
    const auto& c = GetParam();
    TestHome home;
    WSSettingsWindowController settings;
    moveSliderTo(settings.slider(), c.position);
    EXPECT_EQ(settings.slider()->value(), c.position);
    EXPECT_EQ(appSettings().value(kQualityLevelKey).toInt(), c.position);
    EXPECT_EQ(WSQualityLevel::current().rawValue(), c.position);
    EXPECT_EQ(settings.qualityHeadline()->text(), QString::fromUtf8(c.headline));
    EXPECT_EQ(settings.detailLabel()->text(), QString::fromUtf8(c.detail));
    EXPECT_EQ(settings.sizeLabel()->text(), QString::fromUtf8(c.hour));
    EXPECT_EQ(settings.dayLabel()->text(), QString::fromUtf8(c.day));
}

// The figures match kbps of 1024 bits per second and MB of 1,048,576 bytes. For example, 8 kbps
// gives 3,686,400 bytes an hour, about 3.52 MB, and 84.375 MB a day, shown as 3.5 and 84.
INSTANTIATE_TEST_SUITE_P(
    Presets, SettingsPosition,
    ::testing::Values(PositionCase{0, "Crummy", "22.1 kHz mono \u00B7 8 kbps MP3",
                                   "1 hour \u2248 3.5 MB", "1 day \u2248 84 MB"},
                      PositionCase{1, "Pretty Good", "22.1 kHz mono \u00B7 16 kbps MP3",
                                   "1 hour \u2248 7.0 MB", "1 day \u2248 169 MB"},
                      PositionCase{2, "Good", "22.1 kHz mono \u00B7 24 kbps MP3",
                                   "1 hour \u2248 10.5 MB", "1 day \u2248 253 MB"},
                      PositionCase{3, "Really Good", "22.1 kHz mono \u00B7 48 kbps MP3",
                                   "1 hour \u2248 21.1 MB", "1 day \u2248 506 MB"},
                      // 1012.5 MB: an exact half rounds to the even neighbour, as printf does.
                      PositionCase{4, "Crazy Good", "22.1 kHz mono \u00B7 96 kbps MP3",
                                   "1 hour \u2248 42.2 MB", "1 day \u2248 1012 MB"}));

// With nothing saved the window opens at position 2 (Good) and writes no key. A saved 7 also opens
// at 2 but stays stored until the slider moves. A saved 0 opens at Crummy.
TEST(SettingsWindow, OpensAtTheSavedPresetWithoutWritingIt) {
    TestHome home;
    {
        WSSettingsWindowController settings;
        EXPECT_EQ(settings.slider()->value(), 2);
        EXPECT_EQ(settings.qualityHeadline()->text(), "Good");
        EXPECT_EQ(settings.dayLabel()->text(), QString::fromUtf8("1 day \u2248 253 MB"));
        EXPECT_FALSE(appSettings().contains(kQualityLevelKey));
    }
    appSettings().setValue(kQualityLevelKey, 7);
    {
        WSSettingsWindowController settings;
        EXPECT_EQ(settings.slider()->value(), 2);
        EXPECT_EQ(appSettings().value(kQualityLevelKey).toInt(), 7); // until the slider moves
    }
    appSettings().setValue(kQualityLevelKey, 0);
    WSSettingsWindowController settings;
    EXPECT_EQ(settings.slider()->value(), 0);
    EXPECT_EQ(settings.qualityHeadline()->text(), "Crummy");
}

// Below 1024 MB the estimate is whole megabytes. From 1024 it switches to gigabytes with two
// decimals: 2560 / 1024 = 2.50.
TEST(SettingsWindow, DayEstimateTurnsToGigabytesFrom1024MB) {
    EXPECT_EQ(dayEstimateText(1023.4), QString::fromUtf8("1 day \u2248 1023 MB"));
    EXPECT_EQ(dayEstimateText(1024), QString::fromUtf8("1 day \u2248 1.00 GB"));
    EXPECT_EQ(dayEstimateText(2560), QString::fromUtf8("1 day \u2248 2.50 GB"));
}

TEST(SettingsWindow, WindowControlsAndReopening) {
    TestHome home;
    WSSettingsWindowController settings;
    QWidget* window = settings.window();
    EXPECT_EQ(window->windowTitle(), "Wavestow Settings");
    EXPECT_EQ(window->size(), QSize(580, 320));
    // Equal minimum and maximum sizes are how the test sees a window that cannot be resized.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()); // not resizable
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(settings.slider()->geometry(), topLeftRect(QRectF(60, 150, 460, 25), 320));
    EXPECT_EQ(settings.slider()->maximum(), 4);
    EXPECT_EQ(settings.slider()->tickPosition(), QSlider::TicksBelow);
    std::vector<int> presetLabelX;
    // Preset labels are told from the other labels only by their width of 110. Their x positions
    // step by 115 from 5, and each sits at y 184, that is 320 − 120 − 16.
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->geometry().width() == 110) {
            presetLabelX.push_back(label->geometry().x());
            EXPECT_EQ(label->geometry().y(), 320 - 120 - 16);
        }
    }
    std::sort(presetLabelX.begin(), presetLabelX.end());
    EXPECT_EQ(presetLabelX, (std::vector<int>{5, 120, 235, 350, 465}));

    // The window must be exposed before keys reach the slider. After close, showWindow must bring
    // back the same object with the moved slider and its headline kept.
    settings.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    moveSliderTo(settings.slider(), 4);
    window->close();
    EXPECT_FALSE(window->isVisible());
    settings.showWindow(); // the same window, as the user left it
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(settings.window(), window);
    EXPECT_EQ(settings.slider()->value(), 4);
    EXPECT_EQ(settings.qualityHeadline()->text(), "Crazy Good");
}
