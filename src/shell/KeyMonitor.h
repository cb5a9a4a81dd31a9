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

enum class ShortcutAction {
    none,
    togglePlayback,    // play from the playhead, or stop
    previousMarker,    // to the marker before the playhead
    nextMarker,        // to the marker after it
    backTenSeconds,    // the playhead 10 s back
    forwardTenSeconds, // 10 s on
    previousHour,      // to the start of the hour before the playhead's
    nextHour,          // to the start of the next hour
    markSelectionStart,
    markSelectionEnd,
    undo,            // the last change of the selections
    clearSelections, // every selection and the pending start
    exportSelections,
    exportAircheck,
    toggleRecording, // in the current source mode
};

// The timeline's shortcut of a key press, by the key Qt reports (which follows the keyboard
// layout and Shift, so Shift+[ is "{" on a US layout and no shortcut). Ctrl stands for the
// command key and is tested before Shift; other modifiers are not looked at.
//   Space (any modifiers): play or stop.
//   Left / Right: Ctrl an hour, else Shift 10 seconds, else a marker, back or on.
//   [ or I (any): mark a selection's start; ] or O (any): its end.
//   Ctrl+Z (Shift allowed): undo; Z without Ctrl is no shortcut.
//   C without Ctrl: clear the selections; Ctrl+C is left to the Edit menu's Copy.
//   E (any): export the selections.
//   A without Ctrl: export an aircheck; Ctrl+A is left to the Edit menu's Select All.
//   Ctrl+R: start or stop recording; R without Ctrl is no shortcut.
// Every other key is no shortcut.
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
