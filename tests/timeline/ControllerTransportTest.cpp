// The transport's navigation, the selection commands and the export's dialogs, driven on a
// controller with scripted dialogs.
#include "archive/Constants.h"
#include "platform/Settings.h"
#include "support/TestController.h"
#include "support/Wait.h"
#include "timeline/SelectionTexts.h"

#include "shell/StatusBarView.h"

#include <QDir>
#include <QLabel>
#include <gtest/gtest.h>

using Station = ControllerStation;

namespace {

// Seconds since midnight: hms(23, 10) is 83400.
double hms(int h, int m, int s = 0) {
    return h * 3600.0 + m * 60.0 + s;
}

// Gives nullopt when the key was never written, so a test can tell an unset folder from an empty
// one.
std::optional<QString> storedExportFolder() {
    QSettings settings = appSettings();
    const QVariant value = settings.value(kLastExportFolderKey);
    return value.isValid() ? std::optional(value.toString()) : std::nullopt;
}

} // namespace

// Jumps past the end of the 86400-second day stop at 86399.99 and jumps before midnight stop at 0;
// marker jumps go to the nearest marker on that side.
TEST(ControllerNavigation, JumpsAreClampedToTheDay) {
    Station s;
    TestController& c = s.make();
    // Markers at 09:00 and 11:00 bracket the 10:00 start used by the marker cases.
    c.allMarkers = {Marker{"break", hms(9, 0), "", 0}, Marker{"hour", hms(11, 0), "", 0}};
    struct Case {
        const char* name;
        double from;
        std::function<void(TestController&)> jump;
        double to;
    };
    // Previous hour from 10:00 lands on 09:00, and jumpToMarker(1) from 12:00 finds no later
    // marker and leaves the playhead where it was.
    const Case cases[] = {
        {"next hour at 23:10", hms(23, 10), [](TestController& t) { t.jumpRelativeHour(1); },
         86399.99},
        {"previous hour at 00:20", hms(0, 20), [](TestController& t) { t.jumpRelativeHour(-1); },
         0},
        {"previous hour at 10:00", hms(10, 0), [](TestController& t) { t.jumpRelativeHour(-1); },
         hms(9, 0)},
        {"+10 s at 23:59:55", hms(23, 59, 55), [](TestController& t) { t.jumpRelative(10); },
         86399.99},
        {"-10 s at 00:00:05", 5, [](TestController& t) { t.jumpRelative(-10); }, 0},
        {"next marker", hms(10, 0), [](TestController& t) { t.nextMarkerClicked(); }, hms(11, 0)},
        {"previous marker", hms(10, 0), [](TestController& t) { t.prevMarkerClicked(); },
         hms(9, 0)},
        {"no marker beyond", hms(12, 0), [](TestController& t) { t.jumpToMarker(1); }, hms(12, 0)},
    };
    // One controller serves every case; each case sets the playhead itself, so the order of the
    // cases does not matter.
    for (const Case& k : cases) {
        c.playheadSec = k.from;
        k.jump(c);
        EXPECT_NEAR(c.playheadSec, k.to, 1e-9) << k.name;
    }
    c.playheadSec = hms(23, 10);
    c.jumpRelativeHour(1);
    // 86399.99 shows as 23:59:59, so the label drops the fraction instead of rounding up to
    // 24:00:00.
    EXPECT_EQ(c.transportTimeLabel->text(), "23:59:59");
}

// A span shorter than 0.05 s, as the doubles compute out minus in, is dropped without an undo
// snapshot; two cases straddle that bound only through rounding.
TEST(ControllerSelections, InAndOutPointsKeepSpansOfAtLeastFiftyMilliseconds) {
    Station s;
    TestController& c = s.make();
    struct Case {
        double in;
        double out;
        bool kept;
    };
    const Case cases[] = {
        {hms(10, 0), hms(9, 59), true}, // marked backwards: stored in time order
        {100, 100, false},
        {100, 100.04, false},
        {0, 0.05, true},
        {100, 100.05, false}, // 0.04999999999999716 as the doubles compute it
        {200.05, 200, true},  // 0.05000000000001137
    };
    for (const Case& k : cases) {
        // Clearing both lists makes each case's counts start from zero.
        c.selections.clear();
        c.undoStack.clear();
        c.playheadSec = k.in;
        c.inPointClicked();
        // The in point stays pending until the out point, which clears it whether or not a
        // selection is kept.
        EXPECT_EQ(c.pendingStartSec, k.in);
        c.playheadSec = k.out;
        c.outPointClicked();
        EXPECT_FALSE(c.pendingStartSec);
        ASSERT_EQ(c.selections.size(), k.kept ? 1u : 0u) << k.in << " " << k.out;
        EXPECT_EQ(c.undoStack.size(), k.kept ? 1u : 0u);
        if (k.kept) {
            // A backwards span is stored with its ends swapped.
            EXPECT_EQ(c.selections[0].startSec, std::min(k.in, k.out));
            EXPECT_EQ(c.selections[0].endSec, std::max(k.in, k.out));
        }
    }
    // An out point without an in point changes nothing.
    const size_t before = c.selections.size();
    // With no pending start, marking an end adds no selection.
    c.markSelectionEnd();
    EXPECT_EQ(c.selections.size(), before);
}

// 21 selections push 21 snapshots but the stack keeps only kMaxUndoDepth; the checks expect 20
// undos to take the count from 21 down to 1 and the last five to change nothing.
TEST(ControllerSelections, TwentyOneSelectionsThenTwentyFiveUndos) {
    Station s;
    TestController& c = s.make();
    for (int i = 0; i < 21; ++i) {
        c.playheadSec = i * 100;
        c.markSelectionStart();
        c.playheadSec = i * 100 + 10;
        c.markSelectionEnd();
    }
    ASSERT_EQ(c.selections.size(), 21u);
    EXPECT_EQ(c.undoStack.size(), size_t(kMaxUndoDepth));
    for (int i = 0; i < 25; ++i) {
        c.undoLastChange();
        EXPECT_EQ(c.selections.size(), size_t(std::max(1, 20 - i))) << i;
    }
    ASSERT_EQ(c.selections.size(), 1u);
    // The survivor is the first selection, at 0, whose snapshot fell off the bounded stack.
    EXPECT_EQ(c.selections[0].startSec, 0);

    // Clear with only a pending start: an empty snapshot, and undo gives back an empty list.
    c.selections.clear();
    c.playheadSec = 50;
    c.markSelectionStart();
    // Clearing with only a pending start still pushes a snapshot of the empty list and drops the
    // pending start.
    c.clearAllSelections();
    EXPECT_FALSE(c.pendingStartSec);
    ASSERT_EQ(c.undoStack.size(), 1u);
    EXPECT_TRUE(c.undoStack[0].empty());
    c.clearAllSelections(); // nothing to clear: no snapshot
    EXPECT_EQ(c.undoStack.size(), 1u);
}

// Pure text functions: the count picks singular or plural, and times print as hh:mm:ss, so 90
// seconds shows as 00:01:30.
TEST(ExportDialogs, SingularAndPluralTexts) {
    const std::vector<Selection> one = {Selection{QUuid::createUuid(), 60, 150}};
    EXPECT_EQ(exportConfirmationTitle(1), "Save 1 selection into a single file");
    EXPECT_EQ(exportPanelMessage(1), "Save 1 selection into one MP3 file");
    EXPECT_EQ(exportSuccessText(1, 90, "/x/a.mp3"),
              "Wrote 1 selection (total 00:01:30) to:\n\n/x/a.mp3");
    EXPECT_EQ(exportConfirmationText(one),
              "  1. 00:01:00 \u2013 00:02:30   (00:01:30)\n\nTotal length: 00:01:30\n\n"
              "Click Browse to choose where the combined MP3 should be saved.");

    // Made 14:00–14:10 then 09:00–09:05: listed in time order, lengths summed.
    const std::vector<Selection> two = {Selection{QUuid::createUuid(), hms(14, 10), hms(14, 0)},
                                        Selection{QUuid::createUuid(), hms(9, 0), hms(9, 5)}};
    EXPECT_EQ(exportConfirmationTitle(2), "Save 2 selections into a single file");
    EXPECT_EQ(exportPanelMessage(2), "Save 2 selections into one MP3 file");
    // Entries are sorted by start, and the span made 14:10 to 14:00 prints start first.
    EXPECT_EQ(exportConfirmationText(two),
              "  1. 09:00:00 \u2013 09:05:00   (00:05:00)\n"
              "  2. 14:00:00 \u2013 14:10:00   (00:10:00)\n\nTotal length: 00:15:00\n\n"
              "Click Browse to choose where the combined MP3 should be saved.");
    EXPECT_EQ(exportSuccessText(2, 900, "/x/b.mp3"),
              "Wrote 2 selections (total 00:15:00) to:\n\n/x/b.mp3");

    // The proposed name carries the loaded file's day.
    EXPECT_EQ(exportDayLabel(QString("/r/Wavestow_2024-03-04.mp3"), "2024-03-05"), "2024-03-04");
    // A file name without a day keeps its base name; with no file loaded, the selected date is
    // used.
    EXPECT_EQ(exportDayLabel(QString("/t/Wavestow_TestRecording.mp3"), "2024-03-05"),
              "Wavestow_TestRecording");
    EXPECT_EQ(exportDayLabel(std::nullopt, "2024-03-05"), "2024-03-05");
}

TEST(ExportDialogs, CancelKeepsTheFolderAndAFailedExportStoresIt) {
    Station s;
    TestController& c = s.make();
    const QString earlier = s.home.path() + "/earlier";
    QDir().mkpath(earlier);
    {
        QSettings settings = appSettings();
        settings.setValue(kLastExportFolderKey, earlier);
    }
    c.selectedDate = "2024-03-05";

    // No selections: nothing at all.
    c.exportSelections();
    EXPECT_TRUE(s.dialogs.alerts.empty());

    c.selections = {Selection{QUuid::createUuid(), 10, 20}};
    // Cancel in the confirmation: no panel.
    s.dialogs.alertAnswers = {1};
    c.exportSelections();
    EXPECT_EQ(s.dialogs.alerts.size(), 1u);
    EXPECT_TRUE(s.dialogs.savePanels.empty());
    // Cancel in the panel: the stored folder stays.
    s.dialogs.alertAnswers = {0};
    s.dialogs.saveAnswers = {std::nullopt};
    c.exportSelections();
    ASSERT_EQ(s.dialogs.savePanels.size(), 1u);
    const SaveFileRequest& panel = s.dialogs.savePanels[0];
    EXPECT_EQ(panel.title, "Save Selections");
    EXPECT_EQ(panel.message, "Save 1 selection into one MP3 file");
    EXPECT_EQ(panel.folder, earlier);
    // The proposed name joins the selected date with _selections.mp3.
    EXPECT_EQ(panel.proposedName, "2024-03-05_selections.mp3");
    EXPECT_EQ(storedExportFolder(), earlier);

    // No day loaded: the export fails, and the chosen folder is stored all the same.
    const QString chosen = s.home.path() + "/out";
    QDir().mkpath(chosen);
    s.dialogs.alerts.clear();
    s.dialogs.alertAnswers = {0};
    s.dialogs.saveAnswers = {chosen + "/x.mp3"};
    c.exportSelections();
    // The folder is stored as soon as the panel answers, before the export runs and fails.
    EXPECT_EQ(storedExportFolder(), chosen);
    // The failure alert arrives after exportSelections returns, so the test spins the event loop
    // until it does.
    ASSERT_TRUE(waitUntil([&] { return s.dialogs.alerts.size() == 2; }));
    EXPECT_EQ(s.dialogs.alerts[1].title, "Export failed");
    EXPECT_EQ(s.dialogs.alerts[1].informativeText, "No source recording loaded.");
    // The failure is reported through the alert only; the status bar stays empty.
    EXPECT_EQ(c.statusBarText->text(), "");
}
