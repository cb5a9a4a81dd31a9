#pragma once

// The five recording-quality presets. All are 22050 Hz mono; they differ only
// in the constant MP3 bit rate. The choice is stored as its raw value under "WSQualityLevel"
// in appSettings(); the settings window writes it, the recorder reads current() when it is
// created and whenever it opens a day file that has no usable manifest.

#include <QString>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>

inline constexpr char kQualityLevelKey[] = "WSQualityLevel";

class WSQualityLevel {
public:
    enum Value : int { crummy = 0, prettyGood = 1, good = 2, reallyGood = 3, crazyGood = 4 };

    constexpr WSQualityLevel(Value value) : value_(value) {}

    // The preset of a raw value 0..4; none for any other integer.
    static constexpr std::optional<WSQualityLevel> fromRawValue(long long raw) {
        if (raw < crummy || raw > crazyGood) {
            return std::nullopt;
        }
        return WSQualityLevel(static_cast<Value>(raw));
    }
    // The five presets in raw-value order, crummy first.
    static constexpr std::array<WSQualityLevel, 5> allCases() {
        return {crummy, prettyGood, good, reallyGood, crazyGood};
    }
    // The default preset: good.
    static constexpr WSQualityLevel defaultLevel() { return good; }

    // The saved preset, read from appSettings() on every call: good when nothing is stored
    // under kQualityLevelKey; otherwise the stored value read as an integer
    // (settingsInteger: text that is not a number reads as 0) through fromRawValue, and good
    // for an integer outside 0..4.
    static WSQualityLevel current();

    constexpr Value value() const { return value_; }
    constexpr int rawValue() const { return value_; }

    QString label() const; // "Crummy", "Pretty Good", "Good", "Really Good", "Crazy Good"
    constexpr int sampleRate() const { return 22050; }
    constexpr int channels() const { return 1; }
    constexpr int bitrateKbps() const {
        constexpr int rates[] = {8, 16, 24, 48, 96};
        return rates[value_];
    }
    // Approximate megabytes per hour: bit rate * 3600 / 8 / 1024, in that order.
    constexpr double oneHourMB() const { return double(bitrateKbps()) * 3600.0 / 8.0 / 1024.0; }
    // "22.1 kHz mono · 24 kbps MP3" (middle dot U+00B7); the rate in kHz as "%.0f" when whole,
    // else "%.1f", whatever the locale.
    QString detailString() const;

    friend constexpr bool operator==(WSQualityLevel a, WSQualityLevel b) {
        return a.value_ == b.value_;
    }

private:
    Value value_;
};

template <> struct std::hash<WSQualityLevel> {
    size_t operator()(WSQualityLevel level) const noexcept {
        return std::hash<int>()(level.rawValue());
    }
};
