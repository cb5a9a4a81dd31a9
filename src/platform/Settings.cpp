/*
 * Opens the two native-format user settings stores and reads any stored QVariant as a saturating
 * 64-bit integer. settingsInteger picks a conversion by the variant's type: integer types convert
 * directly or clamp, floating values go through fromDouble and text goes through leadingInteger,
 * so no input can overflow.
 */
#include "platform/Settings.h"

#include <cmath>
#include <limits>

QSettings appSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Kelvarin", "Wavestow");
}

QSettings stationSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Kelvarin", "Station");
}

namespace {

constexpr long long kMax = std::numeric_limits<long long>::max();
constexpr long long kMin = std::numeric_limits<long long>::min();

// NaN has no integer and reads as 0. The upper test uses 2^63 itself because the largest long long
// is not exactly representable as a double; 1e19 saturates to kMax and -1e19 to kMin.
long long fromDouble(double d) {
    if (std::isnan(d)) {
        return 0;
    }
    if (d >= 9223372036854775808.0) {
        return kMax;
    }
    if (d < -9223372036854775808.0) {
        return kMin;
    }
    return static_cast<long long>(d); // truncates toward zero
}

long long leadingInteger(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    // Digits are accumulated with the sign already applied, so a negative number can reach kMin,
    // whose magnitude exceeds kMax. Example: " -42x" skips the space, takes the minus, builds -4
    // then -42 and stops at x.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i].unicode() - u'0';
        if (negative) {
            if (value < (kMin + digit) / 10) {
                return kMin;
            }
            value = value * 10 - digit;
        } else {
            if (value > (kMax - digit) / 10) {
                return kMax;
            }
            value = value * 10 + digit;
        }
    }
    return value;
}

} // namespace

long long settingsInteger(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return value.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        // Unsigned values above kMax would wrap negative on a plain cast, so they clamp.
        const qulonglong u = value.toULongLong();
        return u > qulonglong(kMax) ? kMax : static_cast<long long>(u);
    }
    case QMetaType::Float:
    case QMetaType::Double:
        return fromDouble(value.toDouble());
    case QMetaType::QString:
        return leadingInteger(value.toString());
    case QMetaType::QByteArray:
        return leadingInteger(QString::fromUtf8(value.toByteArray()));
    default:
        return 0;
    }
}
