// Bottom-left frames and their resizing rules on top-left widget geometry.
#include "platform/ViewGeometry.h"
#include "support/QtPrinters.h"

#include <QWidget>
#include <gtest/gtest.h>

TEST(ViewGeometry, BottomLeftFramesAndPointsConvertBothWays) {
    // A 40-high bar at the top-right of a 920-high view: 93 points from the top.
    EXPECT_EQ(topLeftRect(QRectF(1176, 787, 304, 40), 920), QRect(1176, 93, 304, 40));
    EXPECT_EQ(bottomLeftRect(QRectF(1176, 93, 304, 40), 920), QRectF(1176, 787, 304, 40));
    // A pointer position names a pixel; its centre is the point.
    EXPECT_EQ(bottomLeftPoint(QPointF(140, 39), 40), QPointF(140.5, 0.5));
    EXPECT_EQ(bottomLeftPoint(QPointF(0, 0), 40), QPointF(0.5, 39.5));
    EXPECT_EQ(bottomLeftTransform(40).map(QPointF(10, 1)), QPointF(10, 39));
}

struct ResizeCase {
    const char* name;
    AutoresizingMask mask;
    QRectF expected; // frame (10, 20, 100, 50) in 400 x 300, superview grown to 500 x 360
};

class Autoresizing : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(Autoresizing, SharesTheChangeAmongFlexibleParts) {
    const auto& c = GetParam();
    EXPECT_EQ(autoresizedFrame(QRectF(10, 20, 100, 50), QSizeF(400, 300), QSizeF(500, 360), c.mask),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, Autoresizing,
    ::testing::Values(ResizeCase{"Fixed", 0, QRectF(10, 20, 100, 50)},
                      ResizeCase{"FlexibleWidthAndTopMargin", flexibleWidth | flexibleTopMargin,
                                 QRectF(10, 20, 200, 50)},
                      ResizeCase{"StaysTopRight", flexibleLeftMargin | flexibleBottomMargin,
                                 QRectF(110, 80, 100, 50)},
                      ResizeCase{"FlexibleBoth", flexibleWidth | flexibleHeight,
                                 QRectF(10, 20, 200, 110)},
                      // Width 100 and right margin 290 share 100 points in proportion.
                      ResizeCase{"Proportional", flexibleWidth | flexibleRightMargin,
                                 QRectF(10, 20, 100 + 100.0 * 100 / 390, 50)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ViewGeometry, PlacedViewFollowsItsParentFromTheFramePlaced) {
    QWidget window;
    window.resize(800, 600);
    QWidget parent(&window);
    parent.resize(400, 300);
    QWidget child(&parent);
    placeView(&child, QRectF(10, 20, 100, 50), flexibleLeftMargin | flexibleBottomMargin);
    EXPECT_EQ(child.geometry(), QRect(10, 230, 100, 50));
    window.show();
    for (int step = 0; step < 5; ++step) { // odd sizes back and forth: no drift
        parent.resize(401 + step * 37, 299 + step * 11);
    }
    parent.resize(500, 360);
    // 100 further right, still 50 below the top edge.
    EXPECT_EQ(child.geometry(), QRect(110, 230, 100, 50));
}
