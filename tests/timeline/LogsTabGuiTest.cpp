// The Audio Logging tab on a shown offscreen window, driven by mouse events: lane filters,
// voicetracks-only mode, zoom presets, the day list's rows and lamps, the resize handle, and
// an export of selections drawn on the summary bar, checked frame by frame.
#include "archive/Constants.h"
#include "platform/Settings.h"
#include "shell/KeyResponderView.h"
#include "shell/TabBarView.h"
#include "support/AudioFixtures.h"
#include "support/TestController.h"
#include "support/Wait.h"
#include "timeline/DateListRows.h"
#include "timeline/DateRowView.h"
#include "timeline/LaneLabelsColumnView.h"
#include "timeline/LaneView.h"
#include "timeline/LanesInnerView.h"
#include "timeline/SummaryBarView.h"
#include "timeline/TabWidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A station with its controller's window shown offscreen at the main window's size.
struct ShownTab : ControllerStation {
    TestController& c;
    bool exposed = false;

    explicit ShownTab(const std::function<void(ShownTab&)>& writeDays = {})
        : c((writeDays ? writeDays(*this) : void(), make())) {
        c.rootView->show();
        exposed = QTest::qWaitForWindowExposed(c.rootView);
        c.renderDateList();
        c.renderTimeline();
    }
    ~ShownTab() { c.rootView->hide(); }

    // The rows of the day list on screen now.
    std::vector<DateRowView*> rows() const { return c.dateListRows->shownRows(); }
    DateRowView* row(const QString& date) const {
        for (DateRowView* r : rows()) {
            if (QString::fromStdString(r->recording().date) == date) {
                return r;
            }
        }
        return nullptr;
    }
    QPushButton* preset(const char* name) const {
        for (QPushButton* button : c.zoomPresetButtons) {
            if (button->objectName() == QLatin1String(name)) {
                return button;
            }
        }
        return nullptr;
    }
};

void sendMouse(QWidget* widget, QEvent::Type type, QPointF pos, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A click as the window delivers it: to the widget under the point, which may pass it on.
void clickAt(QWidget* root, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(root->window()->windowHandle(), button, Qt::NoModifier,
                      root->mapTo(root->window(), at));
}

// Finishes the deletions a click scheduled (the rows it replaced).
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

TEST(LogsTabClicks, UntickingALaneHidesItAndItsCaption) {
    ShownTab t;
    ASSERT_TRUE(t.exposed);
    QAbstractButton* breaks = t.c.filterCheckboxes.at("break");
    QTest::mouseClick(breaks, Qt::LeftButton, Qt::NoModifier, QPoint(8, breaks->height() / 2));
    EXPECT_FALSE(breaks->isChecked());
    EXPECT_EQ(t.c.visibleLanes.count("break"), 0u);
    EXPECT_TRUE(t.c.lanesInnerView->laneViews.at("break")->isHidden());
    EXPECT_TRUE(t.c.laneLabelsColumn->cells().at("break").backing->isHidden());
    EXPECT_FALSE(t.c.lanesInnerView->laneViews.at("vt")->isHidden());

    QTest::mouseClick(breaks, Qt::LeftButton, Qt::NoModifier, QPoint(8, breaks->height() / 2));
    EXPECT_FALSE(t.c.lanesInnerView->laneViews.at("break")->isHidden());
    EXPECT_FALSE(t.c.laneLabelsColumn->cells().at("break").backing->isHidden());
    // The hour lane's box cannot be unticked.
    EXPECT_FALSE(t.c.filterCheckboxes.at("hour")->isEnabled());
}

TEST(LogsTabClicks, VoicetracksOnlyCountsStartsAndSpans) {
    ShownTab t;
    ASSERT_TRUE(t.exposed);
    t.c.allMarkers = {
        {"vt_start", 10, "", 0}, {"vt_start", 20, "", 0}, {"vt_start", 30, "", 0},
        {"vt", 40, "", 5},       {"vt", 50, "", 5},       {"vt_end", 12, "", 0},
        {"vt_end", 22, "", 0},   {"vt_end", 32, "", 0},   {"break", 60, "", 9},
    };
    t.c.filterCheckboxes.at("custom")->click(); // Notes off before the mode
    QTest::mouseClick(t.c.voicetracksOnlyButton, Qt::LeftButton);
    EXPECT_TRUE(t.c.voicetracksOnly);
    EXPECT_EQ(t.c.vtCounterLabel->text(), "1 of 5 voicetracks");
    EXPECT_TRUE(t.c.vtCounterLabel->isVisible());
    EXPECT_EQ(t.c.visibleLanes, (std::set<QString>{"hour", "vt"}));
    EXPECT_TRUE(t.c.lanesInnerView->laneViews.at("break")->isHidden());
    EXPECT_FALSE(t.c.lanesInnerView->laneViews.at("vt")->isHidden());

    QTest::mouseClick(t.c.voicetracksOnlyButton, Qt::LeftButton);
    EXPECT_FALSE(t.c.voicetracksOnly);
    EXPECT_EQ(t.c.visibleLanes.size(), 6u);
    EXPECT_TRUE(t.c.filterCheckboxes.at("custom")->isChecked());
    EXPECT_FALSE(t.c.vtCounterLabel->isVisible());
}

TEST(LogsTabClicks, ZoomPresetsCentreThePlayheadWithinTheDay) {
    ShownTab t;
    ASSERT_TRUE(t.exposed);
    QScrollBar* bar = t.c.lanesScrollView->horizontalScrollBar();
    t.c.playheadSec = 23 * 3600 + 50 * 60;
    QTest::mouseClick(t.preset("24"), Qt::LeftButton);
    EXPECT_EQ(t.c.zoomMult, 24);
    const double visible = t.c.lanesScrollView->viewport()->width();
    EXPECT_EQ(t.c.lanesInnerView->width(), int(visible * 24));
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()); // the right end of the day
    EXPECT_TRUE(t.preset("24")->isChecked());
    EXPECT_FALSE(t.preset("1")->isChecked());

    t.c.playheadSec = 600;
    QTest::mouseClick(t.preset("24"), Qt::LeftButton);
    EXPECT_EQ(bar->value(), 0);
    t.c.playheadSec = 12 * 3600;
    QTest::mouseClick(t.preset("24"), Qt::LeftButton);
    EXPECT_NEAR(bar->value(), t.c.lanesInnerView->timelineWidth / 2 - visible / 2, 1);

    QTest::mouseClick(t.preset("1"), Qt::LeftButton);
    EXPECT_EQ(t.c.zoomMult, 1);
    EXPECT_EQ(bar->value(), 0);
}

TEST(LogsTabClicks, RowsAndLampsLoadTheirDayAndRightClicksDoNot) {
    ShownTab t([](ShownTab& s) {
        s.writeDay("2026-05-08", 2);
        s.writeDay("2026-05-09", 2);
        s.writeDay("2026-05-10", 2); // today
    });
    ASSERT_TRUE(t.exposed);
    ASSERT_EQ(t.rows().size(), 3u);
    QWidget* root = t.c.rootView;

    // A click on today's lamps reaches the row.
    t.c.selectedDate = "2026-05-08";
    t.c.renderDateList();
    DateRowView* today = t.row("2026-05-10");
    ASSERT_TRUE(today && today->cluster());
    const QPoint lamp = today->cluster()->mapTo(root, QPoint(3, 8));
    clickAt(root, lamp);
    settle();
    EXPECT_EQ(t.c.selectedDate, "2026-05-10");
    EXPECT_EQ(t.c.loadedFileURL, t.dayFile("2026-05-10"));

    // A row click rebuilds the list from inside the row's own handler, twice in a row.
    for (const char* date : {"2026-05-09", "2026-05-08"}) {
        DateRowView* row = t.row(date);
        ASSERT_TRUE(row) << date;
        clickAt(root, row->mapTo(root, QPoint(100, 20)));
        settle();
        EXPECT_EQ(t.c.selectedDate, date);
        EXPECT_EQ(t.c.loadedFileURL, t.dayFile(date));
        EXPECT_EQ(t.rows().size(), 3u);
        ASSERT_TRUE(t.row(date));
        EXPECT_TRUE(t.row(date)->isSelected());
    }

    // A right click never loads the day.
    DateRowView* other = t.row("2026-05-09");
    sendMouse(other, QEvent::MouseButtonPress, QPointF(100, 20), Qt::RightButton, Qt::RightButton);
    sendMouse(other, QEvent::MouseButtonRelease, QPointF(100, 20), Qt::RightButton, Qt::NoButton);
    settle();
    EXPECT_EQ(t.c.selectedDate, "2026-05-08");
    EXPECT_EQ(t.c.loadedFileURL, t.dayFile("2026-05-08"));
    for (QWidget* popup : QApplication::topLevelWidgets()) {
        if (popup->inherits("QMenu")) {
            popup->close();
        }
    }
}

TEST(LogsTabClicks, ResizeHandleFollowsTheWholeDragWithinItsLimits) {
    ShownTab t;
    ASSERT_TRUE(t.exposed);
    ActionBarResizeHandle* handle = t.c.actionBarResizeHandle;
    ASSERT_EQ(t.c.actionBarHeight, 50);
    const QPointF start(100, 4);
    const auto move = [&](double up) {
        sendMouse(handle, QEvent::MouseMove, start - QPointF(0, up), Qt::NoButton, Qt::LeftButton);
    };
    sendMouse(handle, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    struct Step {
        double up;
        double height;
    };
    for (const Step& step : {Step{30, 80}, Step{-100, 50}, Step{200, 180}}) {
        move(step.up);
        EXPECT_EQ(t.c.actionBarHeight, step.height) << step.up;
    }
    // The summary area and the handle follow the new height.
    EXPECT_EQ(t.c.lanesInnerView->summaryBar->height(), 180);
    const int layouts = t.c.lanesInnerView->relayoutCount();
    move(250); // beyond the limit: the clamped height does not change
    move(200.0);
    EXPECT_EQ(t.c.lanesInnerView->relayoutCount(), layouts);
    sendMouse(handle, QEvent::MouseButtonRelease, start - QPointF(0, 200), Qt::LeftButton,
              Qt::NoButton);
    QSettings settings = appSettings();
    EXPECT_EQ(settings.value(kActionBarHeightKey).toDouble(), 180);
    EXPECT_FALSE(actionBarHeightChanged(80.1, 80));
    EXPECT_TRUE(actionBarHeightChanged(80.11, 80));
}

TEST(LogsTabExport, SelectionsDrawnOnTheSummaryBarBecomeExactlyTheirFrames) {
    const double offset = 6 * 3600; // the day's audio begins at 06:00
    ShownTab t([&](ShownTab& s) {
        s.writeDay("2026-05-09", 600, offset);
        s.writeMarkers("2026-05-09", "06:00:00,hour,,0\n06:02:00,break,Ads,60\n");
    });
    ASSERT_TRUE(t.exposed);
    t.c.loadRecording(t.dayFile("2026-05-09"));
    ASSERT_TRUE(t.c.loadedFile);
    // One hour fills the visible lanes, so the ten minutes of audio are wide enough to draw on.
    QTest::mouseClick(t.preset("24"), Qt::LeftButton);
    t.c.lanesScrollView->horizontalScrollBar()->setValue(
        int(offset / 86400 * t.c.lanesInnerView->timelineWidth));

    SummaryBarView* bar = t.c.lanesInnerView->summaryBar;
    const double w = t.c.lanesInnerView->timelineWidth;
    const auto xAt = [&](double second) { return second / 86400 * w; };
    const auto dragAcross = [&](double from, double to) {
        sendMouse(bar, QEvent::MouseButtonPress, {xAt(from), 20}, Qt::LeftButton, Qt::LeftButton);
        sendMouse(bar, QEvent::MouseMove, {(xAt(from) + xAt(to)) / 2, 20}, Qt::NoButton,
                  Qt::LeftButton);
        sendMouse(bar, QEvent::MouseMove, {xAt(to), 20}, Qt::NoButton, Qt::LeftButton);
        sendMouse(bar, QEvent::MouseButtonRelease, {xAt(to), 20}, Qt::LeftButton, Qt::NoButton);
    };
    dragAcross(offset + 60, offset + 120);
    dragAcross(offset + 400, offset + 300); // drawn backwards
    ASSERT_EQ(t.c.selections.size(), 2u);
    EXPECT_TRUE(t.c.exportSelectionsButton->isVisible());

    const QString output = t.home.path() + "/exports/picked.mp3";
    QDir().mkpath(t.home.path() + "/exports");
    t.dialogs.alertAnswers = {0, 0}; // Browse..., then Show in Folder
    t.dialogs.saveAnswers = {output};
    QTest::mouseClick(t.c.exportSelectionsButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return t.dialogs.alerts.size() == 2; }));
    ASSERT_EQ(t.dialogs.savePanels.size(), 1u);
    EXPECT_EQ(t.dialogs.savePanels[0].proposedName, "2026-05-09_selections.mp3");
    EXPECT_EQ(t.dialogs.alerts[1].title, "Saved");
    EXPECT_EQ(t.dialogs.alerts[1].buttons.value(0), "Show in Folder");
    EXPECT_EQ(t.dialogs.revealedFiles, std::vector<QString>{output});

    // The frames the selections cover, from the day file's own frame sizes: a frame is taken
    // when it overlaps a selection moved to file time.
    const std::vector<uint8_t> source =
        fixtures::readFileBytes(t.dayFile("2026-05-09").toStdString());
    const std::vector<fixtures::FrameRef> frames = fixtures::listFrames(source);
    std::vector<size_t> expected;
    double at = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const double end = at + frames[i].durationSec;
        for (const Selection& s : t.c.selections) {
            if (at < s.highSec() - offset && end > s.lowSec() - offset) {
                expected.push_back(i);
                break;
            }
        }
        at = end;
    }
    ASSERT_FALSE(expected.empty());
    const std::vector<uint8_t> written = fixtures::readFileBytes(output.toStdString());
    const std::vector<fixtures::FrameRef> out = fixtures::listFrames(written);
    ASSERT_EQ(out.size(), expected.size());
    size_t pos = 0;
    for (size_t k = 0; k < expected.size(); ++k) {
        const fixtures::FrameRef& f = frames[expected[k]];
        ASSERT_TRUE(std::equal(source.begin() + long(f.offset),
                               source.begin() + long(f.offset) + f.size,
                               written.begin() + long(pos)))
            << k;
        pos += size_t(f.size);
    }
    EXPECT_EQ(pos, written.size());
    // First and last frames at the byte offsets their sizes give in the source.
    size_t firstOffset = frames[0].offset;
    for (size_t i = 0; i < expected.front(); ++i) {
        firstOffset += size_t(frames[i].size);
    }
    EXPECT_EQ(frames[expected.front()].offset, firstOffset);
    EXPECT_EQ(out.front().size, frames[expected.front()].size);
    EXPECT_EQ(out.back().size, frames[expected.back()].size);
}

TEST(LogsTabLayoutPass, AWindowStartedOnTheOtherTabIsRightWhenTheUserSwitches) {
    ControllerStation s;
    TestController& c = s.make();
    // The window opens on the Airchecks tab: the Audio Logging tab is laid out hidden.
    c.tabBar->setSelectedTabId("airchecks");
    c.tabBar->onSelectionChanged("airchecks");
    c.rootView->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.rootView));
    c.rootView->resize(1300, 800);
    QCoreApplication::processEvents();

    c.tabBar->setSelectedTabId("logs");
    c.tabBar->onSelectionChanged("logs");
    QCoreApplication::processEvents();
    const QSize visible = c.lanesScrollView->viewport()->size();
    EXPECT_EQ(c.lanesScrollView->width(), 1300 - 398);
    EXPECT_EQ(visible.width(), c.lanesScrollView->width());
    // The captions and the lanes share the visible height, and the lanes fill the width.
    EXPECT_EQ(c.laneLabelsColumn->height(), visible.height());
    EXPECT_EQ(c.lanesInnerView->width(), visible.width());
    EXPECT_EQ(c.lanesInnerView->summaryBar->height(), int(c.actionBarHeight));
    c.rootView->hide();
}
