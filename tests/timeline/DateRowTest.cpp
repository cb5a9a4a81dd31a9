/*
 * Tests a day's row view built against a controller from a ControllerStation: the parsing of a
 * time text into a fraction of the day, the row's height, meta, expiry and warning texts and
 * context menu as the day's fields change, and the recording indicator and level lamps. The
 * controller's isRecording flag decides both the first action of today's menu and the indicator's
 * look.
 */
#include "timeline/DateRowView.h"

#include "archive/Theme.h"
#include "support/TestController.h"

#include <QLabel>
#include <QMenu>
#include <gtest/gtest.h>

#include <cmath>

TEST(DateRow, FractionOfTheDay) {
    struct Case {
        const char* text;
        double fraction;
    };
    // Times outside the day clamp, so 24:00 and 30:00 give 1 and -1:00 gives 0, while malformed
    // text gives 0; 06:30 is 390 of 1440 minutes, about 0.2708.
    const Case cases[] = {
        {"12", 0},
        {"::12:00", 0.5},
        {"24:00", 1},
        {"-1:00", 0},
        {"12:00", 0.5},
        {"06:30", 0.2708333333333333},
        {"00:01", 1.0 / 1440},
        {"30:00", 1},
        {"ab:00", 0},
        {"1:2:3", 0},
        {"", 0},
        {"+2:00", 2.0 / 24},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(parseFractionOfDay(c.text), c.fraction, 1e-12) << c.text;
    }
}

TEST(DateRow, HeightTextsAndMenuFollowTheDay) {
    ControllerStation s;
    TestController& c = s.make();
    // Fields in order: date, weekday, live flag, recorded length text, marker count.
    DailyRecording day{"2026-05-09", "Sat", false, "12:00", 7};

    DateRowView plain(day, &c);
    EXPECT_EQ(plain.height(), 61);
    EXPECT_EQ(plain.metaLabel()->text(), "12:00 recorded \u00B7 7 markers");
    EXPECT_FALSE(plain.liveTag());
    EXPECT_FALSE(plain.cluster());

    // Each extra line adds 18 points: an expiry alone makes the row 79 high with its label at y
    // 51, and a warning as well makes it 97 and moves the expiry label down to 69.
    day.expiresInDays = 1;
    DateRowView expiring(day, &c);
    EXPECT_EQ(expiring.height(), 79);
    EXPECT_EQ(expiring.expiresLabel()->y(), 51);
    EXPECT_EQ(expiring.expiresLabel()->text(), "expires in 1 day");
    // Only exactly 1 takes the singular; zero and negative counts say days.
    for (int n : {0, 2, -3}) {
        EXPECT_EQ(dateRowExpiryText(n), "expires in " + QString::number(n) + " days");
    }

    day.warning = "Gap at 03:00";
    DateRowView both(day, &c);
    EXPECT_EQ(both.height(), 97);
    EXPECT_EQ(both.expiresLabel()->y(), 69);
    EXPECT_EQ(both.warnLabel()->text(), "\u26A0 Gap at 03:00");

    // An old day's menu only deletes; today's starts or stops recording first.
    std::unique_ptr<QMenu> oldMenu(plain.makeContextMenu());
    ASSERT_EQ(oldMenu->actions().size(), 1);
    EXPECT_EQ(oldMenu->actions()[0]->text(), "Delete 2026-05-09 (Sat)\u2026");

    DailyRecording today{"2026-05-10", "Sun", true, "06:00", 3};
    DateRowView live(today, &c);
    ASSERT_TRUE(live.cluster());
    EXPECT_EQ(live.cluster()->geometry(), QRect(230, 11, 38, 16));
    EXPECT_EQ(live.liveTag()->text(), "TODAY");
    std::unique_ptr<QMenu> idle(live.makeContextMenu());
    ASSERT_EQ(idle->actions().size(), 3);
    EXPECT_EQ(idle->actions()[0]->text(), "Start Recording");
    EXPECT_TRUE(idle->actions()[1]->isSeparator());
    // With recording on, today's first menu action becomes Stop Recording.
    c.isRecording = true;
    std::unique_ptr<QMenu> recording(live.makeContextMenu());
    EXPECT_EQ(recording->actions()[0]->text(), "Stop Recording");

    // updateLive rewrites the meta line only.
    today.markerCount = 9;
    live.updateLive(today);
    EXPECT_EQ(live.metaLabel()->text(), "06:00 recorded \u00B7 9 markers");
    EXPECT_EQ(live.height(), 61);
}

TEST(DateRow, IndicatorAndLamps) {
    ControllerStation s;
    TestController& c = s.make();
    DailyRecording today{"2026-05-10", "Sun", true, "06:00", 3};
    DailyRecording warned{"2026-05-09", "Sat", false, "12:00", 7, "Gap"};
    DateRowView live(today, &c);
    DateRowView old(warned, &c);

    // An idle live row shows a 1-point ring with no fill; while recording it is filled with the
    // recording colour and loses the border.
    live.updateRecordingIndicator();
    EXPECT_EQ(live.indicator()->look().border, 1);
    EXPECT_EQ(live.indicator()->look().fill, QColor(Qt::transparent));
    c.isRecording = true;
    live.updateRecordingIndicator();
    old.updateRecordingIndicator();
    EXPECT_EQ(live.indicator()->look().fill, kColorRec);
    EXPECT_EQ(live.indicator()->look().border, 0);
    // An old day never shows the recording colour; its warning stays orange.
    EXPECT_EQ(old.indicator()->look().fill, theme_detail::rgb(229, 165, 64));

    struct Case {
        float level;
        std::array<bool, 3> lit;
    };
    // By these cases, -60 lights one lamp, -20 two and -18 all three, while -160 and NaN light
    // none.
    const Case lamps[] = {
        {-160, {false, false, false}}, {-60, {true, false, false}}, {-40, {true, false, false}},
        {-20, {true, true, false}},    {-18, {true, true, true}},   {NAN, {false, false, false}},
    };
    for (const Case& lamp : lamps) {
        EXPECT_EQ(RecordingClusterView::litLamps(lamp.level), lamp.lit) << lamp.level;
    }
}
