/*
 * Decides the timeline's shortcut for each key press and intercepts that press through an
 * application-wide event filter installed when the monitor is created. Each KeyPress or
 * ShortcutOverride event goes to actionFor, which rules out focused text widgets, other tabs and
 * other windows before asking shortcutFor. A ShortcutOverride is only accepted, so the same key
 * comes back as a KeyPress, and only then does perform_ run the action.
 */
#include "shell/KeyMonitor.h"

#include "shell/TabBarView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

ShortcutAction shortcutFor(int key, Qt::KeyboardModifiers modifiers) {
    using A = ShortcutAction;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (key) {
    case Qt::Key_Space:
        return A::togglePlayback;
    case Qt::Key_Left:
        // Ctrl is tested first, so Ctrl+Shift+Left is previousHour, not backTenSeconds.
        return ctrl ? A::previousHour : shift ? A::backTenSeconds : A::previousMarker;
    case Qt::Key_Right:
        return ctrl ? A::nextHour : shift ? A::forwardTenSeconds : A::nextMarker;
    case Qt::Key_BracketLeft:
    case Qt::Key_I:
        return A::markSelectionStart;
    case Qt::Key_BracketRight:
    case Qt::Key_O:
        return A::markSelectionEnd;
    case Qt::Key_Z:
        return ctrl ? A::undo : A::none;
    case Qt::Key_C:
        return ctrl ? A::none : A::clearSelections;
    case Qt::Key_E:
        return A::exportSelections;
    case Qt::Key_A:
        return ctrl ? A::none : A::exportAircheck;
    case Qt::Key_R:
        return ctrl ? A::toggleRecording : A::none;
    default:
        return A::none;
    }
}

KeyMonitor::KeyMonitor(QWidget* root, std::function<QString()> activeTab,
                       std::function<void(ShortcutAction)> perform, QObject* parent)
    : QObject(parent), root_(root), activeTab_(std::move(activeTab)), perform_(std::move(perform)) {
    // Installing on qApp lets the filter see events for every object before their receivers do.
    qApp->installEventFilter(this);
}

ShortcutAction KeyMonitor::actionFor(QObject* watched, const QKeyEvent& key) const {
    // root_ turns null once the root widget is deleted; the widget check also guards the
    // static_cast further down.
    if (!root_ || !watched->isWidgetType()) {
        return ShortcutAction::none;
    }
    // A widget that takes typed text gets every key, Space included.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->testAttribute(Qt::WA_InputMethodEnabled)) {
        return ShortcutAction::none;
    }
    // An unset activeTab_ counts as being on another tab, so no key is taken.
    if (!activeTab_ || activeTab_() != kTabLogs) {
        return ShortcutAction::none;
    }
    // Windows are compared, so a key sent to any child widget of the root's window qualifies.
    if (static_cast<QWidget*>(watched)->window() != root_->window()) {
        return ShortcutAction::none; // the settings window, a dialog
    }
    return shortcutFor(key.key(), key.modifiers());
}

bool KeyMonitor::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) {
        return false;
    }
    const ShortcutAction action = actionFor(watched, *static_cast<QKeyEvent*>(event));
    if (action == ShortcutAction::none) {
        return false;
    }
    if (type == QEvent::ShortcutOverride) {
        // Keep the key from a menu shortcut, so it arrives here as a key press.
        event->accept();
        return true;
    }
    // The key is consumed even when perform_ is unset, so it never reaches the focused widget.
    if (perform_) {
        perform_(action);
    }
    return true;
}
