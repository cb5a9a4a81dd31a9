// The Audio Logging tab in a shown offscreen window as a user meets it: the window at its
// smallest and default sizes, tab switches through the tab bar, the wheel with Shift held.
#include "archive/Theme.h"
#include "platform/TextFit.h"
#include "shell/KeyResponderView.h"
#include "shell/TabBarView.h"
#include "support/QtPrinters.h"
#include "support/TestController.h"
#include "timeline/LaneView.h"
#include "timeline/LanesInnerView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace {

// The controller's window shown offscreen at a size, its tab laid out.
struct ShownWindow : ControllerStation {
    TestController& c;
    bool exposed = false;

    explicit ShownWindow(QSize size = QSize(1480, 920)) : c(make()) {
        c.rootView->resize(size);
        c.rootView->show();
        exposed = QTest::qWaitForWindowExposed(c.rootView);
        c.renderTimeline();
    }
    ~ShownWindow() { c.rootView->hide(); }

    // A click on a tab of the tab bar, as the window delivers it.
    void clickTab(const QString& id) const {
        for (const TabFrame& frame : c.tabBar->tabFrames()) {
            if (frame.id == id) {
                const QPointF centre = frame.rect.center();
                QTest::mouseClick(c.tabBar, Qt::LeftButton, Qt::NoModifier,
                                  QPoint(int(centre.x()), c.tabBar->height() - int(centre.y())));
            }
        }
    }
};

// A wheel turn over the lanes view at a point of its own (a turn over a lane or a marker
// reaches it too: they leave the wheel to it).
void wheelAt(QWidget* lanes, QPointF at, QPoint angle, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(at, lanes->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(lanes, &event);
}

// Every shown item of the filter bar (check boxes, swatches, the mode button, the counter).
std::vector<QWidget*> filterBarItems(QWidget* bar) {
    std::vector<QWidget*> items;
    for (QWidget* child : bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isVisible()) {
            items.push_back(child);
        }
    }
    return items;
}

} // namespace

TEST(ExportSelectionsButton, KeepsItsCountAfterATabSwitch) {
    ShownWindow w;
    ASSERT_TRUE(w.exposed);
    QPushButton* gold = w.c.exportSelectionsButton;
    w.c.pushUndoSnapshot();
    w.c.selections = {Selection{QUuid::createUuid(), 600, 900},
                      Selection{QUuid::createUuid(), 1200, 1500}};
    w.c.refreshSelectionUI();
    w.c.layOutLogsTab();
    ASSERT_TRUE(gold->isVisible());
    EXPECT_EQ(fullText(gold), "Export 2 selections to file");
    EXPECT_EQ(gold->text(), "Export 2 selections to file");

    w.clickTab(kTabAirchecks);
    ASSERT_EQ(w.c.activeTab, kTabAirchecks);
    EXPECT_FALSE(gold->isVisible());
    w.clickTab(kTabLogs);
    ASSERT_EQ(w.c.activeTab, kTabLogs);
    ASSERT_TRUE(gold->isVisible());
    EXPECT_EQ(gold->text(), "Export 2 selections to file");

    // One selection: the title follows again, across another switch.
    w.c.selections.pop_back();
    w.c.refreshSelectionUI();
    w.clickTab(kTabAirchecks);
    w.clickTab(kTabLogs);
    EXPECT_EQ(gold->text(), "Export selection to file");
}

TEST(LanesWheel, ShiftWheelPansSidewaysAndNeverZooms) {
    ShownWindow w;
    ASSERT_TRUE(w.exposed);
    w.c.zoomMult = 24;
    w.c.renderTimeline();
    QScrollBar* bar = w.c.lanesScrollView->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum() / 2);
    const int start = bar->value();
    const int layouts = w.c.lanesInnerView->relayoutCount();
    QWidget* viewport = w.c.lanesScrollView->viewport();
    LanesInnerView* lanes = w.c.lanesInnerView;
    const QPointF overLane(bar->value() + 200,
                           lanes->laneViews.at("break")->geometry().center().y());
    wheelAt(lanes, overLane, QPoint(0, -120), Qt::ShiftModifier); // a notch down: later
    EXPECT_EQ(w.c.zoomMult, 24);
    EXPECT_EQ(w.c.lanesInnerView->relayoutCount(), layouts);
    EXPECT_GT(bar->value(), start);
    EXPECT_LT(bar->value() - start, viewport->width()); // a scroll step, not a page

    wheelAt(lanes, overLane, QPoint(0, 120), Qt::ShiftModifier); // and back up: earlier
    EXPECT_EQ(bar->value(), start);
    EXPECT_EQ(w.c.zoomMult, 24);

    // Without Shift the same notch still zooms.
    wheelAt(lanes, overLane, QPoint(0, 120), Qt::NoModifier);
    EXPECT_GT(w.c.zoomMult, 24);
}

TEST(FilterBar, NothingOverlapsAtAnyWindowSize) {
    for (const QSize size : {QSize(1100, 600), QSize(1100, 700), QSize(1240, 800),
                             QSize(1480, 920), QSize(1920, 1080)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        ShownWindow w(size);
        ASSERT_TRUE(w.exposed);
        QWidget* bar = w.c.filterBarView;
        for (const bool modeOn : {false, true}) {
            if (modeOn) {
                QTest::mouseClick(w.c.voicetracksOnlyButton, Qt::LeftButton);
                ASSERT_TRUE(w.c.voicetracksOnly);
            }
            const std::vector<QWidget*> items = filterBarItems(bar);
            ASSERT_GE(items.size(), 13u); // six boxes, six swatches, the button
            for (size_t i = 0; i < items.size(); ++i) {
                EXPECT_TRUE(bar->rect().contains(items[i]->geometry()))
                    << items[i]->objectName().toStdString();
                for (size_t j = i + 1; j < items.size(); ++j) {
                    EXPECT_FALSE(items[i]->geometry().intersects(items[j]->geometry()))
                        << items[i]->objectName().toStdString() << " / "
                        << items[j]->objectName().toStdString();
                }
            }
            // Each check box shows its whole title.
            for (const auto& [key, box] : w.c.filterCheckboxes) {
                EXPECT_GE(box->width(), box->sizeHint().width()) << key.toStdString();
            }
            EXPECT_EQ(fullText(w.c.voicetracksOnlyButton), "Voicetracks Only Mode");
        }
    }
}

TEST(FilterBar, WideWindowKeepsTheButtonAndCounterAtTheirPlaces) {
    ShownWindow w(QSize(1480, 920));
    ASSERT_TRUE(w.exposed);
    QTest::mouseClick(w.c.voicetracksOnlyButton, Qt::LeftButton);
    const int width = w.c.filterBarView->width();
    EXPECT_EQ(w.c.voicetracksOnlyButton->geometry(), QRect(width - 200, 46 - 37, 180, 28));
    EXPECT_EQ(w.c.vtCounterLabel->geometry(), QRect(width - 360, 46 - 32, 150, 18));
    EXPECT_TRUE(w.c.vtCounterLabel->isVisible());
    EXPECT_EQ(w.c.voicetracksOnlyButton->text(), "Voicetracks Only Mode");
}

// The colour the check mark is drawn in: the pixels of the box's indicator that its mark
// changes, the colour most of them share (the mark's edges are blended with the box).
QColor drawnCheckMarkColor(QAbstractButton* box) {
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    const bool wasChecked = box->isChecked();
    box->setChecked(false);
    const QImage unchecked = box->grab().toImage();
    box->setChecked(true);
    const QImage checked = box->grab().toImage();
    box->setChecked(wasChecked);
    std::map<QRgb, int> counts;
    const qreal ratio = checked.devicePixelRatio();
    const QRect pixels(QPoint(int(indicator.left() * ratio), int(indicator.top() * ratio)),
                       QPoint(int((indicator.right() + 1) * ratio) - 1,
                              int((indicator.bottom() + 1) * ratio) - 1));
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            if (checked.pixel(x, y) != unchecked.pixel(x, y)) {
                ++counts[checked.pixel(x, y)];
            }
        }
    }
    if (counts.empty()) {
        return {};
    }
    const auto most = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
    });
    return QColor::fromRgb(most->first);
}

TEST(FilterBar, CheckBoxesAreTintedNeutral) {
    ShownWindow w;
    ASSERT_TRUE(w.exposed);
    ASSERT_EQ(w.c.filterCheckboxes.size(), 6u);
    const QColor tint = kColorCheckboxNeutral.toRgb();
    for (const auto& [key, box] : w.c.filterCheckboxes) {
        SCOPED_TRACE(key.toStdString());
        // The mark on screen is the neutral tint, whether the box can be clicked or not (the
        // hour ticks' box is locked); the title stays the title colour.
        const QColor mark = drawnCheckMarkColor(box);
        ASSERT_TRUE(mark.isValid()) << "no check mark drawn";
        EXPECT_NEAR(mark.red(), tint.red(), 1);
        EXPECT_NEAR(mark.green(), tint.green(), 1);
        EXPECT_NEAR(mark.blue(), tint.blue(), 1);
        EXPECT_EQ(box->palette().color(QPalette::WindowText), kColorTitle);
    }
}
