#include "shell/KeyResponderView.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>

namespace {
const char* const kHintProperty = "wsHint";
}

std::optional<QString> wsHint(const QWidget* view) {
    const QVariant value = view->property(kHintProperty);
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

void setWsHint(QWidget* view, const std::optional<QString>& hint) {
    view->setProperty(kHintProperty, hint ? QVariant(*hint) : QVariant());
}

QWidget* findHintedView(const QPoint& point, QWidget* view) {
    if (view->isHidden() || !view->rect().contains(point)) {
        return nullptr;
    }
    const QObjectList& children = view->children(); // back to front
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* child = qobject_cast<QWidget*>(*it);
        if (!child || child->isWindow()) {
            continue;
        }
        if (QWidget* found = findHintedView(point - child->pos(), child)) {
            return found;
        }
    }
    return wsHint(view) ? view : nullptr;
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
    QWidget* hinted = findHintedView(point, this);
    if (hinted == lastHintedView_.data()) {
        return;
    }
    lastHintedView_ = hinted;
    if (hinted) {
        if (auto hint = wsHint(hinted)) {
            showHint(*hint);
            return;
        }
    }
    restoreStatus();
}

void KeyResponderView::pointerLeft() {
    lastHintedView_ = nullptr;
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
        updateHint(mapFromGlobal(mouse->globalPosition()).toPoint());
    }
    return false;
}

void KeyResponderView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubtreeIfNeeded();
}

void KeyResponderView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (isActiveWindow()) {
        updateHint(event->position().toPoint());
    }
}

void KeyResponderView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    pointerLeft();
}
