// The banner: its frames at start-up and after resizes, the hints, the help button, the
// drawn logo's geometry and its gradient, and texts that fit their frames.
#include "MainViewFixture.h"

#include "archive/Constants.h"
#include "platform/TextFit.h"
#include "platform/ViewGeometry.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(Banner, FramesAtStartAndAfterResizes) {
    MainViewFixture view;
    ASSERT_TRUE(view.exposed);
    const Banner& b = view.banner;
    struct Case {
        int width, height;
    };
    for (const Case size : {Case{1480, 920}, Case{1100, 600}, Case{1900, 1200}}) {
        view.root->resize(size.width, size.height);
        const qreal w = size.width;
        EXPECT_EQ(
            b.view->geometry(),
            topLeftRect(QRectF(0, size.height - kBannerHeight, w, kBannerHeight), size.height))
            << size.width;
        EXPECT_EQ(b.logo->geometry(), topLeftRect(QRectF(28, 26, 84, 84), kBannerHeight));
        EXPECT_EQ(b.title->geometry(), topLeftRect(QRectF(130, 58, 400, 44), kBannerHeight));
        EXPECT_EQ(b.slogan->geometry(), topLeftRect(QRectF(130, 32, 400, 22), kBannerHeight));
        // Right edge 20 inside the banner's, top 10 below its top.
        EXPECT_EQ(b.helpButton->geometry(), topLeftRect(QRectF(w - 50, 94, 30, 28), kBannerHeight));
    }
    view.root->resize(1480, 920);
    EXPECT_EQ(b.view->geometry(), QRect(0, 0, 1480, 132)); // (0, 788, 1480, 132) bottom-left
    // The bottom line spans the banner at y 0.
    QWidget* line = nullptr;
    for (QWidget* child : b.view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->geometry() == topLeftRect(QRectF(0, 0, 1480, 1), kBannerHeight)) {
            line = child;
        }
    }
    EXPECT_NE(line, nullptr);
    // Tab bar's lower edge sits on the banner's: one height for both.
    EXPECT_EQ(view.tabs.logsTabView->geometry().top(), int(kBannerHeight));
}

TEST(Banner, StacksBehindTheStatusBarAndTheTabsAndCarriesItsHints) {
    MainViewFixture view;
    const QObjectList& order = view.root->children();
    EXPECT_LT(order.indexOf(view.banner.view), order.indexOf(view.statusBar));
    EXPECT_EQ(order.last(), view.tabs.tabBar);

    EXPECT_EQ(wsHint(view.banner.logo),
              QString::fromUtf8("Wavestow \u2014 your station's 24-hour air archive."));
    EXPECT_EQ(wsHint(view.banner.title), QString::fromUtf8("Wavestow 0.1.128 \u2014 Kelvarin."));
    EXPECT_EQ(wsHint(view.banner.slogan),
              QString("Wavestow records your on-air signal 24 hours a day."));
    EXPECT_EQ(wsHint(view.banner.helpButton),
              QString("Open the Wavestow help page in a window of its own."));
    EXPECT_FALSE(wsHint(view.banner.view));
    EXPECT_EQ(fullText(view.banner.title), "Wavestow");
    EXPECT_EQ(fullText(view.banner.slogan), "Your Station's Air Archive");
    EXPECT_EQ(fullText(view.banner.helpButton), "?");

    QTest::mouseClick(view.banner.helpButton, Qt::LeftButton);
    EXPECT_EQ(view.helpClicks, 1);
}

TEST(Logo, MarkGeometryFromTheGridScaledByTheWidth) {
    const LogoGeometry g = logoGeometry(QRectF(0, 0, 84, 84));
    EXPECT_DOUBLE_EQ(g.scale, 1.3125);
    EXPECT_EQ(g.ring, QRectF(13.125, 13.125, 57.75, 57.75));
    EXPECT_DOUBLE_EQ(g.lineWidth, 3.28125);
    EXPECT_EQ(g.dot, QRectF(40.6875, 40.6875, 3.9375, 3.9375));
    EXPECT_EQ(g.head, QRectF(26 * 1.3125, 28 * 1.3125, 12 * 1.3125, 22 * 1.3125));
    EXPECT_DOUBLE_EQ(g.headRadius, 6 * 1.3125);
    EXPECT_EQ(g.stemBottom, QPointF(32 * 1.3125, 18 * 1.3125));

    // Wider than high: scaled by the width, anchored at the bottom-left, undistorted.
    const LogoGeometry wide = logoGeometry(QRectF(10, 5, 128, 64));
    EXPECT_DOUBLE_EQ(wide.scale, 2.0);
    EXPECT_EQ(wide.ring, QRectF(30, 25, 88, 88));
}

TEST(Logo, RadialGradientCentreConvertedFromRelativePosition) {
    // Light centre at the middle; the end circle moved left by 0.4 of the half width and up
    // by 0.5 of the half height, reaching the farthest (lower right) corner.
    const RadialGradientGeometry g = relativeRadialGradient(QRectF(0, 0, 84, 84), {-0.4, 0.5});
    EXPECT_EQ(g.focalPoint, QPointF(42, 42));
    EXPECT_DOUBLE_EQ(g.center.x(), 42 - 0.4 * 42);
    EXPECT_DOUBLE_EQ(g.center.y(), 42 + 0.5 * 42);
    EXPECT_DOUBLE_EQ(g.radius, std::hypot(84 - 25.2, 0 - 63.0));
}

TEST(TextFit, ShrinksDownToEightyPercentThenElides) {
    QFont font;
    font.setPixelSize(20);
    const QString text = "Audio Logging";
    const qreal natural = QFontMetricsF(font).horizontalAdvance(text);

    const FittedText roomy = fitText(text, font, QSizeF(natural + 10, 40));
    EXPECT_EQ(roomy.font.pixelSize(), 20);
    EXPECT_EQ(roomy.text, text);

    const FittedText tight = fitText(text, font, QSizeF(natural * 0.9, 40));
    EXPECT_LT(tight.font.pixelSize(), 20);
    EXPECT_GE(tight.font.pixelSize(), 16);
    EXPECT_EQ(tight.text, text);
    EXPECT_LE(QFontMetricsF(tight.font).horizontalAdvance(tight.text), natural * 0.9);

    const FittedText narrow = fitText(text, font, QSizeF(natural * 0.5, 40));
    EXPECT_EQ(narrow.font.pixelSize(), 16); // 80 % and no smaller
    EXPECT_TRUE(narrow.text.endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetricsF(narrow.font).horizontalAdvance(narrow.text), natural * 0.5);

    // A frame too low for the line: smaller too.
    const FittedText low = fitText(text, font, QSizeF(1000, QFontMetricsF(font).height() - 2));
    EXPECT_LT(low.font.pixelSize(), 20);

    // Fonts sized in points step by half points.
    QFont points;
    points.setPointSizeF(10);
    const FittedText pointFit = fitText(text, points, QSizeF(1, 40));
    EXPECT_DOUBLE_EQ(pointFit.font.pointSizeF(), 8.0);
}

TEST(TextFit, WidgetsKeepTheirTextFittedAcrossResizes) {
    QWidget parent;
    auto* label = new QLabel(&parent);
    auto* button = new QPushButton(&parent);
    QFont font;
    font.setPixelSize(20);
    const QString text = "Export selections";
    parent.show(); // a hidden widget hears of its resizes only when shown
    label->resize(1000, 30);
    button->resize(1000, 30);
    setFittedText(label, text, font);
    setFittedText(button, text, font);
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(label->font().pixelSize(), 20);
    EXPECT_EQ(button->text(), text);

    label->resize(40, 30);
    button->resize(40, 30);
    EXPECT_EQ(label->font().pixelSize(), 16);
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
    EXPECT_TRUE(button->text().endsWith(QChar(0x2026)) || button->text().isEmpty());
    EXPECT_EQ(fullText(label), text);
    EXPECT_EQ(fullText(button), text);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);

    label->resize(1000, 30);
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(label->font().pixelSize(), 20);
}

TEST(TextFit, TabTitlesAndStatusBarTextsStayInsideTheirFrames) {
    MainViewFixture view;
    // The keyboard reference is 82 characters of a 15-pixel monospaced font in 600 points.
    ElidedLabel* reference = view.statusBar->keyboardReference();
    EXPECT_LE(
        QFontMetricsF(reference->displayedFont()).horizontalAdvance(reference->displayedText()),
        reference->width());
    EXPECT_GE(reference->displayedFont().pixelSize(), 12);
    StatusLine* line = view.statusLine();
    line->setText(QString(300, QChar('W')));
    EXPECT_LE(QFontMetricsF(line->displayedFont()).horizontalAdvance(line->displayedText()),
              line->width());
    QFont tabFont;
    tabFont.setPixelSize(17);
    tabFont.setWeight(QFont::Bold);
    tabFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    const FittedText tab = fitText("Audio Logging", tabFont, QSizeF(140 - 16, 38));
    EXPECT_EQ(tab.text, "Audio Logging"); // smaller, not cut
}
