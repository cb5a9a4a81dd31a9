/*
 * Gives each quality preset its display text and reads the saved choice back from the
 * application's settings. The numbers behind the text come from the constexpr accessors in the
 * header.
 */
#include "capture/QualityLevel.h"

#include "platform/Settings.h"

#include <cmath>

WSQualityLevel WSQualityLevel::current() {
    QSettings settings = appSettings();
    // A missing key takes the default directly, before any conversion is tried.
    if (!settings.contains(kQualityLevelKey)) {
        return defaultLevel();
    }
    return fromRawValue(settingsInteger(settings.value(kQualityLevelKey))).value_or(defaultLevel());
}

QString WSQualityLevel::label() const {
    switch (value_) {
    case crummy:
        return QStringLiteral("Crummy");
    case prettyGood:
        return QStringLiteral("Pretty Good");
    case good:
        return QStringLiteral("Good");
    case reallyGood:
        return QStringLiteral("Really Good");
    case crazyGood:
        return QStringLiteral("Crazy Good");
    }
    // Only reached for a value outside the five enumerators, and it yields empty text.
    return QString();
}

QString WSQualityLevel::detailString() const {
    // 22050 Hz gives 22.05, which is not whole, so it is shown with one decimal as "22.1"; a whole
    // rate such as 48000 would give "48".
    const double kHz = double(sampleRate()) / 1000.0;
    // QString::number is locale-free ('f' as printf's %f, rounding the exact binary value).
    const QString rate = QString::number(kHz, 'f', kHz == std::floor(kHz) ? 0 : 1);
    const QString channelWord = channels() == 1 ? QStringLiteral("mono") : QStringLiteral("stereo");
    return rate + QStringLiteral(" kHz ") + channelWord + QStringLiteral(" \u00B7 ") +
           QString::number(bitrateKbps()) + QStringLiteral(" kbps MP3");
}
