#include "timeline/LaneView.h"

#include "archive/Constants.h"
#include "archive/Theme.h"
#include "shell/WavestowViewController.h"
#include "timeline/LaneKeys.h"
#include "timeline/TimelineLayout.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

LaneView::LaneView(const QString& name, WavestowViewController* controller, QWidget* parent)
    : QWidget(parent), laneName(name), controller_(controller) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LaneView::place(const QRectF& frame) {
    exactWidth_ = frame.width();
    exactHeight_ = frame.height();
    setGeometry(pixelRect(frame));
}

double LaneView::scaleWidth() const {
    return exactWidth_ >= 0 ? exactWidth_ : width();
}

void LaneView::refresh() {
    markers_.clear();
    if (controller_) {
        const double w = scaleWidth();
        const double h = exactHeight_ >= 0 ? exactHeight_ : height();
        for (const Marker& marker : controller_->allMarkers) {
            if (laneFor(marker.type) != laneName) {
                continue;
            }
            markers_.push_back(
                {marker, markerFrame(marker, w, h), markerShape(marker), markerColor(marker.type)});
        }
    }
    update();
}

int LaneView::markerIndexAt(const QPointF& point) const {
    for (int i = int(markers_.size()) - 1; i >= 0; --i) {
        if (markers_[size_t(i)].frame.contains(point)) {
            return i;
        }
    }
    return -1;
}

std::optional<PointHintProvider::Item> LaneView::hintItemAt(const QPoint& point) const {
    const int index = markerIndexAt(point);
    if (index < 0) {
        return std::nullopt;
    }
    return Item{markerReadout(markers_[size_t(index)].marker), index};
}

void paintMarker(QPainter& painter, MarkerShape shape, const QColor& color, const QRectF& frame) {
    const double x = frame.x();
    const double y = frame.y();
    const double w = frame.width();
    const double h = frame.height();
    const auto triangle = [&](QPointF a, QPointF b, QPointF c, const QColor& fill) {
        const QPointF points[3] = {a, b, c};
        painter.setBrush(fill);
        painter.drawPolygon(points, 3);
    };
    painter.setPen(Qt::NoPen);
    switch (shape) {
    case MarkerShape::startArrow:
        triangle({x, y}, {x + w, y + h / 2}, {x, y + h}, color);
        return;
    case MarkerShape::endArrow:
        triangle({x + w, y}, {x, y + h / 2}, {x + w, y + h}, color);
        return;
    case MarkerShape::hourTick:
        painter.fillRect(frame, color);
        return;
    case MarkerShape::span: {
        QColor body = color;
        body.setAlphaF(0.5f);
        painter.setBrush(body);
        painter.drawRoundedRect(QRectF(x, y + kMarkerPinheadH, w, h - kMarkerPinheadH), 3, 3);
        const double headW = std::min(8.0, w);
        triangle({x + headW / 2, y}, {x + headW, y + kMarkerPinheadH}, {x, y + kMarkerPinheadH},
                 color);
        return;
    }
    case MarkerShape::pin:
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(x, y + kMarkerPinheadH, w, h - kMarkerPinheadH), 2, 2);
        triangle({x + w / 2, y}, {x + w, y + kMarkerPinheadH}, {x, y + kMarkerPinheadH}, color);
        return;
    }
}

void LaneView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.fillRect(dirty, laneTint(laneName));
    painter.fillRect(QRect(0, height() - 1, width(), 1), kColorLaneSep);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only what the dirty area shows: a zoomed lane is far wider than the screen.
    const QRectF visible = QRectF(dirty).adjusted(-1, -1, 1, 1);
    for (const PaintedMarker& marker : markers_) {
        if (marker.frame.intersects(visible) ||
            (marker.frame.width() <= 0 && visible.contains(marker.frame.topLeft()))) {
            paintMarker(painter, marker.shape, marker.color, marker.frame);
        }
    }
}

void LaneView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    if (!controller_) {
        return;
    }
    const QPointF point = event->position();
    const int index = markerIndexAt(point);
    if (index >= 0) {
        controller_->jumpTo(markers_[size_t(index)].marker.timeSec);
        return;
    }
    controller_->jumpTo(secondAtX(point.x(), scaleWidth()));
}
