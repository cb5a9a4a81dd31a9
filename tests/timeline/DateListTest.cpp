// The day list over many days on a shown offscreen window: only the rows in view have row
// views, the views follow the list as it scrolls, and a row shows, highlights, loads and
// offers to delete its own day wherever it is.
#include "archive/Constants.h"
#include "shell/KeyResponderView.h"
#include "support/TestController.h"
#include "timeline/DateListRows.h"
#include "timeline/DateRowView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Days without files, the day before `newest` and back.
std::vector<DailyRecording> daysBefore(const QString& newest, int count) {
    std::vector<DailyRecording> days;
    const QDate first = QDate::fromString(newest, Qt::ISODate);
    for (int i = 1; i <= count; ++i) {
        const QDate date = first.addDays(-i);
        days.push_back(DailyRecording{date.toString(Qt::ISODate).toStdString(),
                                      date.toString(u"ddd").toStdString(), false, "01:00", i});
    }
    return days;
}

struct ShownList : ControllerStation {
    TestController* c = nullptr;
    bool exposed = false;

    void show() {
        c = &make();
        c->rootView->show();
        exposed = QTest::qWaitForWindowExposed(c->rootView);
        c->renderDateList();
    }
    ~ShownList() {
        if (c) {
            c->rootView->hide();
        }
    }
    QScrollBar* bar() const { return c->dateListScroll->verticalScrollBar(); }
    int viewHeight() const { return c->dateListScroll->viewport()->height(); }

    // Every shown row shows the day listed at its place, with its hint and highlight.
    void expectRowsMatchTheList() const {
        const QString today = c->todayDateString();
        for (DateRowView* row : c->dateListRows->shownRows()) {
            const QString date = QString::fromStdString(row->recording().date);
            const auto listed = std::find_if(
                c->dailyRecordings.begin(), c->dailyRecordings.end(),
                [&](const DailyRecording& day) { return day.date == row->recording().date; });
            ASSERT_NE(listed, c->dailyRecordings.end()) << date.toStdString();
            EXPECT_EQ(row->metaLabel()->text(), dateRowMetaText(*listed)) << date.toStdString();
            EXPECT_EQ(row->geometry(), c->dateListRows->rowFrame(date)) << date.toStdString();
            EXPECT_EQ(row->isSelected(), date == c->selectedDate) << date.toStdString();
            EXPECT_EQ(wsHint(row), dateRowHint(date, today));
            EXPECT_TRUE(row->isVisible());
            EXPECT_EQ(bool(row->liveTag()), row->recording().live);
        }
    }
};

void clickAt(QWidget* root, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(root->window()->windowHandle(), button, Qt::NoModifier,
                      root->mapTo(root->window(), at));
    QCoreApplication::processEvents();
}

QMenu* openMenu() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible()) {
            return menu;
        }
    }
    return nullptr;
}

} // namespace

TEST(DateListRows, RowsMeetingABandOfTheList) {
    // Header 36 high, then rows 61, 97 and 61 high.
    const std::vector<int> tops = {36, 97, 194, 255};
    struct Case {
        int top, height;
        size_t margin, first, last;
    };
    const Case cases[] = {
        {0, 36, 0, 0, 0},    // the header alone
        {0, 37, 0, 0, 1},    // one point of the first row
        {0, 500, 0, 0, 3},   // all of them, and room below
        {97, 97, 0, 1, 2},   // exactly the second row
        {96, 2, 0, 0, 2},    // the edge between the first two
        {200, 10, 1, 1, 3},  // a margin of a row either side, clamped at the end
        {300, 100, 1, 2, 3}, // below the list: only the margin row
        {0, 0, 1, 0, 0},     // nothing in view
    };
    for (const Case& c : cases) {
        const RowSpan span = rowsInBand(tops, c.top, c.height, c.margin);
        EXPECT_EQ(span.first, c.first) << c.top << "+" << c.height;
        EXPECT_EQ(span.last, c.last) << c.top << "+" << c.height;
    }
    EXPECT_EQ(rowsInBand({36}, 0, 500, 1).last, 0u); // no days

    std::vector<DailyRecording> days = daysBefore("2026-05-10", 3);
    days[1].warning = "Gap";
    days[1].expiresInDays = 2;
    EXPECT_EQ(dateRowTops(days, 36), tops);
}

TEST(DateList, OnlyTheRowsInViewHaveViewsAndTheyFollowTheScroll) {
    ShownList s;
    s.writeDay("2026-05-10", 2); // today
    s.show();
    ASSERT_TRUE(s.exposed);
    TestController& c = *s.c;
    const std::vector<DailyRecording> old = daysBefore("2026-05-10", 3000);
    c.dailyRecordings.insert(c.dailyRecordings.end(), old.begin(), old.end());
    c.selectedDate = "2026-01-01";
    c.renderDateList();

    const size_t fitting = size_t(s.viewHeight() / 61 + 1);
    const size_t bound = fitting + 2; // a row either side
    EXPECT_LE(c.dateListRows->rowViewCount(), bound);
    EXPECT_EQ(c.dateListScroll->widget()->height(), 36 + 3001 * 61);
    ASSERT_TRUE(c.dateListRows->shownRow("2026-05-10"));
    EXPECT_EQ(c.dateListRows->shownRow("2026-05-10")->geometry(), QRect(0, 36, 280, 61));
    ASSERT_TRUE(c.dateListRows->shownRow("2026-05-10")->liveTag());
    EXPECT_FALSE(c.dateListRows->shownRow("2026-01-01"));
    s.expectRowsMatchTheList();

    // Down to the selected day, then to the end: the same few views show the days there.
    const QRect selected = c.dateListRows->rowFrame("2026-01-01");
    s.bar()->setValue(selected.top() - 100);
    ASSERT_TRUE(c.dateListRows->shownRow("2026-01-01"));
    EXPECT_TRUE(c.dateListRows->shownRow("2026-01-01")->isSelected());
    EXPECT_FALSE(c.dateListRows->shownRow("2026-05-10"));
    s.expectRowsMatchTheList();
    s.bar()->setValue(s.bar()->maximum());
    const QString oldest = QString::fromStdString(c.dailyRecordings.back().date);
    ASSERT_TRUE(c.dateListRows->shownRow(oldest));
    EXPECT_EQ(c.dateListRows->shownRow(oldest)->geometry().bottom(),
              c.dateListScroll->widget()->height() - 1);
    s.expectRowsMatchTheList();
    EXPECT_LE(c.dateListRows->rowViewCount(), bound);

    // A click's highlight reaches the rows in view at once.
    c.dateRowClicked(oldest);
    EXPECT_TRUE(c.dateListRows->shownRow(oldest)->isSelected());
    EXPECT_EQ(c.selectedDate, oldest);

    // Back at the top, today's row is a today's row again (tag and lamps).
    s.bar()->setValue(0);
    ASSERT_TRUE(c.dateListRows->shownRow("2026-05-10"));
    EXPECT_TRUE(c.dateListRows->shownRow("2026-05-10")->cluster());
    s.expectRowsMatchTheList();
}

TEST(DateList, ARowFarDownTheListLoadsAndDeletesItsOwnDay) {
    ShownList s;
    for (int i = 0; i < 30; ++i) {
        s.writeDay(QDate(2026, 5, 10).addDays(-i).toString(Qt::ISODate), 2);
    }
    s.show();
    ASSERT_TRUE(s.exposed);
    TestController& c = *s.c;
    ASSERT_EQ(c.dailyRecordings.size(), 30u);
    ASSERT_GT(s.bar()->maximum(), 0) << "the list must be longer than its view";
    const QString day = "2026-04-11"; // the oldest (a Saturday)
    s.bar()->setValue(s.bar()->maximum());
    DateRowView* row = c.dateListRows->shownRow(day);
    ASSERT_TRUE(row);

    // A left click loads the day of the row under the pointer.
    QWidget* root = c.rootView;
    clickAt(root, row->mapTo(root, QPoint(100, 20)));
    EXPECT_EQ(c.selectedDate, day);
    EXPECT_EQ(c.loadedFileURL, s.dayFile(day));
    row = c.dateListRows->shownRow(day);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isSelected());

    // A right click opens that day's menu; its deletion removes that day and no other.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(100, 20),
                            row->mapToGlobal(QPoint(100, 20)));
    QApplication::sendEvent(row, &event);
    QMenu* menu = openMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Delete 2026-04-11 (Sat)\u2026");
    s.dialogs.alertAnswers = {0}; // "Delete"
    const int scans = c.dayListScanCount;
    menu->actions()[0]->trigger();
    menu->close();
    ASSERT_EQ(s.dialogs.alerts.size(), 1u);
    EXPECT_EQ(s.dialogs.alerts[0].title, "Delete 2026-04-11 (Sat)?");
    EXPECT_FALSE(QFile::exists(s.dayFile(day)));
    EXPECT_TRUE(QFile::exists(s.dayFile("2026-04-12")));
    EXPECT_EQ(c.dailyRecordings.size(), 29u);
    EXPECT_EQ(c.dayListScanCount, scans); // only the deleted day was read again
    EXPECT_FALSE(c.dateListRows->shownRow(day));
    s.expectRowsMatchTheList();
}
