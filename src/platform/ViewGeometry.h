#pragma once

// Frames given with a bottom-left origin (y measured up from the superview's bottom edge)
// and the resizing rules that go with them, mapped onto QWidget's top-left geometry. Every
// conversion between the two origins goes through here.

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

class QWidget;

// A bottom-left frame inside a superview of height parentHeight, as top-left geometry
// rounded to whole pixels.
QRect topLeftRect(const QRectF& bottomLeftFrame, qreal parentHeight);
// The inverse: top-left geometry as a bottom-left frame.
QRectF bottomLeftRect(const QRectF& topLeftRect, qreal parentHeight);
// A pointer position in a widget of the given height as a bottom-left point. A position
// names the pixel under the pointer, and the point is that pixel's centre: a click on the
// widget's last row lies 0.5 above its bottom edge, a click on column 140 at x 140.5.
QPointF bottomLeftPoint(const QPointF& widgetPos, qreal height);
// Paints paths built in bottom-left coordinates (y up) into a widget of the given height.
QTransform bottomLeftTransform(qreal height);

// Which parts of a frame follow the superview's size; the others keep their length.
enum AutoresizingFlag : int {
    flexibleLeftMargin = 1,
    flexibleWidth = 2,
    flexibleRightMargin = 4,
    flexibleBottomMargin = 8,
    flexibleHeight = 16,
    flexibleTopMargin = 32,
};
using AutoresizingMask = int;

// A bottom-left frame after its superview went from size `from` to size `to`: along each
// axis the change is shared among the flexible parts in proportion to their lengths (evenly
// when those are all 0); with no flexible part on an axis the frame keeps its place there.
QRectF autoresizedFrame(const QRectF& frame, const QSizeF& from, const QSizeF& to,
                        AutoresizingMask mask);

// Puts child at a bottom-left frame in its parent now and, by the mask, keeps it in place
// whenever the parent is resized (always worked out from this frame and the parent's
// present size, so rounding never accumulates). Call again to move the child.
void placeView(QWidget* child, const QRectF& bottomLeftFrame, AutoresizingMask mask = 0);
