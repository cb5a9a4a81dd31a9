#pragma once

// The texts and names of the aircheck built on request from the loaded day.

#include "airchecks/AircheckSegments.h"
#include "platform/Dialogs.h"

#include <QString>
#include <optional>

// The hour window chosen in the dialog, in order (start <= end).
struct HourWindow {
    int startHour = 0;
    int endHour = 23;

    // Two hours in either order.
    static HourWindow ordered(int a, int b);
    bool isWholeDay() const { return startHour == 0 && endHour == 23; }
};

// The dialog asking for the kind of aircheck and the hour window; its buttons are
// "Live DJ", "Voicetracks" and "Cancel".
HourWindowAlertRequest buildAircheckDialog();
// The mode of the dialog's answer; none for "Cancel" or a dialog closed otherwise.
std::optional<AircheckMode> aircheckModeOfAnswer(int button);

// "Live DJ" or "voicetrack": the kind of segment in texts.
QString aircheckKindWord(AircheckMode mode);

// The alert shown when no segment is left.
AlertRequest noSegmentsAlert(AircheckMode mode, const HourWindow& window);
// "Save the <n> <kind> segment(s) into one MP3 file".
QString aircheckSavePanelMessage(AircheckMode mode, int count);
// "Aircheck_<Live|VT>_<day>[_HH-HH].mp3"; the hour part only for a window short of the day.
QString manualAircheckFileName(AircheckMode mode, const QString& dayKey, const HourWindow& window);
// The success alert; its first button shows the file in its folder.
AlertRequest aircheckSavedAlert(AircheckMode mode, int count, double totalSec, const QString& path);
