#pragma once

// When scheduled airchecks are due, and the names their files get.

#include "airchecks/ScheduledAircheckCard.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <vector>

// One card to run now, for the day its window belongs to.
struct DueAircheck {
    int cardIndex = 0;
    QDate day;          // the day whose window has ended
    QString dateString; // that day as "yyyy-MM-dd"
};

// The cards to run at the local time now, in list order. A card is due when it is ready,
// lists the window's weekday, its window has ended (at the full hour after endHour; equal
// counts) and its lastRunDate is not the window's day. A window ending at midnight
// (endHour 23) belongs to the day that just ended: it is due at any time of the next day
// (so a launch the morning after still runs it once). Other missed days are not caught up.
std::vector<DueAircheck> dueAirchecks(const std::vector<ScheduledAircheckCard>& cards,
                                      const QDateTime& now);

// "yyyy-MM-dd" of a date, ASCII digits whatever the locale.
QString dateText(const QDate& day);

// The card's label made safe for a file name: every "/" becomes "_", control characters are
// dropped, tabs and Unicode space separators are trimmed from both ends, and the result is
// cut to at most maxBytes of UTF-8 on a character boundary.
QString fileSafeLabel(const QString& label, int maxBytes = 150);

// "Aircheck_<label>_<Live|VT>_<day>_<start>-<end>.mp3", hours as two digits.
QString scheduledAircheckFileName(const QString& label, AircheckMode mode,
                                  const QString& dateString, int startHour, int endHour);
