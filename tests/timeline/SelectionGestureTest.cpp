// Selection editing on the summary bar with mouse events on a shown lanes area: creating,
// resizing and long-press deleting, one undo snapshot per gesture, gestures that outlive
// their selection, and the export-selections button.
#include "TimelineRig.h"
#include "archive/Constants.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// 10:00-10:30 and 10:30-11:00 on a track of 864 points (100 s per point): x 360, 378, 396.
class SummaryBarGestures : public ::testing::Test {
protected:
    TimelineRig rig;
    TestController& c = rig.c;
    SummaryBarView* bar = rig.bar();

    void SetUp() override {
        ASSERT_TRUE(rig.exposed);
        ASSERT_DOUBLE_EQ(bar->trackW(), 864);
    }
    bool idle() const { return std::holds_alternative<std::monostate>(bar->dragMode()); }
};

} // namespace

// At x 378 the first selection's end and the second's start both fall under the pointer (37800 s
// at 100 s per point), and the press takes the first one's end. The resize snapshot is pushed at
// the press, before any move. Dragging to 380 sets that end to 38000 and leaves the second's start
// at 37800, so for a while the two overlap.
TEST_F(SummaryBarGestures, PressBetweenTwoSelectionsTakesTheFirstOnesHighEdge) {
    c.selections = {selection(36000, 37800), selection(37800, 39600)};
    press(bar, 378);
    ASSERT_TRUE(std::holds_alternative<SummaryBarView::Resizing>(bar->dragMode()));
    EXPECT_EQ(c.undoStack.size(), 1u);
    drag(bar, 380);
    EXPECT_DOUBLE_EQ(c.selections[0].endSec, 38000);
    EXPECT_DOUBLE_EQ(c.selections[1].startSec, 37800);
    release(bar, 380);
    EXPECT_TRUE(idle());
}

// A press at x 100 gives 10000 s. A move of 3 points stays a click. At 3.5 points the selection
// appears with its end at 103.5 × 100 = 10350. Its one snapshot holds the list as it was before
// the gesture, which was empty, so one undo removes the new selection again. Later moves only move
// the end.
TEST_F(SummaryBarGestures, ThreePointsCreateNothingThreeAndAHalfCreateOneWithOneSnapshot) {
    press(bar, 100);
    EXPECT_DOUBLE_EQ(c.playheadSec, 10000); // the press seeks at once
    drag(bar, 103);
    EXPECT_TRUE(c.selections.empty());
    EXPECT_TRUE(c.undoStack.empty());
    drag(bar, 103.5);
    ASSERT_EQ(c.selections.size(), 1u);
    EXPECT_DOUBLE_EQ(c.selections[0].startSec, 10000);
    EXPECT_DOUBLE_EQ(c.selections[0].endSec, 10350);
    drag(bar, 150);
    release(bar, 150);
    ASSERT_EQ(c.selections.size(), 1u);
    EXPECT_DOUBLE_EQ(c.selections[0].endSec, 15000);
    EXPECT_EQ(c.undoStack.size(), 1u);
    EXPECT_TRUE(c.undoStack[0].empty());
}

// The press at x 250 seeks to 25000 s. With no move in between, the release creates no selection
// and pushes no snapshot.
TEST_F(SummaryBarGestures, PlainClickSeeksAndAddsNothing) {
    press(bar, 250);
    release(bar, 250);
    EXPECT_DOUBLE_EQ(c.playheadSec, 25000);
    EXPECT_TRUE(c.selections.empty());
    EXPECT_TRUE(c.undoStack.empty());
}

// The press at 300 pins the start at 30000. Dragging left leaves the end below the start at 20000,
// and x −50 clamps it to 0 s. The release swaps the ends into order. The second gesture runs past
// the track's right end, and its end clamps to 86400, the last second of the day.
TEST_F(SummaryBarGestures, LeftwardDragIsOrderedAtTheReleaseAndClampedToTheDay) {
    press(bar, 300);
    drag(bar, 200);
    ASSERT_EQ(c.selections.size(), 1u);
    EXPECT_DOUBLE_EQ(c.selections[0].endSec, 20000); // out of order until the release
    drag(bar, -50);
    EXPECT_DOUBLE_EQ(c.selections[0].endSec, 0);
    release(bar, -50);
    EXPECT_DOUBLE_EQ(c.selections[0].startSec, 0);
    EXPECT_DOUBLE_EQ(c.selections[0].endSec, 30000);
    press(bar, 800);
    drag(bar, 1000);
    release(bar, 1000);
    EXPECT_DOUBLE_EQ(c.selections[1].endSec, 86400);
}

// Pressing the end edge at x 396 and dragging through 400 and 420, then back past the start edge
// at 360 to 200, leaves end below start until the release orders them to 20000 and 36000. Only the
// press pushed a snapshot, so one undo brings back the selection with its old id and ends.
TEST_F(SummaryBarGestures, OneUndoRevertsAWholeManyStepResize) {
    c.selections = {selection(36000, 39600)};
    const Selection before = c.selections[0];
    press(bar, 396);
    for (double x : {400.0, 420.0, 300.0, 200.0}) {
        drag(bar, x); // past the other edge and beyond
    }
    release(bar, 200);
    EXPECT_DOUBLE_EQ(c.selections[0].startSec, 20000); // ends ordered at the release
    EXPECT_DOUBLE_EQ(c.selections[0].endSec, 36000);
    EXPECT_EQ(c.undoStack.size(), 1u);
    undo(c);
    EXPECT_EQ(c.selections[0].id, before.id);
    EXPECT_DOUBLE_EQ(c.selections[0].startSec, 36000);
    EXPECT_DOUBLE_EQ(c.selections[0].endSec, 39600);
}

// The selection is 0.04 s wide, so both edges sit at x 360. The press on an edge pushes a snapshot
// even without a move, and the release then drops a selection that small.
TEST_F(SummaryBarGestures, PressOnAnEdgeThenReleaseLeavesASnapshotAndDropsATinySelection) {
    c.selections = {selection(36000, 36000.04)};
    press(bar, 360);
    release(bar, 360);
    EXPECT_TRUE(c.selections.empty());
    EXPECT_EQ(c.undoStack.size(), 1u);
}

// A gesture holds its selection's id: when an undo takes that selection away mid-gesture,
// the gesture ends and never edits the selection that took its place in the list.
TEST_F(SummaryBarGestures, UndoDuringAResizeEndsTheGestureUntouched) {
    const Selection other = selection(60000, 70000);
    c.selections = {selection(36000, 39600), other};
    // The seeded snapshot holds only `other`, so the second undo below restores a list where
    // `other` is at index 0, where the pressed selection used to be.
    c.undoStack = {{other}};
    press(bar, 360); // the first one's low edge; snapshot of both
    // This first undo pops the snapshot the press pushed, which holds both selections, so the
    // pressed one is still present at this point.
    undo(c);
    undo(c); // back to [other] alone, now at index 0
    drag(bar, 380);
    release(bar, 380);
    ASSERT_EQ(c.selections.size(), 1u);
    EXPECT_DOUBLE_EQ(c.selections[0].startSec, 60000);
    EXPECT_DOUBLE_EQ(c.selections[0].endSec, 70000);
    EXPECT_TRUE(idle());
}

// Undo pops the snapshot the creating drag pushed, which was the empty list. That removes the new
// selection while the button is still down. The following move then creates nothing, and no
// snapshot is left behind.
TEST_F(SummaryBarGestures, UndoDuringACreatingDragEndsIt) {
    press(bar, 100);
    drag(bar, 120);
    ASSERT_EQ(c.selections.size(), 1u);
    undo(c);
    drag(bar, 140);
    release(bar, 140);
    EXPECT_TRUE(c.selections.empty());
    EXPECT_TRUE(c.undoStack.empty());
    EXPECT_TRUE(idle());
}

// x 378 is 18 points inside both edges (360 and 396), so this press starts a long press on the
// body and not a resize. The 800 ms wait lets it fire, deleting the selection and pushing one
// snapshot, while the button is still down.
TEST_F(SummaryBarGestures, LongPressDeletesBeforeTheRelease) {
    c.selections = {selection(36000, 39600)};
    press(bar, 378);
    const double playhead = c.playheadSec;
    QTest::qWait(800);
    EXPECT_TRUE(c.selections.empty());
    EXPECT_EQ(c.undoStack.size(), 1u);
    release(bar, 378);
    EXPECT_TRUE(c.selections.empty());
    EXPECT_DOUBLE_EQ(c.playheadSec, playhead); // a press inside a selection never seeks
}

// The first gesture releases before the long press fires. The second moves 4 points (378 to 382),
// which cancels it, and moving back to 378 does not start it again. No snapshot is pushed either
// way.
TEST_F(SummaryBarGestures, EarlyReleaseOrAMoveOfFourPointsKeepsTheSelection) {
    c.selections = {selection(36000, 39600)};
    press(bar, 378);
    release(bar, 378);
    press(bar, 378);
    drag(bar, 382); // cancels; the rest of the drag does nothing
    drag(bar, 378);
    QTest::qWait(800);
    release(bar, 378);
    EXPECT_EQ(c.selections.size(), 1u);
    EXPECT_TRUE(c.undoStack.empty());
}

// The long press is committed by hand instead of waiting for it. By then undo has replaced the
// pressed selection with `other` at the same index, so nothing is deleted and no snapshot is
// pushed. The stack is empty because undo popped the seeded one and the body press pushed none.
TEST_F(SummaryBarGestures, UndoWithinALongPressDeletesNothing) {
    const Selection other = selection(60000, 70000);
    c.selections = {selection(36000, 39600), other};
    c.undoStack = {{other}};
    press(bar, 378); // inside the first one
    undo(c);         // [other] alone, at index 0
    bar->commitLongPressDelete();
    ASSERT_EQ(c.selections.size(), 1u);
    EXPECT_EQ(c.selections[0].id, other.id);
    EXPECT_TRUE(c.undoStack.empty());
    EXPECT_TRUE(idle());
}

// The x values cover empty track (100), the start edge (360) and the body (378), and each gesture
// moves 20 points. None of them seeks, edits, pushes a snapshot or leaves a drag mode behind.
TEST_F(SummaryBarGestures, RightAndMiddlePressesDoNothing) {
    c.selections = {selection(36000, 39600)};
    const double playhead = c.playheadSec;
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        for (double x : {100.0, 360.0, 378.0}) {
            press(bar, x, button);
            // The move reports the held button in `buttons`, as a real drag with that button
            // would.
            sendMouse(bar, QEvent::MouseMove, {x + 20, 10}, Qt::NoButton, button);
            release(bar, x + 20, button);
        }
    }
    EXPECT_DOUBLE_EQ(c.playheadSec, playhead);
    EXPECT_EQ(c.selections.size(), 1u);
    EXPECT_TRUE(c.undoStack.empty());
    EXPECT_TRUE(idle());
}

// Gesture i spans x 10+30i to 30+30i, 20 points wide with 10-point gaps, so the 21 selections
// never touch. Each gesture pushes the list as it stood before it, holding 0 to 20 selections.
// With a cap of 20, the oldest one, the empty list, is dropped.
TEST_F(SummaryBarGestures, TheUndoStackKeepsTwentySnapshots) {
    for (int i = 0; i < 21; ++i) {
        press(bar, 10 + 30 * i);
        drag(bar, 30 + 30 * i);
        release(bar, 30 + 30 * i);
    }
    EXPECT_EQ(c.selections.size(), 21u);
    ASSERT_EQ(c.undoStack.size(), 20u);
    EXPECT_EQ(c.undoStack.front().size(), 1u); // the empty list went first
    EXPECT_EQ(c.undoStack.back().size(), 20u);
}

// The first gesture spans x 100 to 200, which is 10000 to 20000 s: 02:46:40 to 05:33:20, lasting
// 02:46:40. The selections button shows up, and the transport's export button turns on.
TEST_F(SummaryBarGestures, ExportButtonFollowsTheSelections) {
    QPushButton button("Earlier title");
    // The tab's frame for it: its title is fitted to the button once shown.
    button.resize(int(kExportButtonWidth), int(kExportButtonHeight));
    QPushButton transportExport;
    QLabel readout;
    c.exportSelectionsButton = &button;
    c.exportButton = &transportExport;
    c.selectionInfoLabel = &readout;
    press(bar, 100);
    drag(bar, 200);
    release(bar, 200);
    EXPECT_FALSE(button.isHidden());
    EXPECT_EQ(button.text(), "Export selection to file");
    EXPECT_EQ(readout.text(),
              QString::fromUtf8("1 selection: 02:46:40 \u2013 05:33:20 (02:46:40)"));
    EXPECT_TRUE(transportExport.isEnabled());
    press(bar, 300);
    drag(bar, 400);
    release(bar, 400);
    EXPECT_EQ(button.text(), "Export 2 selections to file");
    // Clearing the list directly refreshes nothing, so the refresh is called by hand. The button
    // then hides but keeps its last title.
    c.selections.clear();
    c.refreshSelectionUI();
    EXPECT_TRUE(button.isHidden());
    EXPECT_EQ(button.text(), "Export 2 selections to file");
    EXPECT_FALSE(transportExport.isEnabled());
    EXPECT_EQ(readout.text(), QString::fromUtf8("Selections: \u2014"));
    // The three widgets are locals destroyed when the test returns, so the controller's pointers
    // to them are cleared first.
    c.exportSelectionsButton = nullptr;
    c.exportButton = nullptr;
    c.selectionInfoLabel = nullptr;
}

// The selection's start edge is at x 360. x 363 is 3 points from it and shows the resize cursor,
// while 370 is 10 points inside and shows the arrow.
TEST_F(SummaryBarGestures, ResizeCursorNearTheEdges) {
    c.selections = {selection(36000, 39600)};
    sendMouse(bar, QEvent::MouseMove, {363, 10}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(bar->cursor().shape(), Qt::SizeHorCursor);
    sendMouse(bar, QEvent::MouseMove, {370, 10}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(bar->cursor().shape(), Qt::ArrowCursor);
}
