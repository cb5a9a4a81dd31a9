/*
 * Holds the texts and small helpers of the aircheck built on request: the hour-window dialog, the
 * mapping from its button to a mode, the alerts for no segments and for a saved file, the save
 * panel message and the proposed file name. The controller's exportAircheck uses them in that
 * order. The button order in buildAircheckDialog must match aircheckModeOfAnswer, and the order in
 * aircheckSavedAlert must match the controller's check for index 0.
 */
#include "airchecks/ManualAircheck.h"

#include "archive/DayFiles.h"
#include "archive/DayList.h"
#include "timeline/FormatTime.h"

#include <QFileInfo>
#include <algorithm>

namespace {

// Names the marker pair in the no-segments alert's text.
QString pairWord(AircheckMode mode) {
    return mode == AircheckMode::liveMic ? QStringLiteral("Live On/Off")
                                         : QStringLiteral("voicetrack");
}

// One segment is singular, any other count plural: "1 Live DJ segment", "3 voicetrack segments".
QString segmentsText(AircheckMode mode, int count) {
    return QString::number(count) + QLatin1Char(' ') + aircheckKindWord(mode) +
           (count == 1 ? QStringLiteral(" segment") : QStringLiteral(" segments"));
}

} // namespace

HourWindow HourWindow::ordered(int a, int b) {
    // For example, (20, 6) gives {6, 20}, so an end chosen before the start still makes a valid
    // window.
    return HourWindow{std::min(a, b), std::max(a, b)};
}

HourWindowAlertRequest buildAircheckDialog() {
    HourWindowAlertRequest request;
    request.alert.title = QStringLiteral("Build an aircheck");
    request.alert.informativeText =
        QStringLiteral("Wavestow can compile two kinds of aircheck from the loaded recording's "
                       "marker log:\n"
                       "\n"
                       "  \u2022 Live DJ \u2014 pairs of Live On/Off (every time the mic was "
                       "open)\n"
                       "  \u2022 Voicetracks \u2014 every voicetrack from setup through ending\n"
                       "\n"
                       "Each segment is extended by ") +
        QString::number(int(kAircheckContextSec)) +
        QStringLiteral("\u00A0seconds before and after so the bed audio reads clearly. "
                       "Overlapping segments are merged.\n"
                       "\n"
                       "Use the hour dropdowns to limit the export to a window \u2014 e.g. one "
                       "DJ's show. Defaults cover the full day.\n");
    request.alert.style = AlertStyle::informational;
    request.alert.buttons = {QStringLiteral("Live DJ"), QStringLiteral("Voicetracks"),
                             QStringLiteral("Cancel")};
    request.startCaption = QStringLiteral("Starting with:");
    request.endCaption = QStringLiteral("Ending with:");
    // The defaults cover hours 0 to 23, the whole day.
    request.startHour = 0;
    request.endHour = 23;
    return request;
}

std::optional<AircheckMode> aircheckModeOfAnswer(int button) {
    // The index follows the buttons' order. Cancel (2) and any other value give no mode.
    switch (button) {
    case 0:
        return AircheckMode::liveMic;
    case 1:
        return AircheckMode::voicetracked;
    default:
        return std::nullopt;
    }
}

QString aircheckKindWord(AircheckMode mode) {
    return mode == AircheckMode::liveMic ? QStringLiteral("Live DJ") : QStringLiteral("voicetrack");
}

AlertRequest noSegmentsAlert(AircheckMode mode, const HourWindow& window) {
    AlertRequest alert;
    alert.title =
        QStringLiteral("No ") + aircheckKindWord(mode) + QStringLiteral(" segments found");
    if (!window.isWholeDay()) {
        // The window is shown as full hours, for example "No Live DJ segments found in
        // 06:00–20:59".
        alert.title += QStringLiteral(" in ") + QString::asprintf("%02d:00", window.startHour) +
                       QStringLiteral("\u2013") + QString::asprintf("%02d:59", window.endHour);
    }
    alert.informativeText =
        QStringLiteral("The recording's marker log has no matched ") + pairWord(mode) +
        QStringLiteral(" pairs") +
        (window.isWholeDay() ? QString() : QStringLiteral(" in the chosen hour window")) +
        QStringLiteral(" to use. Make sure Brightdeck has captured them.");
    alert.style = AlertStyle::informational;
    return alert;
}

QString aircheckSavePanelMessage(AircheckMode mode, int count) {
    return QStringLiteral("Save the ") + segmentsText(mode, count) +
           QStringLiteral(" into one MP3 file");
}

QString manualAircheckFileName(AircheckMode mode, const QString& dayKey, const HourWindow& window) {
    // For example, voicetracks on day <day> with window 6 to 20 give
    // "Aircheck_VT_<day>_06-20.mp3". A whole-day window adds no hours.
    QString name = QStringLiteral("Aircheck_") +
                   (mode == AircheckMode::liveMic ? QStringLiteral("Live") : QStringLiteral("VT")) +
                   QLatin1Char('_') + dayKey;
    if (!window.isWholeDay()) {
        name += QString::asprintf("_%02d-%02d", window.startHour, window.endHour);
    }
    return name + QStringLiteral(".mp3");
}

AlertRequest aircheckSavedAlert(AircheckMode mode, int count, double totalSec,
                                const QString& path) {
    AlertRequest alert;
    alert.title = QStringLiteral("Aircheck saved");
    alert.informativeText = QStringLiteral("Wrote ") + segmentsText(mode, count) +
                            QStringLiteral(" (total ") + formatTime(totalSec, true) +
                            QStringLiteral(") to:\n\n") + path;
    alert.style = AlertStyle::informational;
    // "Show in Folder" must stay at index 0, which the controller checks to reveal the file.
    alert.buttons = {QStringLiteral("Show in Folder"), QStringLiteral("OK")};
    return alert;
}
