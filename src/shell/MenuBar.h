#pragma once

// The application's menu bar: the application and Edit menus and the Recording menu with
// its Source submenu and the auto-resume switch.

#include "capture/WSRecorderSourceMode.h"

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QMenuBar;

// What the menus ask of the application; an unset entry makes its item do nothing.
struct MenuCommands {
    std::function<void()> showAbout;
    std::function<void()> quit;
    std::function<void()> toggleRecording;
    std::function<void()> openLastRecording;
    std::function<void()> setSourceLineInput;
    std::function<void()> setSourceBrightdeckTCP;
    // Writes the status line; unset while there is no main window.
    std::function<void(const QString&)> showStatus;
};

class AppMenuBar : public QObject {
    Q_OBJECT
public:
    // Fills bar (built once, never rebuilt). The auto-resume item's check mark shows the
    // saved switch as it is now; the Source check marks stay off until refreshed.
    AppMenuBar(QMenuBar* bar, MenuCommands commands, QObject* parent = nullptr);

    QAction* sourceLineInputItem() const { return sourceLineInputItem_; }
    QAction* sourceBrightdeckTCPItem() const { return sourceBrightdeckTCPItem_; }
    QAction* autoResumeMenuItem() const { return autoResumeMenuItem_; }
    QMenu* recordingMenu() const { return recordingMenu_; }
    QMenu* editMenu() const { return editMenu_; }

    // Ticks exactly the Source item of the mode.
    void refreshSourceModeMenuChecks(WSRecorderSourceMode mode);
    // Flips the saved auto-resume switch, its check mark and reports it on the status line.
    // Recording is not started or stopped: the switch acts at the next launch.
    void menuToggleAutoResume();

private:
    void refreshEditItems();

    MenuCommands commands_;
    QMenu* editMenu_ = nullptr;
    QMenu* recordingMenu_ = nullptr;
    QAction* sourceLineInputItem_ = nullptr;
    QAction* sourceBrightdeckTCPItem_ = nullptr;
    QAction* autoResumeMenuItem_ = nullptr;
    struct EditItem {
        QAction* action;
        const char* slot;
    };
    std::vector<EditItem> editItems_;
};
