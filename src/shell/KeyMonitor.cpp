#include "shell/KeyMonitor.h"

#include "shell/TabBarView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

ShortcutAction shortcutFor(int key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_Space) {
        return ShortcutAction::togglePlayback;
    }
    if (key == Qt::Key_R && (modifiers & Qt::ControlModifier)) {
        return ShortcutAction::toggleRecording;
    }
    return ShortcutAction::none;
}

KeyMonitor::KeyMonitor(QWidget* root, std::function<QString()> activeTab,
                       std::function<void(ShortcutAction)> perform, QObject* parent)
    : QObject(parent), root_(root), activeTab_(std::move(activeTab)), perform_(std::move(perform)) {
    qApp->installEventFilter(this);
}

ShortcutAction KeyMonitor::actionFor(QObject* watched, const QKeyEvent& key) const {
    if (!root_ || !watched->isWidgetType()) {
        return ShortcutAction::none;
    }
    // A widget that takes typed text gets every key, Space included.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->testAttribute(Qt::WA_InputMethodEnabled)) {
        return ShortcutAction::none;
    }
    if (!activeTab_ || activeTab_() != kTabLogs) {
        return ShortcutAction::none;
    }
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
    if (perform_) {
        perform_(action);
    }
    return true;
}
