/*
 * Decides which scheduled aircheck cards are due at a given local time, and builds the names their
 * output files get. dueAirchecks checks each card in list order against its readiness, its
 * weekday, its window's end and its last run stamp. It reports the day the window belongs to, with
 * that day's dateText; the caller stores that text as lastRunDate, so the same window is not
 * reported again. fileSafeLabel supplies the label part of scheduledAircheckFileName.
 */
#include "airchecks/AircheckScheduler.h"

#include <algorithm>

namespace {

bool listsDay(const ScheduledAircheckCard& card, const QDate& day) {
    return std::find(card.daysOfWeek.begin(), card.daysOfWeek.end(), day.dayOfWeek()) !=
           card.daysOfWeek.end();
}

constexpr double kMidnightSec = 86400.0;

} // namespace

std::vector<DueAircheck> dueAirchecks(const std::vector<ScheduledAircheckCard>& cards,
                                      const QDateTime& now) {
    const QDate today = now.date();
    const QTime time = now.time();
    // Whole seconds since midnight; milliseconds are dropped. For example, 14:30:05 gives 52205.
    const double secondsOfDay = time.hour() * 3600.0 + time.minute() * 60.0 + time.second();
    std::vector<DueAircheck> due;
    for (size_t i = 0; i < cards.size(); ++i) {
        const ScheduledAircheckCard& card = cards[i];
        if (!card.isReady()) {
            continue;
        }
        const double windowEndSec = hourWindowEndSec(card.endHour);
        // A window ending at midnight has ended once the next day began.
        const QDate day = windowEndSec == kMidnightSec ? today.addDays(-1) : today;
        if (!listsDay(card, day)) {
            continue;
        }
        // A past day's window has always ended. Today's counts as ended when its end equals the
        // current second, so a tick at exactly 21:00:00 runs a window with endHour 20.
        if (day == today && windowEndSec > secondsOfDay) {
            continue;
        }
        const QString dateString = dateText(day);
        // The stamp is compared as text, so it must be written with dateText's format to match.
        if (card.lastRunDate == dateString) {
            continue;
        }
        // cardIndex is the card's position in the given vector, which the runner uses to find it
        // again.
        due.push_back(DueAircheck{int(i), day, dateString});
    }
    return due;
}

QString dateText(const QDate& day) {
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

QString fileSafeLabel(const QString& label, int maxBytes) {
    QString kept;
    // The label is walked by code point, so characters outside the BMP are not split. The slash is
    // replaced before trimming, so a leading "/" survives as "_".
    for (const char32_t c : label.toUcs4()) {
        if (c == U'/') {
            kept += QLatin1Char('_');
        } else if (QChar::category(c) != QChar::Other_Control) {
            kept += QString::fromUcs4(&c, 1);
        }
    }
    kept = trimmedSpaces(kept);
    QString cut;
    int bytes = 0;
    for (const char32_t c : kept.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        const int size = int(character.toUtf8().size());
        // The cut stops at the first character that does not fit, and no later, shorter one is
        // taken. For example, maxBytes 4 and "abcé" keep "abc", because é needs 2 bytes and 3 + 2
        // > 4.
        if (bytes + size > maxBytes) {
            break;
        }
        bytes += size;
        cut += character;
    }
    // Trimmed again because the cut can end on spaces that were inside the label.
    return trimmedSpaces(cut);
}

QString scheduledAircheckFileName(const QString& label, AircheckMode mode,
                                  const QString& dateString, int startHour, int endHour) {
    return QStringLiteral("Aircheck_") + fileSafeLabel(label) + QLatin1Char('_') +
           (mode == AircheckMode::liveMic ? QStringLiteral("Live") : QStringLiteral("VT")) +
           QLatin1Char('_') + dateString + QString::asprintf("_%02d-%02d.mp3", startHour, endHour);
}
