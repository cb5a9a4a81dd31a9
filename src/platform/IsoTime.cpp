/*
 * Converts between seconds since 1970 held as doubles and fixed-layout time texts, with Qt's
 * QDateTime doing the calendar work. Each formatter first floors the instant to whole
 * milliseconds; the ISO text is written in UTC and the clock texts in the process's local zone.
 * Parsing walks the text at fixed offsets with a small digit reader. It checks the field ranges,
 * lets QDate reject impossible dates, and then applies the zone offset and the fraction.
 */
#include "platform/IsoTime.h"

#include <QDateTime>
#include <QTimeZone>
#include <cmath>

namespace {

// Reads exactly count decimal digits starting at pos; a span past the end or any non-digit fails
// and leaves out unchanged.
bool digits(std::string_view text, size_t pos, size_t count, int& out) {
    if (pos + count > text.size()) {
        return false;
    }
    int value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    out = value;
    return true;
}

// std::floor rather than truncation keeps instants before 1970 in their own millisecond: -0.0005 s
// gives -1 ms, not 0.
qint64 floorMsecs(double seconds) {
    return static_cast<qint64>(std::floor(seconds * 1000.0));
}

} // namespace

std::string formatIso8601UtcMillis(double secondsSince1970) {
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(floorMsecs(secondsSince1970), Qt::UTC);
    return utc.toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz'Z'").toStdString();
}

std::optional<double> parseIso8601WithFraction(std::string_view text, IsoFraction fraction) {
    int year, month, day, hour, minute, second;
    // The length check of at least 20 makes the direct reads of indexes 4 through 19 in range,
    // including text[19] below.
    if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' ||
        !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day) ||
        text[10] != 'T' || !digits(text, 11, 2, hour) || text[13] != ':' ||
        !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    size_t pos = 19;
    double fractionSec = 0;
    if (text[pos] == '.') {
        ++pos;
        double scale = 0.1;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            fractionSec += scale * (text[pos] - '0');
            scale /= 10;
            ++pos;
        }
        // Still at 20 means a dot with no digit after it, as in "12:00:05.Z".
        if (pos == 20) {
            return std::nullopt;
        }
    } else if (fraction == IsoFraction::required) {
        return std::nullopt;
    }
    // A zone designator is mandatory, so text that ends after the seconds or the fraction is
    // rejected.
    if (pos >= text.size()) {
        return std::nullopt;
    }
    int offsetSec = 0;
    if (text[pos] == 'Z') {
        ++pos;
    } else if (text[pos] == '+' || text[pos] == '-') {
        const int sign = text[pos] == '-' ? -1 : 1;
        int oh = 0, om = 0;
        if (!digits(text, pos + 1, 2, oh)) {
            return std::nullopt;
        }
        size_t minutesAt = pos + 3;
        if (minutesAt < text.size() && text[minutesAt] == ':') {
            ++minutesAt;
        }
        if (!digits(text, minutesAt, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        // "-05:30" gives -19800, and subtracting it turns 10:00 local into 15:30 UTC.
        offsetSec = sign * (oh * 3600 + om * 60);
        pos = minutesAt + 2;
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    // QDate rejects dates such as February 30. A leap second of 60 is refused here too.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const QDateTime utc(date, QTime(hour, minute, second), Qt::UTC);
    return double(utc.toSecsSinceEpoch()) - offsetSec + fractionSec;
}

std::string formatLocalClockMillis(double secondsSince1970) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(floorMsecs(secondsSince1970));
    return local.toString(u"HH:mm:ss.zzz").toStdString();
}

std::string formatLocalClock(double secondsSince1970) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(floorMsecs(secondsSince1970));
    return local.toString(u"HH:mm:ss").toStdString();
}
