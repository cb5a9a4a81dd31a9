#include "shell/MenuBar.h"

#include "shell/ShellSettings.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace {

// Commands that change a text, which a read-only text (the help page) never takes.
bool changesText(const char* slot) {
    const QByteArray name(slot);
    return name == "undo" || name == "redo" || name == "cut" || name == "paste";
}

// The focused widget when it has the slot (a text field's undo, copy, ...) and takes that
// command, else null.
QWidget* focusHandling(const char* slot) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) {
        return nullptr;
    }
    if (changesText(slot) && focus->property("readOnly").toBool()) {
        return nullptr;
    }
    const QByteArray signature = QByteArray(slot) + "()";
    return focus->metaObject()->indexOfSlot(signature.constData()) >= 0 ? focus : nullptr;
}

QAction* addItem(QMenu* menu, const QString& title, const QKeySequence& key,
                 std::function<void()> action, bool checkable = false) {
    QAction* item = menu->addAction(title);
    if (checkable) {
        // The check mark shows a state kept elsewhere: undo the flip a click makes, before
        // the action runs and sets the mark itself.
        item->setCheckable(true);
        QObject::connect(item, &QAction::triggered, item,
                         [item] { item->setChecked(!item->isChecked()); });
    }
    if (!key.isEmpty()) {
        item->setShortcut(key);
        // Menu keys work from every window of the application, as menu bar keys do.
        item->setShortcutContext(Qt::ApplicationShortcut);
    }
    QObject::connect(item, &QAction::triggered, item, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
    return item;
}

} // namespace

AppMenuBar::AppMenuBar(QMenuBar* bar, MenuCommands commands, QObject* parent)
    : QObject(parent), commands_(std::move(commands)) {
    // Linux has no application menu of its own; it carries the application's name.
    QMenu* appMenu = bar->addMenu("Wavestow");
    addItem(appMenu, "About Wavestow", {}, [this] {
        if (commands_.showAbout) {
            commands_.showAbout();
        }
    });
    appMenu->addSeparator();
    addItem(appMenu, "Quit Wavestow", QKeySequence(Qt::CTRL | Qt::Key_Q), [this] {
        if (commands_.quit) {
            commands_.quit();
        }
    });

    // Edit commands go to the focused widget and are enabled while it handles them.
    editMenu_ = bar->addMenu("Edit");
    auto editItem = [this](const QString& title, const QKeySequence& key, const char* slot) {
        QAction* item = addItem(editMenu_, title, key, [slot] {
            if (QWidget* target = focusHandling(slot)) {
                QMetaObject::invokeMethod(target, slot);
            }
        });
        editItems_.push_back({item, slot});
    };
    editItem("Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), "undo");
    editItem("Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "redo");
    editMenu_->addSeparator();
    editItem("Cut", QKeySequence(Qt::CTRL | Qt::Key_X), "cut");
    editItem("Copy", QKeySequence(Qt::CTRL | Qt::Key_C), "copy");
    editItem("Paste", QKeySequence(Qt::CTRL | Qt::Key_V), "paste");
    editItem("Select All", QKeySequence(Qt::CTRL | Qt::Key_A), "selectAll");
    connect(qApp, &QApplication::focusChanged, this, [this] { refreshEditItems(); });
    connect(editMenu_, &QMenu::aboutToShow, this, [this] { refreshEditItems(); });
    refreshEditItems();

    recordingMenu_ = bar->addMenu("Recording");
    addItem(recordingMenu_, "Start / Stop Recording", QKeySequence(Qt::CTRL | Qt::Key_R), [this] {
        if (commands_.toggleRecording) {
            commands_.toggleRecording();
        }
    });
    addItem(recordingMenu_, "Open Last Recording", {}, [this] {
        if (commands_.openLastRecording) {
            commands_.openLastRecording();
        }
    });
    recordingMenu_->addSeparator();
    QMenu* source = recordingMenu_->addMenu("Source");
    sourceLineInputItem_ = addItem(
        source, "Line Input (default audio device)", {},
        [this] {
            if (commands_.setSourceLineInput) {
                commands_.setSourceLineInput();
            }
        },
        true);
    sourceBrightdeckTCPItem_ = addItem(
        source, "Brightdeck TCP (port 9171)", {},
        [this] {
            if (commands_.setSourceBrightdeckTCP) {
                commands_.setSourceBrightdeckTCP();
            }
        },
        true);
    recordingMenu_->addSeparator();
    autoResumeMenuItem_ = addItem(
        recordingMenu_, "Auto-resume Recording on Launch", {}, [this] { menuToggleAutoResume(); },
        true);
    autoResumeMenuItem_->setChecked(autoResumeOnLaunch());
}

void AppMenuBar::refreshSourceModeMenuChecks(WSRecorderSourceMode mode) {
    sourceLineInputItem_->setChecked(mode == WSRecorderSourceMode::lineInput);
    sourceBrightdeckTCPItem_->setChecked(mode == WSRecorderSourceMode::brightdeckTCP);
}

void AppMenuBar::menuToggleAutoResume() {
    const bool on = toggleAutoResumeOnLaunch();
    autoResumeMenuItem_->setChecked(on);
    if (commands_.showStatus) {
        commands_.showStatus(on ? "Auto-resume on launch: ON" : "Auto-resume on launch: OFF");
    }
}

void AppMenuBar::refreshEditItems() {
    for (const EditItem& item : editItems_) {
        item.action->setEnabled(focusHandling(item.slot) != nullptr);
    }
}
