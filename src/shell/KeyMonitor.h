#pragma once

// The timeline's keyboard shortcuts. They are not menu keys and need no focused control:
// one application-wide filter looks at every key press before it is dispatched, acts on the
// shortcut keys of the main window's Audio Logging tab and swallows them, and passes every
// other key on unchanged.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QKeyEvent;
class QWidget;

enum class ShortcutAction { none, togglePlayback, toggleRecording };

// The shortcut of a key press: Space with any modifiers plays or pauses; Ctrl+R (Shift
// allowed, other modifiers not looked at) starts or stops recording; R without Ctrl and
// every other key is no shortcut.
ShortcutAction shortcutFor(int key, Qt::KeyboardModifiers modifiers);

class KeyMonitor : public QObject {
    Q_OBJECT
public:
    // Acts only for key presses in root's window while activeTab() is "logs" and no text
    // field has the focus; perform runs the action (a consumed key is consumed whether or
    // not there is anything to act on). Watches from its creation on, for as long as it
    // lives.
    KeyMonitor(QWidget* root, std::function<QString()> activeTab,
               std::function<void(ShortcutAction)> perform, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ShortcutAction actionFor(QObject* watched, const QKeyEvent& key) const;

    QPointer<QWidget> root_;
    std::function<QString()> activeTab_;
    std::function<void(ShortcutAction)> perform_;
};
