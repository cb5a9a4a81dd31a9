// The timeline's keyboard shortcuts: which keys act, and when the keys are left alone.
#include "shell/KeyMonitor.h"
#include "shell/KeyResponderView.h"
#include "support/QtPrinters.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

TEST(KeyMonitor, ShortcutTable) {
    using A = ShortcutAction;
    EXPECT_EQ(shortcutFor(Qt::Key_Space, {}), A::togglePlayback);
    EXPECT_EQ(shortcutFor(Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier),
              A::togglePlayback);
    EXPECT_EQ(shortcutFor(Qt::Key_R, Qt::ControlModifier), A::toggleRecording);
    EXPECT_EQ(shortcutFor(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier), A::toggleRecording);
    EXPECT_EQ(shortcutFor(Qt::Key_R, Qt::ControlModifier | Qt::AltModifier), A::toggleRecording);
    EXPECT_EQ(shortcutFor(Qt::Key_R, {}), A::none);
    EXPECT_EQ(shortcutFor(Qt::Key_R, Qt::ShiftModifier), A::none);
    EXPECT_EQ(shortcutFor(Qt::Key_Q, Qt::ControlModifier), A::none);
}

namespace {

struct MonitoredWindow {
    KeyResponderView root;
    QLineEdit* field;
    QAction* menuRecord; // a menu key on Ctrl+R, as the Recording menu has
    QString activeTab = "logs";
    std::vector<ShortcutAction> performed;
    int menuRecordCount = 0;
    KeyMonitor monitor;

    MonitoredWindow()
        : field(new QLineEdit(&root)), menuRecord(new QAction(&root)),
          monitor(
              &root, [this] { return activeTab; },
              [this](ShortcutAction a) { performed.push_back(a); }) {
        root.resize(400, 300);
        field->setGeometry(10, 10, 200, 24);
        root.setFocusPolicy(Qt::StrongFocus);
        menuRecord->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
        menuRecord->setShortcutContext(Qt::ApplicationShortcut);
        root.addAction(menuRecord);
        QObject::connect(menuRecord, &QAction::triggered, [this] { ++menuRecordCount; });
        root.show();
        root.activateWindow();
    }
    bool ready() { return QTest::qWaitForWindowActive(&root); }
    void focusRoot() {
        root.setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(root.hasFocus(), 5000);
    }
};

} // namespace

TEST(KeyMonitor, ActsOnTheLogsTabAndKeepsCtrlRFromTheMenu) {
    MonitoredWindow w;
    ASSERT_TRUE(w.ready());
    w.focusRoot();
    QTest::keyClick(w.root.windowHandle(), Qt::Key_Space);
    QTest::keyClick(w.root.windowHandle(), Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(w.root.windowHandle(), Qt::Key_X);
    EXPECT_EQ(w.performed, (std::vector<ShortcutAction>{ShortcutAction::togglePlayback,
                                                        ShortcutAction::toggleRecording}));
    EXPECT_EQ(w.menuRecordCount, 0);
}

TEST(KeyMonitor, LeavesKeysAloneInTextFieldsOnOtherTabsAndInOtherWindows) {
    MonitoredWindow w;
    ASSERT_TRUE(w.ready());
    w.field->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(w.field->hasFocus(), 5000);
    QTest::keyClick(w.root.windowHandle(), Qt::Key_Space);
    EXPECT_TRUE(w.performed.empty());
    EXPECT_EQ(w.field->text(), " "); // the space reached the field

    w.focusRoot();
    w.activeTab = "airchecks";
    QTest::keyClick(w.root.windowHandle(), Qt::Key_Space);
    QTest::keyClick(w.root.windowHandle(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(w.performed.empty());
    EXPECT_EQ(w.menuRecordCount, 1); // the menu key acts instead

    w.activeTab = "logs";
    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::keyClick(other.windowHandle(), Qt::Key_Space);
    EXPECT_TRUE(w.performed.empty());
}
