#pragma once

// The colour theme and the italic system font. Every colour is an sRGB QColor
// built once, at compile time, and shared; components are given on the 0..255 scale or as
// fractions where the theme defines them so. Each colour is exact to 16 bits per channel,
// as QColor::fromRgbF would store it.

#include <QColor>
#include <QFont>

namespace theme_detail {
constexpr ushort channel16(double fraction) {
    return ushort(fraction * 65535.0 + 0.5);
}
// Components 0..255 (the colour is component / 255), alpha as a fraction.
constexpr QColor rgb(int r, int g, int b, double alpha = 1.0) {
    return QColor(QColor::Rgb, channel16(alpha), ushort(r * 0x0101), ushort(g * 0x0101),
                  ushort(b * 0x0101));
}
// Components and alpha as fractions 0..1.
constexpr QColor rgbF(double r, double g, double b, double alpha = 1.0) {
    return QColor(QColor::Rgb, channel16(alpha), channel16(r), channel16(g), channel16(b));
}
// A grey of the given white level.
constexpr QColor white(double level) {
    return rgbF(level, level, level);
}
} // namespace theme_detail

// Banner and date list.
inline constexpr QColor kColorBannerBG = theme_detail::rgb(235, 235, 239);
inline constexpr QColor kColorBannerStroke = theme_detail::rgb(216, 214, 210);
inline constexpr QColor kColorTitle = theme_detail::rgb(26, 26, 26);
inline constexpr QColor kColorSlogan = theme_detail::rgb(92, 92, 92);
inline constexpr QColor kColorRec = theme_detail::rgb(229, 85, 85);
inline constexpr QColor kColorDayProgress = theme_detail::rgb(229, 85, 85, 0.55);
inline constexpr QColor kColorDateListBG = theme_detail::rgb(248, 248, 247);
inline constexpr QColor kColorDateListSep = theme_detail::rgb(236, 236, 236);
inline constexpr QColor kColorDateSelected = theme_detail::rgb(220, 232, 241);

// Lanes: separators and tints.
inline constexpr QColor kColorLaneSep = theme_detail::rgb(240, 240, 240);
inline constexpr QColor kColorLaneTintHour = theme_detail::rgb(217, 217, 217);
inline constexpr QColor kColorLaneTintBreak = theme_detail::rgb(236, 222, 219);
inline constexpr QColor kColorLaneTintVT = theme_detail::rgb(222, 230, 235);
inline constexpr QColor kColorLaneTintMic = theme_detail::rgb(222, 235, 231);
inline constexpr QColor kColorLaneTintEAS = theme_detail::rgb(235, 224, 233);
inline constexpr QColor kColorLaneTintCustom = theme_detail::rgb(241, 236, 222);

// Markers (and the filter bar's swatches).
inline constexpr QColor kColorMarkerHour = theme_detail::rgb(85, 85, 85);
inline constexpr QColor kColorMarkerBreak = theme_detail::rgb(216, 91, 64);
inline constexpr QColor kColorMarkerVT = theme_detail::rgb(74, 143, 190);
inline constexpr QColor kColorMarkerMic = theme_detail::rgb(79, 181, 155);
inline constexpr QColor kColorMarkerEAS = theme_detail::rgb(181, 84, 168);
inline constexpr QColor kColorMarkerCustom = theme_detail::rgb(229, 183, 59);
inline constexpr QColor kColorMarkerSilence = theme_detail::rgb(229, 126, 34);

// Playhead, summary bar, time axis, transport.
inline constexpr QColor kColorPlayhead = theme_detail::rgb(229, 57, 43);
inline constexpr QColor kColorSummaryTop = theme_detail::rgb(106, 143, 168);
inline constexpr QColor kColorSummaryBot = theme_detail::rgb(84, 123, 150);
inline constexpr QColor kColorWaveform = theme_detail::white(1.0);
inline constexpr QColor kColorSelectionBand = theme_detail::rgbF(1.0, 0.86, 0.31, 0.45);
inline constexpr QColor kColorTimeAxisBG = theme_detail::rgb(244, 244, 242);
inline constexpr QColor kColorTransportBG = theme_detail::rgb(250, 250, 250);
inline constexpr QColor kColorExportGold = theme_detail::rgbF(0.97, 0.78, 0.20);
inline constexpr QColor kColorExportGoldDark = theme_detail::rgbF(0.78, 0.55, 0.10);
inline constexpr QColor kColorCheckboxNeutral = theme_detail::white(0.65);

// Input-level lamps of the live date row.
inline constexpr QColor kColorLEDLow = theme_detail::rgb(96, 137, 171);
inline constexpr QColor kColorLEDMed = theme_detail::rgb(168, 144, 120);
inline constexpr QColor kColorLEDHot = theme_detail::rgb(152, 134, 197);
inline constexpr QColor kColorLEDOff = theme_detail::white(0.78);

// The system font of pointSize in its italic variant; the plain system font of that size
// when the font's family has no italic or oblique style (Qt would only slant it).
// Needs a QGuiApplication.
QFont italicSystemFont(qreal pointSize);
// The same choice for any font: italic when its resolved family has a real italic or
// oblique style, else the font unchanged.
QFont italicVariantOf(const QFont& plain);

// The system font (or its fixed-pitch one) at a size given in the layout's points, which the
// views draw one to a pixel.
QFont systemFont(qreal size, QFont::Weight weight = QFont::Normal);
QFont monospacedSystemFont(qreal size, QFont::Weight weight = QFont::Normal);
