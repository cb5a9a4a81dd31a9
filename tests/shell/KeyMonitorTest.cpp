// The timeline's keyboard shortcuts: which keys act, and when the keys are left alone.
#include "shell/KeyMonitor.h"
#include "shell/KeyResponderView.h"
#include "support/QtPrinters.h"
#include "support/TestController.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A window with a text field, five application-wide menu actions and a KeyMonitor. The monitor's
// callbacks read activeTab and append to performed, so each case sets the tab and then reads what
// was done. Members are built in declaration order, so monitor, declared last, is made after root
// and the fields its lambdas use.
struct MonitoredWindow {
    KeyResponderView root;
    QLineEdit* field;
    QString activeTab = "logs";
    // Every action the monitor reports, in order. Tests compare it with at most one entry, so an
    // action done twice fails.
    std::vector<ShortcutAction> performed;
    // Menu keys as the menu bar has them: Ctrl+R, and the Edit menu's Undo, Copy, Select All.
    std::map<QString, int> menuFired;
    KeyMonitor monitor;

    // field is parented to root, so root owns and deletes it.
    MonitoredWindow()
        : field(new QLineEdit(&root)), monitor(
                                           &root, [this] { return activeTab; },
                                           [this](ShortcutAction a) { performed.push_back(a); }) {
        root.resize(400, 300);
        field->setGeometry(10, 10, 200, 24);
        root.setFocusPolicy(Qt::StrongFocus);
        // With Qt::ApplicationShortcut these actions can fire whatever widget has focus, the text
        // field included. They compete with the monitor for the same keys, and the table says
        // which side each key reaches.
        for (const auto& [name, key] : std::vector<std::pair<QString, QKeySequence>>{
                 {"record", QKeySequence(Qt::CTRL | Qt::Key_R)},
                 {"undo", QKeySequence(Qt::CTRL | Qt::Key_Z)},
                 {"redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
                 {"copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
                 {"selectAll", QKeySequence(Qt::CTRL | Qt::Key_A)}}) {
            auto* action = new QAction(&root);
            action->setShortcut(key);
            action->setShortcutContext(Qt::ApplicationShortcut);
            root.addAction(action);
            // The init-capture copies name into the lambda, because the pair it binds to lives in
            // a temporary vector that is destroyed after the loop.
            QObject::connect(action, &QAction::triggered,
                             [this, name = name] { ++menuFired[name]; });
        }
        root.show();
        root.activateWindow();
    }
    // Tests assert this before sending keys, so clicks only go to a window that has become active.
    bool ready() { return QTest::qWaitForWindowActive(&root); }
    // setFocus does not always take effect at once, so this polls for up to 5000 ms before a key
    // is sent.
    void focus(QWidget* widget) {
        widget->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(widget->hasFocus(), 5000);
    }
};

enum class Focus { root, field };

// One row says: send key with modifiers while tab is active and focus is on the given widget. The
// monitor must then report action (or nothing), and the named menu item, if any, must fire exactly
// once.
struct KeyCase {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* tab;
    Focus focus;
    ShortcutAction action; // none: passed on
    const char* menu;      // the menu item the key reaches instead, or ""
    const char* what;
};

using A = ShortcutAction;
// Short aliases so each table row fits on a line or two.
constexpr auto ctrl = Qt::ControlModifier;
constexpr auto shift = Qt::ShiftModifier;
constexpr auto alt = Qt::AltModifier;
constexpr auto none = Qt::NoModifier;

// Rows are checked twice: through shortcutFor alone, and as real key clicks in a window. For
// example, Ctrl+Shift+Left expects previousHour, not backTenSeconds, because Ctrl is tested before
// Shift. Ctrl+C expects no action but the menu's Copy.
const KeyCase kKeyTable[] = {
    {Qt::Key_Space, none, "logs", Focus::root, A::togglePlayback, "", "Space plays"},
    {Qt::Key_Space, ctrl | shift, "logs", Focus::root, A::togglePlayback, "",
     "Space with any modifiers"},
    {Qt::Key_Left, none, "logs", Focus::root, A::previousMarker, "", "Left: previous marker"},
    {Qt::Key_Right, none, "logs", Focus::root, A::nextMarker, "", "Right: next marker"},
    {Qt::Key_Left, shift, "logs", Focus::root, A::backTenSeconds, "", "Shift+Left: 10 s back"},
    {Qt::Key_Right, shift, "logs", Focus::root, A::forwardTenSeconds, "", "Shift+Right: 10 s on"},
    {Qt::Key_Left, ctrl, "logs", Focus::root, A::previousHour, "", "Ctrl+Left: an hour back"},
    {Qt::Key_Right, ctrl, "logs", Focus::root, A::nextHour, "", "Ctrl+Right: an hour on"},
    {Qt::Key_Left, ctrl | shift, "logs", Focus::root, A::previousHour, "",
     "Ctrl+Shift+Left: Ctrl is tested first"},
    {Qt::Key_Left, alt, "logs", Focus::root, A::previousMarker, "", "Alt is not looked at"},
    {Qt::Key_BracketLeft, none, "logs", Focus::root, A::markSelectionStart, "", "[ marks a start"},
    {Qt::Key_BracketLeft, ctrl, "logs", Focus::root, A::markSelectionStart, "",
     "Ctrl+[ marks a start too"},
    {Qt::Key_BraceLeft, shift, "logs", Focus::root, A::none, "", "Shift+[ gives { and passes"},
    {Qt::Key_BracketRight, none, "logs", Focus::root, A::markSelectionEnd, "", "] marks an end"},
    {Qt::Key_I, shift, "logs", Focus::root, A::markSelectionStart, "", "Shift+I acts as I"},
    {Qt::Key_O, none, "logs", Focus::root, A::markSelectionEnd, "", "O marks an end"},
    {Qt::Key_Z, ctrl, "logs", Focus::root, A::undo, "", "Ctrl+Z undoes, not the menu's Undo"},
    {Qt::Key_Z, ctrl | shift, "logs", Focus::root, A::undo, "", "Ctrl+Shift+Z undoes too"},
    {Qt::Key_Z, none, "logs", Focus::root, A::none, "", "Z alone passes"},
    {Qt::Key_C, none, "logs", Focus::root, A::clearSelections, "", "C clears"},
    {Qt::Key_C, ctrl, "logs", Focus::root, A::none, "copy", "Ctrl+C reaches the menu's Copy"},
    {Qt::Key_E, ctrl, "logs", Focus::root, A::exportSelections, "", "Ctrl+E exports"},
    {Qt::Key_A, none, "logs", Focus::root, A::exportAircheck, "", "A exports an aircheck"},
    {Qt::Key_A, ctrl, "logs", Focus::root, A::none, "selectAll",
     "Ctrl+A reaches the menu's Select All"},
    {Qt::Key_R, ctrl, "logs", Focus::root, A::toggleRecording, "", "Ctrl+R records, no menu"},
    {Qt::Key_R, ctrl | shift, "logs", Focus::root, A::toggleRecording, "", "Ctrl+Shift+R records"},
    {Qt::Key_R, none, "logs", Focus::root, A::none, "", "R alone passes"},
    {Qt::Key_X, none, "logs", Focus::root, A::none, "", "another key passes"},
    // Guards: a text field being edited, the other tab.
    {Qt::Key_Space, none, "logs", Focus::field, A::none, "", "Space reaches a text field"},
    {Qt::Key_C, none, "logs", Focus::field, A::none, "", "C reaches a text field"},
    {Qt::Key_Z, ctrl, "logs", Focus::field, A::none, "", "Ctrl+Z in a field is the field's own"},
    {Qt::Key_Space, none, "airchecks", Focus::root, A::none, "", "no shortcut on Airchecks"},
    {Qt::Key_R, ctrl, "airchecks", Focus::root, A::none, "record",
     "Ctrl+R on Airchecks is the menu's"},
};

} // namespace

// shortcutFor is given neither the tab nor the focus. Rows that depend on those are therefore
// checked only in the window test below.
TEST(KeyMonitor, ShortcutTableWithoutAWindow) {
    for (const KeyCase& c : kKeyTable) {
        if (std::string(c.tab) == "logs" && c.focus == Focus::root) {
            EXPECT_EQ(shortcutFor(c.key, c.modifiers), c.action) << c.what;
        }
    }
}

// Before each click the tab, the focus, the field's text and both records are reset, so a case
// sees only its own key's effects.
TEST(KeyMonitor, KeyTableInTheMainWindow) {
    MonitoredWindow w;
    ASSERT_TRUE(w.ready());
    for (const KeyCase& c : kKeyTable) {
        w.activeTab = c.tab;
        // The cast gives both branches of ?: the same type, QWidget*.
        w.focus(c.focus == Focus::field ? static_cast<QWidget*>(w.field) : &w.root);
        w.field->clear();
        w.performed.clear();
        w.menuFired.clear();
        // The click goes to the window handle rather than to a widget, so both the menu shortcuts
        // and the monitor get a chance at it.
        QTest::keyClick(w.root.windowHandle(), c.key, c.modifiers);
        // A::none maps to an empty vector, and any other action to a vector of exactly one.
        const auto expected = c.action == A::none ? std::vector<A>{} : std::vector<A>{c.action};
        EXPECT_EQ(w.performed, expected) << c.what; // exactly once
        // An empty menu string means no menu item may fire. Otherwise exactly that item fires,
        // once.
        const auto expectedMenu = std::string(c.menu).empty() ? std::map<QString, int>{}
                                                              : std::map<QString, int>{{c.menu, 1}};
        EXPECT_EQ(w.menuFired, expectedMenu) << c.what;
    }
    // The space reached the field as text.
    w.focus(w.field);
    // The field was cleared at the start of the last case, and focus then sat on the root, so a
    // single space is the field's whole text.
    QTest::keyClick(w.root.windowHandle(), Qt::Key_Space);
    EXPECT_EQ(w.field->text(), " ");
}

// While a second top-level window is active, the monitor performs nothing, but the
// application-wide Ctrl+R menu action still fires once.
TEST(KeyMonitor, LeavesKeysAloneInOtherWindows) {
    MonitoredWindow w;
    ASSERT_TRUE(w.ready());
    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::keyClick(other.windowHandle(), Qt::Key_Space);
    QTest::keyClick(other.windowHandle(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(w.performed.empty());
    // operator[] inserts 0 for a missing key, so a menu that never fired reads as 0 here.
    EXPECT_EQ(w.menuFired["record"], 1); // the menu key acts instead
}

// The same keys, sent through the controller's own window, change its playhead and selections.
TEST(KeyMonitor, KeysReachTheControllersOperations) {
    ControllerStation s;
    s.writeDay("2026-05-10", 60, 0);
    TestController& c = s.make();
    c.loadStartupRecording();
    ASSERT_TRUE(c.loadedFile);
    // A menu Undo bound to Ctrl+Z is added before the monitor is installed. It checks that the
    // monitor takes that key, leaving the menu's count at 0.
    int menuUndo = 0;
    auto* undo = new QAction(c.rootView);
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    undo->setShortcutContext(Qt::ApplicationShortcut);
    c.rootView->addAction(undo);
    QObject::connect(undo, &QAction::triggered, [&] { ++menuUndo; });
    c.rootView->show();
    c.rootView->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.rootView));
    c.rootView->setFocus();
    c.installGlobalKeyMonitor();
    QWindow* window = c.rootView->windowHandle();

    // From 5000 s, Shift alone would go back 10 s to 4990. Because Ctrl wins, the playhead lands
    // on 0.0.
    c.jumpTo(5000);
    QTest::keyClick(window, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(c.playheadSec, 0.0); // the start of the hour before 01:00, not 10 s back
    // Shift+Right from 0 moves the playhead 10 s on, to 10.0.
    QTest::keyClick(window, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(c.playheadSec, 10.0);

    // [ is pressed with the playhead at 10 s and O at 3700 s; together they yield exactly one
    // selection.
    QTest::keyClick(window, Qt::Key_BracketLeft);
    c.jumpTo(3700);
    QTest::keyClick(window, Qt::Key_O);
    ASSERT_EQ(c.selections.size(), 1u);
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(c.selections.empty()); // undone once
    EXPECT_EQ(menuUndo, 0);
    // Shift+[ arrives as Key_BraceLeft, which the table maps to no action, so pendingStartSec must
    // stay empty.
    QTest::keyClick(window, Qt::Key_BraceLeft, Qt::ShiftModifier); // passed on
    EXPECT_FALSE(c.pendingStartSec);
}
