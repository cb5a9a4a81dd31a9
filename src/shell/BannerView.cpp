/*
 * Draws and assembles the main window's banner. relativeRadialGradient and logoGeometry turn a
 * view's bounds into the numbers LogoView paints with, which keeps the drawing math apart from the
 * painting. buildBanner fills a strip, places the separator line, logo, title, slogan and help
 * button in it, and only then hands the strip to root and shows it.
 */
#include "shell/BannerView.h"

#include "archive/Constants.h"
#include "archive/Theme.h"
#include "platform/TextFit.h"
#include "platform/ViewGeometry.h"
#include "shell/KeyResponderView.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

RadialGradientGeometry relativeRadialGradient(const QRectF& rect, const QPointF& relativeCenter) {
    const QPointF middle = rect.center();
    const QPointF center(middle.x() + relativeCenter.x() * rect.width() / 2,
                         middle.y() + relativeCenter.y() * rect.height() / 2);
    qreal radius = 0;
    for (const QPointF& corner :
         {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()}) {
        radius = std::max(radius, std::hypot(corner.x() - center.x(), corner.y() - center.y()));
    }
    return {middle, center, radius};
}

LogoGeometry logoGeometry(const QRectF& bounds) {
    // Only the width sets the scale, so the mark keeps its proportions. An 84-wide view gives s =
    // 1.3125, so the ring starts at 13.125 with a side of 57.75 and lines are about 3.28 wide.
    const qreal s = bounds.width() / 64;
    const auto at = [&](qreal x, qreal y) {
        return QPointF(bounds.x() + x * s, bounds.y() + y * s);
    };
    const auto square = [&](qreal x, qreal y, qreal side) {
        return QRectF(at(x, y), QSizeF(side * s, side * s));
    };
    LogoGeometry g;
    g.scale = s;
    g.lineWidth = 2.5 * s;
    g.ring = square(10, 10, 44);
    g.head = QRectF(at(26, 28), QSizeF(12 * s, 22 * s));
    g.headRadius = 6 * s;
    // With y counting up, the control points at y 26 lie below both ends at y 36, so the curve
    // sags into a cradle under the head, whose lower end is at 28.
    g.yokeStart = at(22, 36);
    g.yokeControl1 = at(22, 26);
    g.yokeControl2 = at(42, 26);
    g.yokeEnd = at(42, 36);
    g.stemTop = at(32, 26);
    g.stemBottom = at(32, 18);
    g.footLeft = at(26, 18);
    g.footRight = at(38, 18);
    g.dot = square(31, 31, 3);
    return g;
}

LogoView::LogoView(QWidget* parent) : QWidget(parent) {}

void LogoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QIcon icon = QApplication::windowIcon();
    // A set icon replaces the drawn mark entirely; a null icon or an empty pixmap falls through to
    // the drawing.
    if (!icon.isNull()) {
        const QPixmap image = icon.pixmap(size());
        if (image.width() > 0) {
            painter.drawPixmap(rect(), image); // stretched into the bounds
            return;
        }
    }
    // The flip makes y count up from the bottom, which the grid numbers of logoGeometry and
    // relativeRadialGradient assume.
    painter.setTransform(bottomLeftTransform(height()));
    const QRectF b(0, 0, width(), height());

    // The disc: a radial gradient clipped to the oval inside the bounds.
    painter.save();
    QPainterPath oval;
    oval.addEllipse(b);
    painter.setClipPath(oval);
    const RadialGradientGeometry circles = relativeRadialGradient(b, QPointF(-0.4, 0.5));
    QRadialGradient gradient(circles.center, circles.radius, circles.focalPoint);
    gradient.setColorAt(0.0, theme_detail::rgb(124, 175, 199));
    gradient.setColorAt(0.55, theme_detail::rgb(79, 134, 162));
    gradient.setColorAt(1.0, theme_detail::rgb(53, 94, 118));
    painter.fillRect(b, gradient);
    // Restoring drops the oval clip before the mark is drawn.
    painter.restore();

    const LogoGeometry g = logoGeometry(b);
    const auto pen = [&](const QColor& color) {
        return QPen(color, g.lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    };
    painter.setBrush(Qt::NoBrush);
    QColor ringColor(Qt::white);
    ringColor.setAlphaF(0.55f);
    painter.setPen(pen(ringColor));
    painter.drawEllipse(g.ring);

    QPainterPath head;
    head.addRoundedRect(g.head, g.headRadius, g.headRadius);
    painter.fillPath(head, Qt::white);

    QPainterPath yoke(g.yokeStart);
    yoke.cubicTo(g.yokeControl1, g.yokeControl2, g.yokeEnd);
    QPainterPath stand(g.stemBottom);
    stand.lineTo(g.stemTop);
    stand.moveTo(g.footLeft);
    stand.lineTo(g.footRight);
    painter.setPen(pen(Qt::white));
    painter.drawPath(yoke);
    painter.drawPath(stand);

    // The dot goes last and has no outline, so it lies on the white head it overlaps: its 31..34
    // square is inside the head's 26..38 by 28..50.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kColorRec);
    painter.drawEllipse(g.dot);
}

// Built from the title word, kWavestowVersion, a spaced em dash, kMakerName and a full stop.
QString bannerTitleHint() {
    return QStringLiteral("Wavestow ") + QLatin1String(kWavestowVersion) +
           QStringLiteral(" \u2014 ") + QLatin1String(kMakerName) + QStringLiteral(".");
}

namespace {

// Without auto-fill, a plain QWidget does not paint its palette's Window colour.
QWidget* filledView(QWidget* parent, const QColor& color) {
    auto* view = new QWidget(parent);
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, color);
    view->setPalette(palette);
    return view;
}

QLabel* bannerLabel(QWidget* parent, const QString& text, int pixelSize, QFont::Weight weight,
                    const QColor& color) {
    auto* label = new QLabel(parent);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    setFittedText(label, text, font);
    return label;
}

} // namespace

// The strip starts without a parent at root's width, so every child is placed against the final
// width before the strip joins root.
Banner buildBanner(QWidget* root, std::function<void()> onHelpClicked) {
    const qreal rootWidth = root->width();
    Banner banner;
    // Made without a parent and added last, so it is complete when it appears.
    banner.view = filledView(nullptr, kColorBannerBG);
    banner.view->resize(qRound(rootWidth), int(kBannerHeight));

    QWidget* line = filledView(banner.view, kColorBannerStroke);
    placeView(line, QRectF(0, 0, rootWidth, 1), flexibleWidth);

    banner.logo = new LogoView(banner.view);
    setWsHint(banner.logo, QString::fromUtf8(kLogoHint));
    placeView(banner.logo, QRectF(28, 26, 84, 84), flexibleBottomMargin);

    banner.title =
        bannerLabel(banner.view, QStringLiteral("Wavestow"), 36, QFont::Bold, kColorTitle);
    setWsHint(banner.title, bannerTitleHint());
    placeView(banner.title, QRectF(130, 58, 400, 44), flexibleBottomMargin);

    banner.slogan = bannerLabel(banner.view, QStringLiteral("Your Station's Air Archive"), 16,
                                QFont::Medium, kColorSlogan);
    setWsHint(banner.slogan, QString::fromUtf8(kSloganHint));
    placeView(banner.slogan, QRectF(130, 32, 400, 22), flexibleBottomMargin);

    banner.helpButton = new QPushButton(banner.view);
    banner.helpButton->setFocusPolicy(Qt::NoFocus);
    QFont helpFont = banner.helpButton->font();
    helpFont.setPixelSize(13);
    helpFont.setWeight(QFont::Bold);
    // The x of rootWidth - 50 leaves 20 beside the 30-wide button; a 900-wide root puts it at x
    // 850.
    placeView(banner.helpButton, QRectF(rootWidth - 50, 94, 30, 28),
              flexibleLeftMargin | flexibleBottomMargin);
    setFittedText(banner.helpButton, QStringLiteral("?"), helpFont);
    setWsHint(banner.helpButton, QString::fromUtf8(kHelpButtonHint));
    // The button is the connection's context, so the closure is dropped along with the button. An
    // empty onHelpClicked makes a click do nothing.
    QObject::connect(banner.helpButton, &QPushButton::clicked, banner.helpButton,
                     [action = std::move(onHelpClicked)] {
                         if (action) {
                             action();
                         }
                     });

    // Parenting comes last so the strip appears already complete. A y of root's height less
    // kBannerHeight puts it along root's top edge when y counts from the bottom.
    banner.view->setParent(root);
    placeView(banner.view, QRectF(0, root->height() - kBannerHeight, rootWidth, kBannerHeight),
              flexibleWidth | flexibleBottomMargin);
    // A child added to a parent that is already visible stays hidden until shown.
    banner.view->show();
    return banner;
}
