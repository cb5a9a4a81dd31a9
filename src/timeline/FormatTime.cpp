/*
 * Splits the clamped seconds into hours, minutes and seconds, each cut toward zero, and pads each
 * to two digits; infinite or not-a-number input reads as zero.
 */
#include "timeline/FormatTime.h"

#include <cmath>

QString formatTime(double seconds, bool includeSeconds) {
    const double t = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    const auto hours = static_cast<long long>(t / 3600);
    // 3725.9 s gives 1 h, 2 min and 5 s, so the text is "01:02:05".
    const auto minutes = static_cast<int>(std::fmod(t, 3600) / 60);
    const auto secs = static_cast<int>(std::fmod(t, 60));
    const auto two = [](long long v) {
        return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
    };
    QString text = two(hours) + QLatin1Char(':') + two(minutes);
    if (includeSeconds) {
        text += QLatin1Char(':') + two(secs);
    }
    return text;
}
