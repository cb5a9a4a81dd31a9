// The menu bar: its items and keys, the Source check marks after the saved mode, the
// auto-resume switch, and Edit commands going to the focused text field.
#include "shell/MenuBar.h"
#include "shell/ShellSettings.h"
#include "support/QtPrinters.h"

#include "archive/Constants.h"
#include "platform/Settings.h"
#include "support/TestHome.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Builds a MenuCommands whose handlers record, in call order, a short name for each command and
// each status text, so tests can compare the exact sequence.
struct Commands {
    std::vector<std::string> calls;
    std::vector<QString> status;
    MenuCommands make() {
        MenuCommands c;
        c.showAbout = [this] { calls.push_back("about"); };
        c.quit = [this] { calls.push_back("quit"); };
        c.toggleRecording = [this] { calls.push_back("toggle"); };
        c.openLastRecording = [this] { calls.push_back("open last"); };
        c.setSourceLineInput = [this] { calls.push_back("line input"); };
        c.setSourceBrightdeckTCP = [this] { calls.push_back("brightdeck"); };
        c.showStatus = [this](const QString& text) { status.push_back(text); };
        return c;
    }
};

// Finds a menu's action by its exact text, one level deep only. It returns nullptr when nothing
// matches, so callers can assert before use.
QAction* item(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions()) {
        if (action->text() == title) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

TEST(MenuBar, ItemsKeysAndCommands) {
    TestHome home;
    QMenuBar bar;
    Commands commands;
    AppMenuBar menus(&bar, commands.make());
    const QList<QAction*> top = bar.actions();
    // Three top-level menus: the application menu first, then Edit and Recording.
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[1]->menu()->title(), "Edit");
    EXPECT_EQ(top[2]->menu()->title(), "Recording");

    QMenu* app = top[0]->menu();
    ASSERT_NE(item(app, "Quit Wavestow"), nullptr);
    EXPECT_EQ(item(app, "Quit Wavestow")->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_EQ(item(menus.editMenu(), "Redo")->shortcut(), QKeySequence("Ctrl+Shift+Z"));
    EXPECT_EQ(item(menus.editMenu(), "Select All")->shortcut(), QKeySequence("Ctrl+A"));
    QAction* toggle = item(menus.recordingMenu(), "Start / Stop Recording");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->shortcut(), QKeySequence("Ctrl+R"));

    // Triggering in this order must give calls in the same order, with each item reaching only its
    // own handler.
    item(app, "About Wavestow")->trigger();
    toggle->trigger();
    item(menus.recordingMenu(), "Open Last Recording")->trigger();
    menus.sourceBrightdeckTCPItem()->trigger();
    item(app, "Quit Wavestow")->trigger();
    EXPECT_EQ(commands.calls,
              (std::vector<std::string>{"about", "toggle", "open last", "brightdeck", "quit"}));
    // The source items name their target in the text, with the port and the device.
    EXPECT_EQ(menus.sourceBrightdeckTCPItem()->text(), "Brightdeck TCP (port 9171)");
    EXPECT_EQ(menus.sourceLineInputItem()->text(), "Line Input (default audio device)");
}

namespace {

// A stored source-mode string, or nullopt to leave the setting unwritten, and whether Brightdeck
// should end up ticked.
struct StoredModeCase {
    std::optional<const char*> stored;
    bool ticksBrightdeck;
};
void PrintTo(const StoredModeCase& c, std::ostream* os) {
    *os << (c.stored ? *c.stored : "(absent)");
}

class SourceChecks : public ::testing::TestWithParam<StoredModeCase> {};

} // namespace

TEST_P(SourceChecks, FollowTheStoredMode) {
    const auto& c = GetParam();
    TestHome home;
    if (c.stored) {
        appSettings().setValue(kSourceModeKey, QString(*c.stored));
    }
    QMenuBar bar;
    // With an empty MenuCommands no handler runs, so the checks depend only on the refresh below.
    AppMenuBar menus(&bar, {});
    // Off until launching ends with a refresh.
    EXPECT_FALSE(menus.sourceLineInputItem()->isChecked());
    EXPECT_FALSE(menus.sourceBrightdeckTCPItem()->isChecked());
    menus.refreshSourceModeMenuChecks(savedSourceMode());
    EXPECT_EQ(menus.sourceBrightdeckTCPItem()->isChecked(), c.ticksBrightdeck);
    EXPECT_EQ(menus.sourceLineInputItem()->isChecked(), !c.ticksBrightdeck);
    // Reading never writes the default.
    EXPECT_EQ(appSettings().contains(kSourceModeKey), c.stored.has_value());
}

// Only the exact string brightdeck_tcp ticks Brightdeck. An absent key, an unknown value and a
// different letter case all fall back to line input.
INSTANTIATE_TEST_SUITE_P(Stored, SourceChecks,
                         ::testing::Values(StoredModeCase{std::nullopt, false},
                                           StoredModeCase{"line_input", false},
                                           StoredModeCase{"brightdeck_tcp", true},
                                           StoredModeCase{"foo", false},
                                           StoredModeCase{"Brightdeck_TCP", false}));

TEST(MenuBar, ChoosingASourceMovesTheMarkOnlyThroughTheRefresh) {
    TestHome home;
    QMenuBar bar;
    // Declared before the commands so that the handler, which captures it by reference, can reach
    // the menu bar later built from those commands.
    std::unique_ptr<AppMenuBar> menus;
    MenuCommands commands;
    commands.setSourceBrightdeckTCP = [&] {
        saveSourceMode(WSRecorderSourceMode::brightdeckTCP);
        menus->refreshSourceModeMenuChecks(savedSourceMode());
    };
    menus = std::make_unique<AppMenuBar>(&bar, commands);
    menus->refreshSourceModeMenuChecks(savedSourceMode());
    menus->sourceLineInputItem()->trigger(); // no handler: the mark stays where it was
    EXPECT_TRUE(menus->sourceLineInputItem()->isChecked());
    menus->sourceBrightdeckTCPItem()->trigger();
    // The handler saved the mode and refreshed, and that refresh is what moves the tick from line
    // input to Brightdeck.
    EXPECT_TRUE(menus->sourceBrightdeckTCPItem()->isChecked());
    EXPECT_FALSE(menus->sourceLineInputItem()->isChecked());
    menus->sourceBrightdeckTCPItem()->trigger(); // chosen again: stays ticked
    EXPECT_TRUE(menus->sourceBrightdeckTCPItem()->isChecked());
    // The saved value is the lower-case string the parameterised cases read back.
    EXPECT_EQ(appSettings().value(kSourceModeKey).toString(), "brightdeck_tcp");
}

TEST(MenuBar, AutoResumeToggleStoresAndShowsItsState) {
    TestHome home;
    QMenuBar bar;
    Commands commands;
    AppMenuBar menus(&bar, commands.make());
    QAction* autoResume = menus.autoResumeMenuItem();
    EXPECT_EQ(autoResume->text(), "Auto-resume Recording on Launch");
    EXPECT_FALSE(autoResume->isChecked());

    // Each trigger flips the check and the stored flag, and reports the new state through
    // showStatus.
    autoResume->trigger();
    EXPECT_TRUE(autoResume->isChecked());
    EXPECT_TRUE(autoResumeOnLaunch());
    EXPECT_EQ(appSettings().value(kAutoResumeOnLaunchKey).toBool(), true);
    autoResume->trigger();
    EXPECT_FALSE(autoResume->isChecked());
    EXPECT_FALSE(autoResumeOnLaunch());
    EXPECT_EQ(commands.status,
              (std::vector<QString>{"Auto-resume on launch: ON", "Auto-resume on launch: OFF"}));
    EXPECT_TRUE(commands.calls.empty()); // recording is neither started nor stopped

    // Without a main window the switch still flips, silently.
    QMenuBar other;
    AppMenuBar quiet(&other, {});
    quiet.autoResumeMenuItem()->trigger();
    EXPECT_TRUE(quiet.autoResumeMenuItem()->isChecked());
}

TEST(MenuBar, AutoResumeMarkShowsTheSwitchSavedWhenBuilt) {
    TestHome home;
    appSettings().setValue(kAutoResumeOnLaunchKey, true);
    QMenuBar bar;
    AppMenuBar menus(&bar, {});
    // The mark is read from the settings when the menu bar is built, with no refresh call.
    EXPECT_TRUE(menus.autoResumeMenuItem()->isChecked());
}

TEST(MenuBar, EditCommandsActOnTheFocusedTextField) {
    TestHome home;
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* other = new QWidget(&window);
    // A plain QWidget takes no focus by default. StrongFocus lets it hold focus, so the text field
    // can be left unfocused.
    other->setFocusPolicy(Qt::StrongFocus);
    QMenuBar bar(&window);
    AppMenuBar menus(&bar, {});
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    other->setFocus();
    // Focus changes arrive through events, so the check polls for up to 5 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(other->hasFocus(), 5000);
    // Select All is disabled while focus is on a widget that is not a text field.
    EXPECT_FALSE(item(menus.editMenu(), "Select All")->isEnabled());

    field->setText("on air");
    field->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 5000);
    QAction* selectAll = item(menus.editMenu(), "Select All");
    EXPECT_TRUE(selectAll->isEnabled());
    selectAll->trigger();
    EXPECT_EQ(field->selectedText(), "on air");
    // Cut on the full selection empties the field, and Undo below relies on the field's own undo
    // history to restore it.
    item(menus.editMenu(), "Cut")->trigger();
    EXPECT_EQ(field->text(), "");
    item(menus.editMenu(), "Undo")->trigger();
    EXPECT_EQ(field->text(), "on air");
}
