/*
 * Keeps hover hints as a dynamic widget property, finds the hinted view under a point by walking
 * the widget tree front to back, and drives the status-line hint from pointer events. An
 * application-wide filter passes each plain mouse move in the active window to updateHint.
 * updateHint calls findHint and calls showHint or restoreStatus only when the hit changes.
 * enterEvent and leaveEvent handle the view's border, and resizeEvent relays layout to onLayout.
 */
#include "shell/KeyResponderView.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>

namespace {
const char* const kHintProperty = "wsHint";
}

std::optional<QString> wsHint(const QWidget* view) {
    const QVariant value = view->property(kHintProperty);
    // Only a string counts. An unset property, which setWsHint stores for nullopt, or a value of
    // another type means no hint.
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

void setWsHint(QWidget* view, const std::optional<QString>& hint) {
    view->setProperty(kHintProperty, hint ? QVariant(*hint) : QVariant());
}

HintHit findHint(const QPoint& point, QWidget* view) {
    if (view->isHidden() || !view->rect().contains(point)) {
        return {};
    }
    const QObjectList& children = view->children(); // back to front
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* child = qobject_cast<QWidget*>(*it);
        // Non-widget children and child windows, such as dialogs parented here, are not part of
        // this view's area.
        if (!child || child->isWindow()) {
            continue;
        }
        // The point is moved into the child's coordinates: (50,40) with the child at (30,10)
        // becomes (20,30).
        if (HintHit found = findHint(point - child->pos(), child); found.view) {
            return found;
        }
    }
    if (const auto* provider = dynamic_cast<const PointHintProvider*>(view)) {
        if (auto item = provider->hintItemAt(point)) {
            return {view, item->hint, item->key};
        }
    }
    if (auto hint = wsHint(view)) {
        return {view, *hint, -1};
    }
    return {};
}

QWidget* findHintedView(const QPoint& point, QWidget* view) {
    return findHint(point, view).view;
}

KeyResponderView::KeyResponderView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Moves are seen before any child takes them, the way a tracking area sees them.
    qApp->installEventFilter(this);
}

KeyResponderView::~KeyResponderView() = default;

void KeyResponderView::updateHint(const QPoint& point) {
    if (!showHint || !restoreStatus) {
        return;
    }
    const HintHit hit = findHint(point, this);
    // A hit on the same view and painted item changes nothing, and neither does a miss while no
    // hint is shown. Moving from a lane's marker 3 to its marker 4 does show the new hint.
    if (hit.view ? hit.view == lastHintedView_.data() && hit.item == lastHintedItem_
                 : !hintShown_) {
        return;
    }
    lastHintedView_ = hit.view;
    lastHintedItem_ = hit.item;
    hintShown_ = hit.view != nullptr;
    if (hit.view) {
        showHint(hit.hint);
    } else {
        restoreStatus();
    }
}

void KeyResponderView::pointerLeft() {
    lastHintedView_ = nullptr;
    lastHintedItem_ = -1;
    hintShown_ = false;
    if (restoreStatus) {
        restoreStatus();
    }
}

void KeyResponderView::layoutSubtreeIfNeeded() {
    if (onLayout) {
        onLayout();
    }
}

bool KeyResponderView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseMove || !watched->isWidgetType()) {
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* widget = static_cast<QWidget*>(watched);
    // Plain moves only (a drag is not a hover), in this window while it is the active one.
    if (mouse->buttons() == Qt::NoButton && widget->window() == window() && isActiveWindow()) {
        // The global position is mapped into this view, so findHint starts from the root whichever
        // child received the move.
        updateHint(mapFromGlobal(mouse->globalPosition()).toPoint());
    }
    // Always false, so every move still reaches its receiver.
    return false;
}

void KeyResponderView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubtreeIfNeeded();
}

void KeyResponderView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (isActiveWindow()) {
        // The enter position is already in this view's coordinates.
        updateHint(event->position().toPoint());
    }
}

void KeyResponderView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    pointerLeft();
}
