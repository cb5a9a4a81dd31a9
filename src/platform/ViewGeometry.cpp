/*
 * Converts between bottom-left frames and QWidget's top-left geometry and makes children follow
 * their parent's resizes by a mask. placeView stores a child's frame, its parent's size at that
 * moment and its mask as dynamic properties, and installs one AutoresizingFilter per parent; on
 * each parent Resize the filter recomputes every marked child with autoresizedFrame from those
 * stored values and the new size, then maps the result to top-left geometry.
 */
#include "platform/ViewGeometry.h"

#include <QEvent>
#include <QWidget>
#include <cmath>

QRect topLeftRect(const QRectF& frame, qreal parentHeight) {
    // A 50-high frame at y 100 in a 600-high parent starts at top 450. Each value is rounded on
    // its own.
    const qreal top = parentHeight - frame.y() - frame.height();
    return QRect(qRound(frame.x()), qRound(top), qRound(frame.width()), qRound(frame.height()));
}

QRectF bottomLeftRect(const QRectF& rect, qreal parentHeight) {
    return QRectF(rect.x(), parentHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

QPointF bottomLeftPoint(const QPointF& widgetPos, qreal height) {
    // Example: in a 600-high widget a position at y 599.7 names row 599 and maps to 0.5.
    return QPointF(std::floor(widgetPos.x()) + 0.5, height - (std::floor(widgetPos.y()) + 0.5));
}

QTransform bottomLeftTransform(qreal height) {
    // Maps (x, y) to (x, height - y).
    return QTransform(1, 0, 0, -1, 0, height);
}

namespace {

// One axis: leading margin, length, trailing margin, grown or shrunk by delta.
void resizeAxis(qreal& lead, qreal& length, qreal& trail, bool flexLead, bool flexLength,
                bool flexTrail, qreal delta) {
    const int count = int(flexLead) + int(flexLength) + int(flexTrail);
    if (count == 0 || delta == 0) {
        return;
    }
    const qreal sum = (flexLead ? lead : 0) + (flexLength ? length : 0) + (flexTrail ? trail : 0);
    auto share = [&](qreal value) { return sum > 0 ? delta * value / sum : delta / count; };
    const qreal dLead = flexLead ? share(lead) : 0;
    const qreal dLength = flexLength ? share(length) : 0;
    lead += dLead;
    length += dLength;
    // The trailing part takes whatever the other two did not, so the three always add up to the
    // old total plus delta; when it is not flexible that remainder is about 0. Example: margins
    // 100 and 100, width 200, both margins flexible, delta 100: lead grows by 50 and trail by the
    // remaining 50.
    trail += delta - dLead - dLength;
}

const char* const kFrameProperty = "wsBottomLeftFrame";
const char* const kFromProperty = "wsBottomLeftParentSize";
const char* const kMaskProperty = "wsAutoresizingMask";
const char* const kFilterProperty = "wsAutoresizingFilter";

class AutoresizingFilter final : public QObject {
public:
    explicit AutoresizingFilter(QWidget* parent) : QObject(parent) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            auto* parent = static_cast<QWidget*>(watched);
            for (QObject* object : parent->children()) {
                auto* child = qobject_cast<QWidget*>(object);
                // Only non-window widget children that placeView has marked are moved.
                if (child && !child->isWindow() && child->property(kFrameProperty).isValid()) {
                    apply(child, parent->size());
                }
            }
        }
        return false;
    }

    static void apply(QWidget* child, const QSizeF& parentSize) {
        const QRectF frame = child->property(kFrameProperty).toRectF();
        const QSizeF from = child->property(kFromProperty).toSizeF();
        const int mask = child->property(kMaskProperty).toInt();
        const QRectF now = autoresizedFrame(frame, from, parentSize, mask);
        child->setGeometry(topLeftRect(now, parentSize.height()));
    }
};

} // namespace

QRectF autoresizedFrame(const QRectF& frame, const QSizeF& from, const QSizeF& to,
                        AutoresizingMask mask) {
    qreal left = frame.x();
    qreal width = frame.width();
    qreal right = from.width() - frame.x() - frame.width();
    resizeAxis(left, width, right, mask & flexibleLeftMargin, mask & flexibleWidth,
               mask & flexibleRightMargin, to.width() - from.width());
    qreal bottom = frame.y();
    qreal height = frame.height();
    qreal top = from.height() - frame.y() - frame.height();
    resizeAxis(bottom, height, top, mask & flexibleBottomMargin, mask & flexibleHeight,
               mask & flexibleTopMargin, to.height() - from.height());
    return QRectF(left, bottom, width, height);
}

void placeView(QWidget* child, const QRectF& bottomLeftFrame, AutoresizingMask mask) {
    QWidget* parent = child->parentWidget();
    if (!parent) {
        // Without a parent there is no height to flip against, so the frame is used as top-left
        // geometry.
        child->setGeometry(bottomLeftFrame.toRect());
        return;
    }
    child->setProperty(kFrameProperty, bottomLeftFrame);
    child->setProperty(kFromProperty, QSizeF(parent->size()));
    child->setProperty(kMaskProperty, mask);
    // The property marks a parent that already has a filter, so repeated placeView calls install
    // only one.
    if (!parent->property(kFilterProperty).toBool()) {
        parent->setProperty(kFilterProperty, true);
        parent->installEventFilter(new AutoresizingFilter(parent));
    }
    AutoresizingFilter::apply(child, parent->size());
}
