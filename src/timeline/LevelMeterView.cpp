/*
 * Stores a level and paints it as a pill-shaped meter. meterFraction turns a dB level into a
 * height from 0 to 1, and meterLevelNeedsRedraw lets setLevel skip small changes. paintEvent fills
 * the three stacked zones unlit, lights each one up to that height, then strokes the outline.
 */
#include "timeline/LevelMeterView.h"

#include "archive/Theme.h"
#include "platform/ViewGeometry.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// Unlit and lit colours of the main, warning and hot zones.
constexpr QColor kIdleMain = theme_detail::rgb(76, 92, 107);
constexpr QColor kIdleWarn = theme_detail::rgb(110, 99, 89);
constexpr QColor kIdleHot = theme_detail::rgb(107, 99, 128);
constexpr QColor kLitMain = theme_detail::rgb(96, 137, 171);
constexpr QColor kLitWarn = theme_detail::rgb(168, 144, 120);
constexpr QColor kLitHot = theme_detail::rgb(152, 134, 197);

} // namespace

double meterFraction(float levelDB, float floorDB, float ceilDB) {
    // Clamping first keeps the fraction within 0..1: the silence level of -160 becomes -60 and
    // gives 0, and -30 gives (−30 + 60) / 60 = 0.5.
    const float clamped = std::max(std::min(levelDB, ceilDB), floorDB);
    return double((clamped - floorDB) / (ceilDB - floorDB));
}

bool meterLevelNeedsRedraw(float previous, float next) {
    return std::abs(next - previous) > 0.05f;
}

LevelMeterView::LevelMeterView(QWidget* parent) : QWidget(parent) {}

void LevelMeterView::setLevel(float levelDB) {
    // The comparison is with the last level given, which is stored whether or not it causes a
    // repaint.
    const float previous = level_;
    level_ = levelDB;
    if (meterLevelNeedsRedraw(previous, levelDB)) {
        update();
    }
}

void LevelMeterView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Worked out with y up from the bottom edge.
    painter.setTransform(bottomLeftTransform(height()));
    // The half-point inset puts the 1-point outline on pixel centres, and a radius of half the
    // width rounds the ends into a pill.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = width() / 2.0;
    QPainterPath outline;
    outline.addRoundedRect(r, radius, radius);

    painter.save();
    painter.setClipPath(outline);
    // The zones stack upward from the bottom edge: main takes 60 % of the height, warning 10 %,
    // and hot the 30 % left over.
    const double main = r.height() * zoneMain;
    const double warn = r.height() * zoneWarn;
    const double hot = r.height() * (1 - zoneMain - zoneWarn);
    struct Zone {
        QRectF rect;
        QColor idle;
        QColor lit;
    };
    const Zone zones[] = {
        {QRectF(r.left(), r.top(), r.width(), main), kIdleMain, kLitMain},
        {QRectF(r.left(), r.top() + main, r.width(), warn), kIdleWarn, kLitWarn},
        {QRectF(r.left(), r.top() + main + warn, r.width(), hot), kIdleHot, kLitHot},
    };
    for (const Zone& zone : zones) {
        painter.fillRect(zone.rect, zone.idle);
    }
    // Example: with r 100 high and a level of -3 dB, the fraction is 0.95, so the main and warning
    // zones light fully and the hot zone lights from 70 to 95.
    const double litTop = r.top() + r.height() * meterFraction(level_, floorDB, ceilDB);
    for (const Zone& zone : zones) {
        if (zone.rect.top() < litTop) {
            const double top = std::min(litTop, zone.rect.bottom());
            painter.fillRect(
                QRectF(zone.rect.left(), zone.rect.top(), zone.rect.width(), top - zone.rect.top()),
                zone.lit);
        }
    }
    // The clip is restored before the outline is drawn, so the stroke is not cut along the clip
    // path.
    painter.restore();
    painter.setPen(QPen(theme_detail::rgbF(0.1, 0.1, 0.1, 0.85), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}
