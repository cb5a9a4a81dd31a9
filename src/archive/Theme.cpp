/*
 * Builds the interface fonts from the system's general and fixed fonts: plain ones sized in whole
 * pixels with a weight, and an italic one in points, which is asked for only when the family Qt
 * draws with has a slanted style and is otherwise the plain font unchanged. A compile-time check
 * also ties the version constant to the build's project version.
 */
#include "archive/Theme.h"

#include "archive/Constants.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <algorithm>
#include <string_view>

#ifdef WAVESTOW_PROJECT_VERSION
// Checked only when the build defines the project version macro; a mismatch stops compilation.
static_assert(std::string_view(kWavestowVersion) == WAVESTOW_PROJECT_VERSION,
              "kWavestowVersion must equal the project version in CMakeLists.txt");
#endif

QFont italicVariantOf(const QFont& plain) {
    // The family Qt actually draws with ("Sans Serif" is only an alias).
    const QString family = QFontInfo(plain).family();
    const QStringList styles = QFontDatabase::styles(family);
    // Each style is probed at size 12, and any style that is not normal, italic or oblique,
    // counts.
    const bool hasSlantedStyle =
        std::any_of(styles.begin(), styles.end(), [&](const QString& style) {
            return QFontDatabase::font(family, style, 12).style() != QFont::StyleNormal;
        });
    if (!hasSlantedStyle) {
        return plain;
    }
    QFont italic = plain;
    italic.setStyle(QFont::StyleItalic); // Qt takes the oblique style when there is no italic
    return italic;
}

// Sized in points, unlike systemFont and monospacedSystemFont, which set pixels.
QFont italicSystemFont(qreal pointSize) {
    QFont plain = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    plain.setPointSizeF(pointSize);
    return italicVariantOf(plain);
}

namespace {
QFont sizedFont(QFont font, qreal size, QFont::Weight weight) {
    // Rounds half up with at least one pixel: 12.5 gives 13, and 0.3 gives 1.
    font.setPixelSize(std::max(1, int(size + 0.5)));
    font.setWeight(weight);
    return font;
}
} // namespace

QFont systemFont(qreal size, QFont::Weight weight) {
    return sizedFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont), size, weight);
}

QFont monospacedSystemFont(qreal size, QFont::Weight weight) {
    return sizedFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), size, weight);
}
