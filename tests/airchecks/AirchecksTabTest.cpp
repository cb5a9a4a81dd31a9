// The card editor and the Airchecks tab, driven by simulated clicks and keys.
#include "airchecks/AirchecksTab.h"
#include "airchecks/ScheduledAircheckCardView.h"
#include "archive/DayFiles.h"
#include "platform/Settings.h"
#include "platform/TextFit.h"
#include "shell/TabBarView.h"
#include "shell/KeyResponderView.h"
#include "support/QtPrinters.h"
#include "support/TestController.h"
#include "timeline/FlippedView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Starts from a new draft card, which carries its own id, and changes only the label. Tests can
// then tell cards apart by label in both the stored order and the shown order.
ScheduledAircheckCard namedCard(const QString& label) {
    ScheduledAircheckCard card = ScheduledAircheckCard::newDraft();
    card.label = label;
    return card;
}

// Decodes the list back out of the app settings. Assertions made through it check what was
// persisted, not the controller's in-memory copy.
std::vector<ScheduledAircheckCard> storedCards() {
    return decodeScheduledAirchecks(appSettings().value(kScheduledAirchecksKey).toByteArray())
        .cards;
}

std::vector<QString> labels(const std::vector<ScheduledAircheckCard>& cards) {
    std::vector<QString> out;
    for (const auto& card : cards) {
        out.push_back(card.label);
    }
    return out;
}

// Reads each label from the editor's own title field rather than from the model. A null editor
// handle shows as "<gone>", so a stale entry fails the comparison instead of being dereferenced.
std::vector<QString> editorLabels(const WavestowViewController& c) {
    std::vector<QString> out;
    for (const auto& editor : c.airchecksCardViews) {
        out.push_back(editor ? editor->titleField()->text() : QStringLiteral("<gone>"));
    }
    return out;
}

// Shows the window on the Airchecks tab, so clicks and focus behave as on screen.
void showAirchecks(WavestowViewController& c) {
    // Shows the root view, puts the Airchecks tab in front of the logs tab, and flushes pending
    // events. Geometry and visibility are then settled before the first simulated click.
    c.rootView->show();
    c.airchecksTabView->show();
    c.logsTabView->hide();
    // In Qt, focus changes take effect only in the active window. Tests that call setFocus and
    // rely on focus-out need this call.
    QApplication::setActiveWindow(c.rootView);
    QCoreApplication::processEvents();
}

} // namespace

TEST(AircheckCardEditor, ShowsTheCardAndBuildingCallsNothing) {
    ScheduledAircheckCard card = ScheduledAircheckCard::newDraft();
    ScheduledAircheckCardView fresh(card, nullptr);
    EXPECT_EQ(fresh.titleField()->text(), "New aircheck");
    EXPECT_FALSE(fresh.activeCheck()->isChecked());
    for (QCheckBox* box : fresh.dayChecks()) {
        EXPECT_FALSE(box->isChecked());
    }
    EXPECT_EQ(fresh.startHourPop()->currentText(), "00:00");
    EXPECT_EQ(fresh.endHourPop()->currentText(), "23:00");
    EXPECT_TRUE(fresh.vtRadio()->isChecked());
    EXPECT_FALSE(fresh.liveRadio()->isChecked());
    EXPECT_EQ(fresh.lastRunLabel()->text(), "Has not run yet.");
    EXPECT_EQ(fresh.removeBtn()->text(), QString::fromUtf8("\u2212"));
    // The fixed 570x300 size feeds the tab layout, where each card takes 300 plus an 18-pixel gap.
    EXPECT_EQ(fresh.size(), QSize(570, 300));
    EXPECT_EQ(wsHint(fresh.dayChecks()[6]), "Capture this aircheck on Sunday.");

    card.active = true;
    // Box index i stands for day i+1, and box 6 is Sunday, so 5 ticks box 4 and 1 ticks box 0. The
    // 9 has no box, and the repeated 5 ticks a single box.
    card.daysOfWeek = {5, 1, 9, 5};
    // Out-of-range hours are clamped for display: 40 shows as index 23 (23:00) and -3 as index 0
    // (00:00).
    card.startHour = 40;
    card.endHour = -3;
    // An unknown mode shows the voicetracked radio as checked.
    card.mode = QStringLiteral("odd");
    card.lastRunDate = QStringLiteral("2026-05-09");
    int calls = 0;
    ScheduledAircheckCardView view(card, nullptr);
    view.onChange = [&](const ScheduledAircheckCard&) { ++calls; };
    view.onAddBelow = [&] { ++calls; };
    view.onRemove = [&] { ++calls; };
    // Programmatic updates through updateFrom must not fire onChange, onAddBelow or onRemove.
    // Otherwise, refreshing an editor would report edits the user never made.
    view.updateFrom(card); // setting every control again sends nothing
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(view.activeCheck()->isChecked());
    EXPECT_TRUE(view.dayChecks()[0]->isChecked());
    EXPECT_TRUE(view.dayChecks()[4]->isChecked());
    EXPECT_FALSE(view.dayChecks()[1]->isChecked());
    EXPECT_EQ(view.startHourPop()->currentIndex(), 23);
    EXPECT_EQ(view.endHourPop()->currentIndex(), 0);
    EXPECT_TRUE(view.vtRadio()->isChecked());
    EXPECT_EQ(view.lastRunLabel()->text(), "Last exported: 2026-05-09");
    EXPECT_EQ(view.card.mode, "odd"); // kept until a radio button is clicked
}

TEST(AircheckCardEditor, EachEditReportsTheWholeCard) {
    ScheduledAircheckCard card = ScheduledAircheckCard::newDraft();
    card.daysOfWeek = {5, 1, 9, 5};
    ScheduledAircheckCardView view(card, nullptr);
    std::vector<ScheduledAircheckCard> reports;
    int added = 0;
    int removed = 0;
    view.onChange = [&](const ScheduledAircheckCard& changed) { reports.push_back(changed); };
    view.onAddBelow = [&] { ++added; };
    view.onRemove = [&] { ++removed; };

    // The report keeps the values it cannot show, the duplicate 5 and the out-of-range 9. It adds
    // 2 and sorts: {1,2,5,5,9}.
    view.dayChecks()[1]->click(); // Tuesday on
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back().daysOfWeek, (std::vector<int>{1, 2, 5, 5, 9}));
    // Unticking a box removes every copy of its day, so both 5s go and {1,2,9} remains.
    view.dayChecks()[4]->click(); // Friday off: both copies go
    EXPECT_EQ(reports.back().daysOfWeek, (std::vector<int>{1, 2, 9}));
    view.activeCheck()->click();
    EXPECT_TRUE(reports.back().active);
    // The End key jumps the popup to its last item, 23:00, and reports startHour 23.
    QTest::keyClick(view.startHourPop(), Qt::Key_End); // 23:00
    EXPECT_EQ(reports.back().startHour, 23);
    // Down on the last item leaves the index unchanged, so no change signal and no report follow.
    // The count is taken after this key for that reason.
    QTest::keyClick(view.endHourPop(), Qt::Key_Down); // 23:00 is last: no change, no report
    const size_t before = reports.size();
    QTest::keyClick(view.endHourPop(), Qt::Key_Home);
    EXPECT_EQ(reports.size(), before + 1);
    // With start 23 and end 0, the editor accepts start after end and does not reorder or correct
    // the hours.
    EXPECT_EQ(reports.back().endHour, 0); // start after end is accepted
    view.liveRadio()->click();
    EXPECT_EQ(reports.back().mode, "liveMic");
    EXPECT_FALSE(view.vtRadio()->isChecked());
    view.vtRadio()->click();
    EXPECT_EQ(reports.back().mode, "voicetracked");
    view.titleField()->selectAll();
    // The label is reported verbatim, with its leading and trailing spaces, once Return commits
    // the field.
    QTest::keyClicks(view.titleField(), "  Drive ");
    QTest::keyClick(view.titleField(), Qt::Key_Return);
    EXPECT_EQ(reports.back().label, "  Drive ");
    // Edits never replace the card's id. The tab uses the id to find which stored card to update.
    EXPECT_EQ(reports.back().id, card.id);
    const size_t edits = reports.size();

    view.removeBtn()->click();
    view.addBtn()->click();
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(added, 1);
    // The add and remove buttons only call their callbacks; they never report a card change.
    EXPECT_EQ(reports.size(), edits); // "−" and "+" change no card
    view.clearCallbacks();
    // After clearCallbacks, clicking with empty callbacks must do nothing rather than call an
    // empty function.
    view.removeBtn()->click(); // nothing set: nothing happens
    view.addBtn()->click();
}

TEST(AirchecksTab, NothingStoredShowsOneUnsavedFreshCard) {
    ControllerStation s;
    TestController& c = s.make();
    ASSERT_EQ(c.scheduledAirchecks.size(), 1u);
    EXPECT_EQ(c.scheduledAirchecks[0].label, "New aircheck");
    // The fresh draft is shown but not written; settings gain the key only on the first real
    // change.
    EXPECT_FALSE(appSettings().contains(kScheduledAirchecksKey));
    ASSERT_EQ(c.airchecksCardViews.size(), 1u);
    // The first card sits 18 pixels in from the top-left of the document view.
    EXPECT_EQ(c.airchecksCardViews[0]->geometry(), QRect(18, 18, 570, 300));
    ASSERT_TRUE(c.airchecksDocView);
    EXPECT_EQ(c.airchecksScrollView->widget(), c.airchecksDocView);

    // Only direct children are searched, so the labels inside card editors are excluded. The title
    // comes first and the subtitle second.
    const auto titles =
        c.airchecksTabView->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles[0]->text(), "Scheduled Airchecks");
    EXPECT_EQ(titles[1]->text(),
              "Cards run automatically at the end of each scheduled window. Output: " + s.station +
                  "/Logs/Airchecks/");
}

TEST(AirchecksTab, SubtitleFollowsAChangeOfStationFolder) {
    ControllerStation s;
    TestController& c = s.make();
    c.rootView->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.rootView));
    // The subtitle is looked up again on each call instead of being cached as a pointer.
    const auto subtitle = [&c] {
        return c.airchecksTabView->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)
            .value(1);
    };
    ASSERT_TRUE(subtitle());
    const QString intro =
        QStringLiteral("Cards run automatically at the end of each scheduled window. Output: ");
    EXPECT_EQ(fullText(subtitle()), intro + s.station + "/Logs/Airchecks/");

    // Another station application moves the station folder; the tab is then opened.
    const QString moved = s.home.file("moved-station");
    QDir().mkpath(moved);
    // The folder changes only in station settings. Nothing notifies the tab, so the refresh must
    // come from opening the tab.
    stationSettings().setValue(kStationFolderPathKey, moved);
    QPoint tab;
    for (const TabFrame& frame : c.tabBar->tabFrames()) {
        if (frame.id == kTabAirchecks) {
            // Tab frames are measured from the bottom of the bar. The y is flipped against the bar
            // height to get Qt's top-down click point.
            tab = QPoint(int(frame.rect.center().x()),
                         c.tabBar->height() - int(frame.rect.center().y()));
        }
    }
    QTest::mouseClick(c.tabBar, Qt::LeftButton, Qt::NoModifier, tab);
    ASSERT_EQ(c.activeTab, kTabAirchecks);
    EXPECT_EQ(fullText(subtitle()), intro + moved + "/Logs/Airchecks/");

    // While the tab stays open, the scheduler's check picks a change up.
    stationSettings().setValue(kStationFolderPathKey, s.home.file("gone"));
    // A scheduler tick re-reads the station folder even while the tab stays open.
    c.airchecksSchedulerTick();
    EXPECT_EQ(fullText(subtitle()),
              intro + QStringLiteral("Logs/Airchecks/ in the station folder (none is set up)."));
    c.rootView->hide();
}

TEST(AirchecksTab, SubtitleNamesTheRealFolder) {
    // A path under the given home folder is shown relative to "~". Any other path is shown
    // absolute. Both get a trailing slash.
    EXPECT_EQ(airchecksSubtitle(QString("/home/ann/Kelvarin/Station/Logs/Airchecks"), "/home/ann"),
              "Cards run automatically at the end of each scheduled window. Output: "
              "~/Kelvarin/Station/Logs/Airchecks/");
    EXPECT_EQ(airchecksSubtitle(QString("/srv/station/Logs/Airchecks"), "/home/ann"),
              "Cards run automatically at the end of each scheduled window. Output: "
              "/srv/station/Logs/Airchecks/");
    // With no folder, the subtitle names the relative Logs/Airchecks/ location in words instead of
    // a path.
    EXPECT_EQ(airchecksSubtitle(std::nullopt, "/home/ann"),
              "Cards run automatically at the end of each scheduled window. Output: "
              "Logs/Airchecks/ in the station folder (none is set up).");
}

TEST(AirchecksTab, AddAndRemoveKeepTheRightCards) {
    ControllerStation s;
    appSettings().setValue(
        kScheduledAirchecksKey,
        encodeScheduledAirchecks({namedCard("A"), namedCard("B"), namedCard("C")}));
    TestController& c = s.make();
    showAirchecks(c);
    ASSERT_EQ(editorLabels(c), (std::vector<QString>{"A", "B", "C"}));
    // Each card takes 300 of height plus an 18 gap, after an 18 top margin, so three cards need 18
    // + 3*318 = 972.
    EXPECT_EQ(c.airchecksDocView->minimumHeight(), 18 + 3 * 318);
    EXPECT_GE(c.airchecksDocView->height(), 972);
    // The third card's top is 18 + 2*318 = 654. Editors are stacked at fixed steps in list order.
    EXPECT_EQ(c.airchecksCardViews[2]->geometry().top(), 18 + 2 * 318);

    // Add inserts a draft directly after the clicked card. It is stored at once, and the editors
    // are rebuilt to match the new order.
    QTest::mouseClick(c.airchecksCardViews[0]->addBtn(), Qt::LeftButton); // below the first
    EXPECT_EQ(labels(c.scheduledAirchecks), (std::vector<QString>{"A", "New aircheck", "B", "C"}));
    EXPECT_EQ(labels(storedCards()), labels(c.scheduledAirchecks));
    EXPECT_EQ(editorLabels(c), labels(c.scheduledAirchecks));
    // After the first insert, index 3 is "C", the last card, so the draft goes to the end.
    QTest::mouseClick(c.airchecksCardViews[3]->addBtn(), Qt::LeftButton); // below the last
    EXPECT_EQ(labels(c.scheduledAirchecks),
              (std::vector<QString>{"A", "New aircheck", "B", "C", "New aircheck"}));
    // Index 2 is "B" here, because the draft inserted earlier pushed it down one place.
    QTest::mouseClick(c.airchecksCardViews[2]->removeBtn(), Qt::LeftButton); // "B"
    EXPECT_EQ(labels(c.scheduledAirchecks),
              (std::vector<QString>{"A", "New aircheck", "C", "New aircheck"}));
    EXPECT_EQ(labels(storedCards()), labels(c.scheduledAirchecks));
    // Removed editors are deleted through deferred deletion. Flushing it shows that no stale
    // editor stays parented to the document view.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(c.airchecksDocView->findChildren<ScheduledAircheckCardView*>().size(), 4);

    // Removing down to the last card, then the last: one fresh card is stored.
    while (c.scheduledAirchecks.size() > 1) {
        QTest::mouseClick(c.airchecksCardViews[0]->removeBtn(), Qt::LeftButton);
    }
    const QString lastId = c.scheduledAirchecks[0].id;
    // Removing the only card leaves one new draft with a different id. It is stored, so the list
    // is never empty.
    QTest::mouseClick(c.airchecksCardViews[0]->removeBtn(), Qt::LeftButton);
    ASSERT_EQ(storedCards().size(), 1u);
    EXPECT_EQ(storedCards()[0].label, "New aircheck");
    EXPECT_NE(storedCards()[0].id, lastId);
    EXPECT_EQ(c.airchecksCardViews.size(), 1u);
}

TEST(AirchecksTab, AnEditStoresItsCardByIdWithoutRebuilding) {
    ControllerStation s;
    ScheduledAircheckCard stamped = namedCard("B");
    stamped.lastRunDate = QStringLiteral("2026-05-10");
    appSettings().setValue(kScheduledAirchecksKey,
                           encodeScheduledAirchecks({namedCard("A"), stamped, namedCard("C")}));
    TestController& c = s.make();
    showAirchecks(c);
    ScheduledAircheckCardView* second = c.airchecksCardViews[1];
    // Clearing the editor's own copy of the stamp stands for an editor that is behind the stored
    // card.
    second->card.lastRunDate.clear(); // an editor holding an older stamp
    // Box 2 is Wednesday, day 3.
    second->dayChecks()[2]->click();
    // The handle still points at the same editor, so an edit updates its card in place and does
    // not rebuild the tab.
    EXPECT_EQ(c.airchecksCardViews[1].data(), second); // not rebuilt
    EXPECT_EQ(storedCards()[1].daysOfWeek, std::vector<int>{3});
    second->dayChecks()[6]->click();
    second->dayChecks()[0]->click();
    // The stored days stay sorted, {1,3,7}, whatever the order of the clicks.
    EXPECT_EQ(storedCards()[1].daysOfWeek, (std::vector<int>{1, 3, 7}));
    second->dayChecks()[2]->click();
    EXPECT_EQ(storedCards()[1].daysOfWeek, (std::vector<int>{1, 7}));
    // The stored run stamp survives even though the editor reported an empty one. The edit is
    // merged into the stored card by id.
    EXPECT_EQ(storedCards()[1].lastRunDate, "2026-05-10"); // the stamp stays
    EXPECT_EQ(labels(storedCards()), (std::vector<QString>{"A", "B", "C"}));
}

// Two stored cards with one id (a hand-edited or copied settings file): each editor still
// acts on its own card.
TEST(AirchecksTab, CardsStoredWithOneIdAreEditedAndRemovedApart) {
    ControllerStation s;
    ScheduledAircheckCard first = namedCard("A");
    ScheduledAircheckCard second = namedCard("B");
    second.id = first.id;
    appSettings().setValue(kScheduledAirchecksKey, encodeScheduledAirchecks({first, second}));
    TestController& c = s.make();
    showAirchecks(c);
    ASSERT_EQ(c.scheduledAirchecks.size(), 2u);
    EXPECT_EQ(c.scheduledAirchecks[0].id, first.id);
    // On load, the second card with a repeated id gets a new id. The corrected list is written
    // back at once.
    EXPECT_NE(c.scheduledAirchecks[1].id, first.id);
    EXPECT_EQ(storedCards(), c.scheduledAirchecks); // stored back at once

    c.airchecksCardViews[1]->dayChecks()[2]->click();
    EXPECT_EQ(labels(storedCards()), (std::vector<QString>{"A", "B"}));
    // Editing the second card leaves the first card's days empty, because editors are matched to
    // distinct ids.
    EXPECT_TRUE(storedCards()[0].daysOfWeek.empty());
    EXPECT_EQ(storedCards()[1].daysOfWeek, std::vector<int>{3});

    // Removing the second card keeps "A", although the two cards arrived sharing one id.
    c.airchecksCardViews[1]->removeBtn()->click();
    EXPECT_EQ(labels(c.scheduledAirchecks), std::vector<QString>{"A"});
    EXPECT_EQ(labels(storedCards()), std::vector<QString>{"A"});
}

TEST(AirchecksTab, TypingInOneCardThenRemovingAnotherLeavesTheListRight) {
    ControllerStation s;
    appSettings().setValue(
        kScheduledAirchecksKey,
        encodeScheduledAirchecks({namedCard("A"), namedCard("B"), namedCard("C")}));
    TestController& c = s.make();
    showAirchecks(c);
    QLineEdit* field = c.airchecksCardViews[2]->titleField();
    field->setFocus();
    field->selectAll();
    // Typing alone leaves the name uncommitted until Return or loss of focus.
    QTest::keyClicks(field, "Late Show");
    // The click moves the focus first (the name is committed), then removes the first card.
    QTest::mouseClick(c.airchecksCardViews[0]->removeBtn(), Qt::LeftButton);
    // Pressing the remove button moves focus out of the field first, committing "Late Show" to
    // "C". Only then is "A" removed, so the rename lands on the right card.
    EXPECT_EQ(labels(c.scheduledAirchecks), (std::vector<QString>{"B", "Late Show"}));
    EXPECT_EQ(labels(storedCards()), labels(c.scheduledAirchecks));
    EXPECT_EQ(editorLabels(c), labels(c.scheduledAirchecks));

    // A rebuild while a name field holds the focus: the old editor's focus-out reaches no card.
    QLineEdit* typing = c.airchecksCardViews[0]->titleField();
    typing->setFocus();
    QTest::keyClicks(typing, " edited");
    // click() sends no mouse press, so focus stays in the field while the add rebuilds the
    // editors.
    c.airchecksCardViews[1]->addBtn()->click(); // no focus change: the name stays uncommitted
    // Flushing deferred deletes destroys the old editor. Its focus-out must not write " edited"
    // into any card, so "B" stays unchanged.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(labels(c.scheduledAirchecks),
              (std::vector<QString>{"B", "Late Show", "New aircheck"}));
    EXPECT_EQ(labels(storedCards()), labels(c.scheduledAirchecks));
}

TEST(AirchecksTab, EveryButtonOfEveryCardIsSafe) {
    ControllerStation s;
    TestController& c = s.make();
    showAirchecks(c);
    // Each round adds two cards and removes one. Starting from the single draft, three rounds end
    // with 1 + 3 = 4.
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < c.airchecksCardViews.size(); ++i) {
            ScheduledAircheckCardView* editor = c.airchecksCardViews[i];
            // Every toggle of every card is clicked: active, days and both mode radios. Add and
            // remove are skipped, because they rebuild the editors being iterated.
            for (QAbstractButton* button : editor->findChildren<QAbstractButton*>()) {
                if (button != editor->addBtn() && button != editor->removeBtn()) {
                    QTest::mouseClick(button, Qt::LeftButton);
                }
            }
        }
        QTest::mouseClick(c.airchecksCardViews.back()->addBtn(), Qt::LeftButton);
        QTest::mouseClick(c.airchecksCardViews.front()->addBtn(), Qt::LeftButton);
        // After the two adds, index 1 is the draft just added below the first card.
        QTest::mouseClick(c.airchecksCardViews[1]->removeBtn(), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(c.scheduledAirchecks.size(), 4u);
    EXPECT_EQ(storedCards().size(), 4u);
    EXPECT_EQ(c.airchecksCardViews.size(), 4u);
}
