// The aircheck built on request from the loaded day: the dialog, the window, the texts, the
// save panel, the export and what is remembered.
#include "airchecks/ManualAircheck.h"
#include "ConnectedHub.h"
#include "archive/Constants.h"
#include "platform/Settings.h"
#include "shell/StatusBarView.h"
#include "support/AudioFixtures.h"
#include "support/TestController.h"
#include "support/TestFiles.h"
#include "support/Wait.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// A loaded day recorded from 10:00:00 for two minutes with two Live DJ segments (26 s from
// 10:00:12 and 26 s from 10:01:22) and none of voicetracks.
struct LoadedDay : ControllerStation {
    // The day names the audio file, the marker log and the expected proposed file names.
    const QString day = QStringLiteral("2026-05-10");
    QString audio;
    QString exports;

    TestController& loadDay() {
        writeDayFiles();
        TestController& c = make();
        c.loadRecording(audio, true);
        return c;
    }

    void writeDayFiles() {
        // The recording starts at 36000 seconds (10*3600, so 10:00:00) and runs for 120 seconds.
        audio = writeDay(day, 120, 36000);
        // Each mic pair lasts 10 seconds. With 8 seconds of padding on each side it grows to 26:
        // 10:00:20 to 10:00:30 becomes 10:00:12 to 10:00:38.
        writeMarkers(day, "10:00:20,mic_start,,0\n10:00:30,mic_end,,0\n"
                          "10:01:30,mic_start,,0\n10:01:40,mic_end,,0\n");
        // The exports folder is created up front, so queued save answers point into a folder that
        // exists.
        exports = home.file("exports");
        QDir().mkpath(exports);
    }
};

QString statusText(const WavestowViewController& c) {
    return c.statusBarText->text();
}

} // namespace

TEST(ManualAircheck, NothingLoaded) {
    ControllerStation s;
    TestController& c = s.make();
    // With no recording loaded, the test expects one alert and no hour-window dialog.
    c.exportAircheck();
    ASSERT_EQ(s.dialogs.alerts.size(), 1u);
    EXPECT_EQ(s.dialogs.alerts[0].title, "No recording loaded");
    EXPECT_EQ(s.dialogs.alerts[0].informativeText, "Open a recording first, then press A again.");
    EXPECT_TRUE(s.dialogs.hourWindowAlerts.empty());
}

TEST(ManualAircheck, DialogThenCancel) {
    LoadedDay s;
    TestController& c = s.loadDay();
    // The first value picks a button by index; 2 is "Cancel". The hours 6 and 9 are ignored after
    // cancelling.
    s.dialogs.hourWindowAnswers.push_back({2, 6, 9});
    c.exportAircheck();
    ASSERT_EQ(s.dialogs.hourWindowAlerts.size(), 1u);
    const HourWindowAlertRequest& dialog = s.dialogs.hourWindowAlerts[0];
    EXPECT_EQ(dialog.alert.title, "Build an aircheck");
    EXPECT_EQ(dialog.alert.informativeText,
              QString::fromUtf8(
                  "Wavestow can compile two kinds of aircheck from the loaded recording's marker "
                  "log:\n\n"
                  "  \u2022 Live DJ \u2014 pairs of Live On/Off (every time the mic was open)\n"
                  "  \u2022 Voicetracks \u2014 every voicetrack from setup through ending\n\n"
                  "Each segment is extended by 8\u00A0seconds before and after so the bed audio "
                  "reads clearly. Overlapping segments are merged.\n\n"
                  "Use the hour dropdowns to limit the export to a window \u2014 e.g. one DJ's "
                  "show. Defaults cover the full day.\n"));
    EXPECT_EQ(dialog.alert.buttons, (QStringList{"Live DJ", "Voicetracks", "Cancel"}));
    EXPECT_EQ(dialog.startCaption, "Starting with:");
    EXPECT_EQ(dialog.endCaption, "Ending with:");
    EXPECT_EQ(dialog.startHour, 0);
    EXPECT_EQ(dialog.endHour, 23);
    // Cancelling stops before any further alert or save panel.
    EXPECT_TRUE(s.dialogs.alerts.empty());
    EXPECT_TRUE(s.dialogs.savePanels.empty());
}

TEST(ManualAircheck, NoSegmentTexts) {
    struct Case {
        HourWindowAnswer answer;
        const char* title;
        const char* text;
    };
    const std::vector<Case> cases = {
        {{0, 6, 9},
         "No Live DJ segments found in 06:00\u201309:59",
         "The recording's marker log has no matched Live On/Off pairs in the chosen hour window "
         "to use. Make sure Brightdeck has captured them."},
        {{0, 5, 5},
         "No Live DJ segments found in 05:00\u201305:59",
         "The recording's marker log has no matched Live On/Off pairs in the chosen hour window "
         "to use. Make sure Brightdeck has captured them."},
        {{1, 0, 23},
         "No voicetrack segments found",
         "The recording's marker log has no matched voicetrack pairs to use. Make sure Brightdeck "
         "has captured them."},
    };
    LoadedDay s;
    TestController& c = s.loadDay();
    for (const Case& k : cases) {
        // One controller serves every case, so the alerts are cleared before each one and only
        // that case's alert is counted.
        s.dialogs.alerts.clear();
        s.dialogs.hourWindowAnswers.push_back(k.answer);
        c.exportAircheck();
        ASSERT_EQ(s.dialogs.alerts.size(), 1u);
        EXPECT_EQ(s.dialogs.alerts[0].title, QString::fromUtf8(k.title));
        EXPECT_EQ(s.dialogs.alerts[0].informativeText, QString::fromUtf8(k.text));
    }
    EXPECT_TRUE(s.dialogs.savePanels.empty());
}

TEST(ManualAircheck, HoursInEitherOrderOneSegmentSavedAndShown) {
    LoadedDay s;
    ConnectedHub hub(s);
    // The files are written and the controller made through the hub. The client must exist before
    // the controller that uses it, so loadDay cannot be used here.
    s.writeDayFiles();
    TestController* made = hub.makeController();
    ASSERT_TRUE(made);
    TestController& c = *made;
    c.loadRecording(s.audio, true);
    // The selected row names another day. The proposed name still uses the day of the loaded
    // audio.
    c.selectedDate = QStringLiteral("2026-05-08"); // the name follows the audio, not the row
    const QString chosen = s.exports + "/mine.mp3";
    // The hours come reversed, 10 then 6. The name "06-10" shows that they are put in order.
    s.dialogs.hourWindowAnswers.push_back({0, 10, 6});
    s.dialogs.saveAnswers.push_back(chosen);
    s.dialogs.alertAnswers.push_back(0); // "Show in Folder"

    // Hours 6 to 10 end at 11:00:00: the second segment starts after them.
    s.writeMarkers(s.day, "10:00:20,mic_start,,0\n10:00:30,mic_end,,0\n"
                          "11:01:30,mic_start,,0\n11:01:40,mic_end,,0\n");
    c.exportAircheck();
    ASSERT_EQ(s.dialogs.savePanels.size(), 1u);
    const SaveFileRequest& panel = s.dialogs.savePanels[0];
    EXPECT_EQ(panel.title, "Save Aircheck");
    EXPECT_EQ(panel.message, "Save the 1 Live DJ segment into one MP3 file");
    EXPECT_EQ(panel.proposedName, "Aircheck_Live_2026-05-10_06-10.mp3");
    // With no remembered folder, the panel opens in the station folder.
    EXPECT_EQ(panel.folder, s.station); // nothing remembered yet
    // The status text is set while the export runs. The export finishes later, so the saved alert
    // is awaited with waitUntil.
    EXPECT_EQ(statusText(c), QString::fromUtf8("Exporting aircheck\u2026"));
    // The chosen folder is remembered as soon as the panel returns, before the export ends.
    EXPECT_EQ(appSettings().value(kLastExportFolderKey).toString(), s.exports);

    ASSERT_TRUE(waitUntil([&] { return s.dialogs.alerts.size() == 1; }));
    EXPECT_EQ(s.dialogs.alerts[0].title, "Aircheck saved");
    EXPECT_EQ(s.dialogs.alerts[0].informativeText,
              "Wrote 1 Live DJ segment (total 00:00:26) to:\n\n" + chosen);
    EXPECT_EQ(s.dialogs.alerts[0].buttons, (QStringList{"Show in Folder", "OK"}));
    // Answer 0, "Show in Folder", reveals the written file.
    EXPECT_EQ(s.dialogs.revealedFiles, std::vector<QString>{chosen});
    const QJsonObject payload = hub.aircheckSaved();
    EXPECT_EQ(payload.value("label"), "manual");
    EXPECT_EQ(payload.value("mode"), "liveMic");
    EXPECT_EQ(payload.value("date"), "2026-05-10");
    EXPECT_EQ(payload.value("startHour"), 6);
    EXPECT_EQ(payload.value("endHour"), 10);
    EXPECT_EQ(payload.value("outputPath"), chosen);
    EXPECT_EQ(payload.value("segmentCount"), 1);
    // 26 seconds: the one padded segment from 10:00:12 to 10:00:38.
    EXPECT_EQ(payload.value("totalDurationSec"), 26.0);
    EXPECT_EQ(payload.value("source"), "manual");
    EXPECT_EQ(statusText(c), "");
    EXPECT_GT(readFile(chosen).size(), 0);
}

TEST(ManualAircheck, WholeDayPluralTexts) {
    LoadedDay s;
    TestController& c = s.loadDay();
    const QString chosen = s.exports + "/all.mp3";
    s.dialogs.hourWindowAnswers.push_back({0, 0, 23});
    s.dialogs.saveAnswers.push_back(chosen);
    s.dialogs.alertAnswers.push_back(1); // "OK"
    c.exportAircheck();
    ASSERT_EQ(s.dialogs.savePanels.size(), 1u);
    EXPECT_EQ(s.dialogs.savePanels[0].message, "Save the 2 Live DJ segments into one MP3 file");
    // For the full day, 0 to 23, the name carries no hour suffix. Two segments give plural wording
    // and 2*26 = 52 seconds.
    EXPECT_EQ(s.dialogs.savePanels[0].proposedName, "Aircheck_Live_2026-05-10.mp3");
    ASSERT_TRUE(waitUntil([&] { return s.dialogs.alerts.size() == 1; }));
    EXPECT_EQ(s.dialogs.alerts[0].informativeText,
              "Wrote 2 Live DJ segments (total 00:00:52) to:\n\n" + chosen);
    // Answer 1, "OK", reveals nothing.
    EXPECT_TRUE(s.dialogs.revealedFiles.empty());
}

TEST(ManualAircheck, CancelledPanelChangesNothingAndAFailedExportStillRemembersTheFolder) {
    LoadedDay s;
    TestController& c = s.loadDay();
    s.dialogs.hourWindowAnswers.push_back({0, 0, 23});
    c.setStatusText("before");
    // No save answer is queued, so the panel counts as cancelled. Settings and status stay as they
    // were.
    c.exportAircheck(); // the panel is cancelled
    EXPECT_FALSE(appSettings().contains(kLastExportFolderKey));
    EXPECT_EQ(statusText(c), "before");

    // An older day's audio: the panel comes, then the export refuses it.
    const QString legacy = s.dayFile(s.day, "m4a");
    // Renaming the audio to m4a while it stays loaded lets the panel appear. The export then
    // refuses the non-MP3 source.
    QFile::rename(s.audio, legacy);
    c.loadedFileURL = legacy;
    const QString failedFolder = s.exports + "/failed";
    QDir().mkpath(failedFolder);
    s.dialogs.hourWindowAnswers.push_back({0, 0, 23});
    s.dialogs.saveAnswers.push_back(failedFolder + "/x.mp3");
    c.exportAircheck();
    ASSERT_TRUE(waitUntil([&] { return s.dialogs.alerts.size() == 1; }));
    EXPECT_EQ(s.dialogs.alerts[0].title, "Aircheck failed");
    EXPECT_EQ(s.dialogs.alerts[0].style, AlertStyle::warning);
    EXPECT_TRUE(s.dialogs.alerts[0].informativeText.startsWith("Export only supports MP3 sources"))
        << s.dialogs.alerts[0].informativeText.toStdString();
    // The folder is remembered even though the export failed, because it was stored when the panel
    // returned.
    EXPECT_EQ(appSettings().value(kLastExportFolderKey).toString(), failedFolder);
    EXPECT_EQ(statusText(c), "");
    // A failed export leaves no output file behind.
    EXPECT_FALSE(QFile::exists(failedFolder + "/x.mp3"));
}
