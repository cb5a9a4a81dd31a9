/*
 * Keeps, for one lane, a list of painted markers built from the controller's shared marker list.
 * refresh picks the markers that belong to this lane and stores each one's frame (at the lane's
 * exact placed size), shape and colour. Painting walks that list in order, skipping markers
 * outside the dirty area and drawing small shapes through an image cache. Hit tests walk the list
 * backwards, so the last-painted marker wins. Clicks and hints look the marker up again by its
 * stored index, so an index past the current list yields nothing.
 */
#include "timeline/LaneView.h"

#include "archive/Constants.h"
#include "archive/Theme.h"
#include "shell/WavestowViewController.h"
#include "timeline/LaneKeys.h"
#include "timeline/TimelineLayout.h"

#include <QHash>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

LaneView::LaneView(const QString& name, WavestowViewController* controller, QWidget* parent)
    : QWidget(parent), laneName(name), controller_(controller) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The unrounded width and height are kept because pixelRect rounds; marker frames and the
// click-to-second mapping use the exact values.
void LaneView::place(const QRectF& frame) {
    exactWidth_ = frame.width();
    exactHeight_ = frame.height();
    setGeometry(pixelRect(frame));
}

double LaneView::scaleWidth() const {
    return exactWidth_ >= 0 ? exactWidth_ : width();
}

void LaneView::refresh() {
    std::vector<size_t> indices;
    if (controller_) {
        const std::vector<Marker>& markers = controller_->allMarkers;
        // This overload runs laneFor over every marker for each lane; the lanes view avoids that
        // by sorting the markers once and calling the index overload.
        for (size_t i = 0; i < markers.size(); ++i) {
            if (laneFor(markers[i].type) == laneName) {
                indices.push_back(i);
            }
        }
    }
    refresh(indices);
}

void LaneView::refresh(const std::vector<size_t>& markerIndices) {
    markers_.clear();
    if (controller_) {
        const std::vector<Marker>& markers = controller_->allMarkers;
        const double w = scaleWidth();
        const double h = exactHeight_ >= 0 ? exactHeight_ : height();
        markers_.reserve(markerIndices.size());
        for (size_t i : markerIndices) {
            // Out-of-range indices are skipped rather than read.
            if (i >= markers.size()) {
                continue;
            }
            const Marker& marker = markers[i];
            const QRectF frame = markerFrame(marker, w, h);
            if (!std::isfinite(frame.left()) || !std::isfinite(frame.right())) {
                continue; // a second or a length no lane can show
            }
            markers_.push_back({frame, i, markerShape(marker), markerColor(marker.type)});
        }
    }
    update();
}

const Marker* LaneView::markerOf(const PaintedMarker& painted) const {
    if (!controller_ || painted.index >= controller_->allMarkers.size()) {
        return nullptr;
    }
    return &controller_->allMarkers[painted.index];
}

int LaneView::markerIndexAt(const QPointF& point) const {
    // Walks backwards because later entries are painted on top of earlier ones.
    for (int i = int(markers_.size()) - 1; i >= 0; --i) {
        if (markers_[size_t(i)].frame.contains(point)) {
            return i;
        }
    }
    return -1;
}

std::optional<PointHintProvider::Item> LaneView::hintItemAt(const QPoint& point) const {
    const int index = markerIndexAt(point);
    const Marker* marker = index >= 0 ? markerOf(markers_[size_t(index)]) : nullptr;
    if (!marker) {
        return std::nullopt;
    }
    return Item{markerReadout(*marker), index};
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
    // The pen is cleared, so shapes are only filled and no outline widens them beyond frame.
    painter.setPen(Qt::NoPen);
    switch (shape) {
    case MarkerShape::startArrow:
        // startArrow points right: a triangle from the left corners to the middle of the right
        // edge. endArrow is its mirror image.
        triangle({x, y}, {x + w, y + h / 2}, {x, y + h}, color);
        return;
    case MarkerShape::endArrow:
        triangle({x + w, y}, {x, y + h / 2}, {x + w, y + h}, color);
        return;
    case MarkerShape::hourTick:
        painter.fillRect(frame, color);
        return;
    // A span has a half-transparent rounded body under a kMarkerPinheadH-high head at its left;
    // the head is at most 8 wide, so a long span keeps a small head.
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
    // A pin is a solid body under a head as wide as the pin itself.
    case MarkerShape::pin:
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(x, y + kMarkerPinheadH, w, h - kMarkerPinheadH), 2, 2);
        triangle({x + w / 2, y}, {x + w, y + kMarkerPinheadH}, {x, y + kMarkerPinheadH}, color);
        return;
    }
}

namespace {

// Quarter points: the grid small marker images are drawn on.
int quarters(double value) {
    // For example, 2.3 gives 9 quarters and 0.13 gives 1 (0.52 rounds up).
    return int(std::lround(value * 4));
}

} // namespace

void paintMarkerCached(QPainter& painter, MarkerShape shape, const QColor& color,
                       const QRectF& frame) {
    constexpr double kLargest = 64; // larger shapes are few on screen: drawn directly
    // Hour ticks are plain fills, and frames that are large, non-finite or very far out are drawn
    // directly rather than split into whole and quarter parts.
    if (shape == MarkerShape::hourTick || frame.width() > kLargest || frame.height() > kLargest ||
        !std::isfinite(frame.x()) || !std::isfinite(frame.y()) || std::abs(frame.x()) > 1.0e8) {
        paintMarker(painter, shape, color, frame);
        return;
    }
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Example: x 10.6 snaps down to 10.5, so wholeX is 10 and offsetX is 2; the image is drawn at
    // 10 with the shape half a point inside it.
    const double left = std::floor(frame.x() * 4) / 4; // the grid point at or before the frame
    const double top = std::floor(frame.y() * 4) / 4;
    const double wholeX = std::floor(left);
    const double wholeY = std::floor(top);
    const int offsetX = quarters(left - wholeX); // 0..3
    const int offsetY = quarters(top - wholeY);
    const int widthQ = quarters(frame.width());
    const int heightQ = quarters(frame.height());
    const int dprQ = std::clamp(quarters(dpr), 1, 15);
    // Width and height get 9 bits each, enough for 256 quarters since both are at most 64. dprQ is
    // clamped to fit its 4 bits, and the full 32-bit colour sits above them.
    const quint64 key = quint64(shape) | quint64(offsetX) << 3 | quint64(offsetY) << 5 |
                        quint64(widthQ) << 7 | quint64(heightQ) << 16 | quint64(dprQ) << 25 |
                        quint64(color.rgba()) << 29;
    static QHash<quint64, QImage> sprites; // GUI thread only
    auto sprite = sprites.constFind(key);
    if (sprite == sprites.constEnd()) {
        // Past 4096 images the cache is dropped as a whole rather than evicted one image at a
        // time, which bounds its memory.
        if (sprites.size() > 4096) {
            sprites.clear();
        }
        const QRectF local(offsetX / 4.0, offsetY / 4.0, widthQ / 4.0, heightQ / 4.0);
        // The image reaches one point past the shape's far edges, in device pixels, so antialiased
        // edges are not cut off.
        QImage image(int(std::ceil((local.right() + 1) * dpr)),
                     int(std::ceil((local.bottom() + 1) * dpr)),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter imagePainter(&image);
        imagePainter.setRenderHint(QPainter::Antialiasing);
        paintMarker(imagePainter, shape, color, local);
        imagePainter.end();
        sprite = sprites.insert(key, image);
    }
    painter.drawImage(QPointF(wholeX, wholeY), *sprite);
}

void LaneView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect dirty = event->rect();
    // The lane is opaque (WA_OpaquePaintEvent), so the whole dirty rect must be painted; the tint
    // does that before any marker is drawn.
    painter.fillRect(dirty, laneTint(laneName));
    painter.fillRect(QRect(0, height() - 1, width(), 1), kColorLaneSep);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only what the dirty area shows: a zoomed lane is far wider than the screen.
    const double visibleLeft = dirty.left() - 1;
    const double visibleRight = dirty.right() + 2;
    for (const PaintedMarker& marker : markers_) {
        if (marker.frame.right() < visibleLeft || marker.frame.left() > visibleRight) {
            continue;
        }
        // A span reaching far beyond the dirty area is painted only a little beyond it.
        QRectF frame = marker.frame;
        // With a 100-wide dirty rect the visible range is 102 wide, so any span wider than 268 is
        // cut to reach 16 points past each side; it is then too large for the cache and is drawn
        // directly.
        if (frame.width() > 2 * (visibleRight - visibleLeft) + 64) {
            frame.setLeft(std::max(frame.left(), visibleLeft - 16));
            frame.setRight(std::min(frame.right(), visibleRight + 16));
        }
        paintMarkerCached(painter, marker.shape, marker.color, frame);
    }
}

void LaneView::mousePressEvent(QMouseEvent* event) {
    // Other buttons are ignored, so they pass on to the parent.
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
    // A click on a marker seeks to the marker's own second, not to the second under the pointer.
    if (const Marker* marker = index >= 0 ? markerOf(markers_[size_t(index)]) : nullptr) {
        controller_->jumpTo(marker->timeSec);
        return;
    }
    controller_->jumpTo(secondAtX(point.x(), scaleWidth()));
}
