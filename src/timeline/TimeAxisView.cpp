/*
 * Draws the time axis and the playhead line. Free functions choose the tick step and label size
 * from the zoom, then list tick positions and decide which ticks get labels. The axis's paintEvent
 * draws only the ticks near the dirty rectangle. place keeps the frame's fractional width as the
 * time scale, so drawing and click-to-seek use the same seconds-to-x mapping. PlayheadView resizes
 * itself around its line and repaints only when the line or its geometry changes.
 */
#include "timeline/TimeAxisView.h"

#include "archive/Constants.h"
#include "archive/Theme.h"
#include "shell/WavestowViewController.h"
#include "timeline/FormatTime.h"
#include "timeline/TimelineLayout.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

double timeAxisStep(double zoom) {
    if (zoom < 1.5) {
        return 3600;
    }
    if (zoom < 6) {
        return 1800;
    }
    if (zoom < 48) {
        return 600;
    }
    if (zoom < 288) {
        return 60;
    }
    return 10;
}

double timeAxisFontSize(double zoom) {
    // Example: zoom 8 gives 12 + 0.85 × 3 = 14.55. The growth stops at 5 once log2 of the zoom
    // passes about 5.9. Zooms below 1 count as 1.
    return 12 + std::min(5.0, 0.85 * std::log2(std::max(1.0, zoom)));
}

std::vector<AxisTick> timeAxisTicks(double step, double width, double labelWidth) {
    std::vector<AxisTick> ticks;
    // A step that is zero, negative or NaN would never advance t, so no ticks are returned.
    if (!(step > 0)) {
        return ticks;
    }
    // Starting far to the left lets the first tick's label pass the spacing test.
    double lastLabelEnd = -1000;
    for (int i = 0;; ++i) {
        const double t = i * step;
        if (t > kSecondsInDay) {
            break;
        }
        const double x = xForSecond(t, width);
        if (x > width) {
            break;
        }
        AxisTick tick{t, x, false};
        const double labelX = x + 5;
        // Example: with labelWidth 40 and ticks at x 0, 30 and 60, the first label spans 5 to 45.
        // The tick at 30 would start at 35, short of 53, so it gets no label; the tick at 60
        // starts at 65 and gets one.
        if (labelX >= lastLabelEnd + 8 && labelX + labelWidth <= width - 2) {
            tick.labelled = true;
            lastLabelEnd = labelX + labelWidth;
        }
        ticks.push_back(tick);
    }
    return ticks;
}

TimeAxisView::TimeAxisView(WavestowViewController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TimeAxisView::place(const QRectF& frame) {
    // setGeometry takes whole pixels, so the fractional width is kept for the time scale.
    exactWidth_ = frame.width();
    setGeometry(pixelRect(frame));
}

double TimeAxisView::scaleWidth() const {
    // Before the first place call, the widget's own width serves.
    return exactWidth_ >= 0 ? exactWidth_ : width();
}

void TimeAxisView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.fillRect(dirty, kColorTimeAxisBG);
    painter.fillRect(QRect(0, 0, width(), 1), QColor(0, 0, 0, 26)); // black at 0.1
    if (!controller_) {
        return;
    }
    const double zoom = controller_->zoomMult;
    const double step = timeAxisStep(zoom);
    const bool withSeconds = step < 60;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setWeight(QFont::Normal);
    const double fontSize = timeAxisFontSize(zoom);
    font.setPixelSize(int(std::lround(fontSize)));
    const QFontMetricsF metrics(font);
    // One sample label, for second 0, sets the width used for every label's spacing test.
    const double labelWidth = metrics.horizontalAdvance(formatTime(0, withSeconds));
    const double labelTop = height() - fontSize - 6;
    const double width = scaleWidth();
    const QColor tickColor = theme_detail::rgb(200, 200, 197);
    painter.setFont(font);
    painter.setPen(theme_detail::white(0.35));
    // Ticks lying left of the dirty rectangle are still drawn when their label, which starts 5
    // points right of the tick, could reach into it.
    const double left = dirty.left() - labelWidth - 6;
    const double right = dirty.right() + 2;
    for (const AxisTick& tick : timeAxisTicks(step, width, labelWidth)) {
        if (tick.x < left || tick.x > right) {
            continue; // outside what is being painted
        }
        painter.fillRect(QRectF(tick.x, 0, 1, height()), tickColor);
        if (tick.labelled) {
            painter.drawText(QPointF(tick.x + 5, labelTop + metrics.ascent()),
                             formatTime(tick.second, withSeconds));
        }
    }
}

void TimeAxisView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    if (controller_) {
        // Seeks with the same scale width the ticks are drawn with.
        controller_->jumpTo(secondAtX(event->position().x(), scaleWidth()));
    }
}

PlayheadView::PlayheadView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Only the line and the head are painted; the rest of the widget shows what lies beneath.
    setAttribute(Qt::WA_NoSystemBackground);
}

void PlayheadView::placeLine(double lineX, double height) {
    const QRect rect = playheadWidgetRect(lineX, height);
    if (lineX == lineX_ && rect == geometry()) {
        return; // every display tick asks; a still playhead repaints nothing
    }
    lineX_ = lineX;
    setGeometry(rect);
    update();
}

void PlayheadView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // lineX_ is in the parent's coordinates, so the widget's own x is subtracted.
    const double line = lineX_ - x(); // the line's left edge inside the widget
    painter.fillRect(QRectF(line, 0, 2, height()), kColorPlayhead);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kColorPlayhead);
    const double mid = line + 1;
    // The head is 12 points wide and 7 tall, centred on the 2-point line's middle.
    const QPointF head[3] = {{mid - 6, 0}, {mid + 6, 0}, {mid, 7}};
    painter.drawPolygon(head, 3);
}
