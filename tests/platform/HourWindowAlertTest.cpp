// The alert with two hour pickers as the application shows it: the pickers offer the 24
// hours, start on the hours asked for, and the answer carries the button and both hours.
#include "platform/Dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Three buttons with Cancel last, and pickers asked to start on hours 0 and 23, which the first
// test checks as their initial indexes.
HourWindowAlertRequest request() {
    HourWindowAlertRequest r;
    r.alert.title = QStringLiteral("Pick");
    r.alert.informativeText = QStringLiteral("Choose a window.");
    r.alert.buttons = {QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Cancel")};
    r.startCaption = QStringLiteral("Starting with:");
    r.endCaption = QStringLiteral("Ending with:");
    r.startHour = 0;
    r.endHour = 23;
    return r;
}

// Runs the alert and, once it is up, lets act work on it.
HourWindowAnswer runWith(const std::function<void(QWidget*)>& act) {
    // runHourWindowAlert blocks in the dialog's own event loop, so this zero-delay timer fires
    // once the alert is running; if no modal widget is active, act is skipped.
    QTimer::singleShot(0, [act] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            act(dialog);
        }
    });
    WidgetDialogs dialogs;
    return dialogs.runHourWindowAlert(request());
}

// Finds a push button by its caption, or nullptr when none matches.
QPushButton* button(QWidget* dialog, const QString& title) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == title) {
            return b;
        }
    }
    return nullptr;
}

} // namespace

TEST(HourWindowAlert, AnswersTheButtonAndBothHours) {
    std::vector<QStringList> items;
    std::vector<int> shownAtFirst;
    const HourWindowAnswer answer = runWith([&](QWidget* dialog) {
        const auto pickers = dialog->findChildren<QComboBox*>();
        for (QComboBox* picker : pickers) {
            QStringList texts;
            for (int i = 0; i < picker->count(); ++i) {
                texts << picker->itemText(i);
            }
            items.push_back(texts);
            shownAtFirst.push_back(picker->currentIndex());
        }
        // An end hour earlier than the start (10 to 6) is set and must come back unchanged;
        // clicking Second answers button index 1.
        if (pickers.size() == 2) {
            pickers[0]->setCurrentIndex(10);
            pickers[1]->setCurrentIndex(6);
        }
        button(dialog, "Second")->click();
    });
    // Each picker lists 24 hours from 00:00 to 23:00, and both lists are identical.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].size(), 24);
    EXPECT_EQ(items[0].front(), "00:00");
    EXPECT_EQ(items[0].back(), "23:00");
    EXPECT_EQ(items[1], items[0]);
    EXPECT_EQ(shownAtFirst, (std::vector<int>{0, 23}));
    EXPECT_EQ(answer.button, 1);
    EXPECT_EQ(answer.startHour, 10);
    EXPECT_EQ(answer.endHour, 6);
}

TEST(HourWindowAlert, ClosedWithoutAButtonAnswersTheLastOne) {
    // Closing without a button counts as the last button, index 2, and the hours stay as
    // requested, 0 and 23.
    const HourWindowAnswer answer = runWith([](QWidget* dialog) { dialog->close(); });
    EXPECT_EQ(answer.button, 2);
    EXPECT_EQ(answer.startHour, 0);
    EXPECT_EQ(answer.endHour, 23);
}
