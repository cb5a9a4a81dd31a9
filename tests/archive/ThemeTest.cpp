// Shared constants, theme colours, the italic font and the small archive helpers.
#include "archive/Theme.h"
#include "archive/ArchiveHelpers.h"
#include "archive/Constants.h"
#include "archive/DayFiles.h"
#include "platform/Settings.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

// ---- Constants -------------------------------------------------------------------------

TEST(Constants, VersionAndSwitches) {
    // Pins each switch and tuning value to an exact number, so any change to one of them fails
    // here and must be made on purpose.
    EXPECT_STREQ(kWavestowVersion, "0.1.128");
    EXPECT_TRUE(kVerboseTimingDiagnostics);
    // 24 × 60 × 60 seconds; the comparison is exact, so this must stay a whole-day count with no
    // fraction.
    EXPECT_EQ(kSecondsInDay, 86400.0);
    EXPECT_EQ(kRecordingStartOffsetSec, 0.0);
    EXPECT_EQ(kMaxUndoDepth, 20);
    EXPECT_EQ(kSelectionEdgeHitTolerance, 5.0);
    EXPECT_EQ(kLongPressSeconds, 0.6);
    EXPECT_EQ(kLongPressMoveCancelPx, 3.0);
}

TEST(Constants, LayoutSizes) {
    // Each pair holds a constant's value and the number it must equal, both as doubles, so
    // whole-pixel sizes and fractions such as the 0.55 alpha are checked by one loop.
    const std::pair<double, double> sizes[] = {
        {kDateListWidth, 280},     {kLaneLabelsColumnWidth, 76}, {kLaneHeight, 32},
        {kTimeAxisHeight, 32},     {kSummaryBarHeight, 50},      {kSummaryBarHeightMax, 180},
        {kActionBarHandleH, 8},    {kFilterBarHeight, 46},       {kZoomBarHeight, 44},
        {kTransportHeight, 120},   {kVUMeterWidth, 30},          {kExportButtonWidth, 240},
        {kExportButtonHeight, 38}, {kWaveformZoomFadeStart, 2},  {kWaveformZoomFadeEnd, 4},
        {kWaveformBaseAlpha, 0.55}};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        // A value alone does not name its constant, so the index tells which entry failed; new
        // entries are best added at the end to keep the indices that are already known.
        EXPECT_EQ(sizes[i].first, sizes[i].second) << "entry " << i;
    }
}

TEST(Constants, UserSettingsKeyNames) {
    EXPECT_STREQ(kActionBarHeightKey, "WavestowActionBarHeight");
    EXPECT_STREQ(kSourceModeKey, "WavestowSourceMode");
    EXPECT_STREQ(kAutoResumeOnLaunchKey, "WavestowAutoResumeOnLaunch");
    EXPECT_STREQ(kLastExportFolderKey, "WavestowLastExportFolder");
    EXPECT_STREQ(kStationFolderPathKey, "StationFolderPath");
}

// ---- Colours ---------------------------------------------------------------------------

struct ColourCase {
    // Stringized constant name; it becomes the test's own name through the generator at the end of
    // the instantiation, and is also what PrintTo prints.
    const char* name;
    QColor colour;
    double r, g, b, a; // fractions
};
// Short parameter text in test names and failure messages.
void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << c.name;
}

// Turns an 8-bit channel into a fraction, e.g. c255(229) = 229 / 255 ≈ 0.898; constexpr, so it can
// be used in the case list.
constexpr double c255(int v) {
    return v / 255.0;
}

class ThemeColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ThemeColour, MatchesTheTheme) {
    const auto& c = GetParam();
    const double tolerance = 1.0 / 65535.0; // one step of a 16-bit channel
    EXPECT_TRUE(c.colour.isValid());
    // A colour kept in HSV or another spec would have redF() and the other channels converted on
    // each call, so this requires the constant to be stored as RGB.
    EXPECT_EQ(c.colour.spec(), QColor::Rgb);
    EXPECT_NEAR(c.colour.redF(), c.r, tolerance);
    EXPECT_NEAR(c.colour.greenF(), c.g, tolerance);
    EXPECT_NEAR(c.colour.blueF(), c.b, tolerance);
    EXPECT_NEAR(c.colour.alphaF(), c.a, tolerance);
}

// One argument gives both the label (#name) and the value. RGB255(kColorRec, 229, 85, 85, 1)
// becomes {"kColorRec", kColorRec, c255(229), c255(85), c255(85), 1}; alpha is already a fraction
// and is passed through unchanged.
#define RGB255(name, r, g, b, a)                                                                   \
    ColourCase {                                                                                   \
#name, name, c255(r), c255(g), c255(b), a                                                  \
    }
// Constants that are defined by fractions rather than 8-bit values are written as plain ColourCase
// entries; the generator names each instance after its constant, so every name must be unique and
// a valid identifier.
INSTANTIATE_TEST_SUITE_P(
    Theme, ThemeColour,
    ::testing::Values(
        RGB255(kColorBannerBG, 235, 235, 239, 1), RGB255(kColorBannerStroke, 216, 214, 210, 1),
        RGB255(kColorTitle, 26, 26, 26, 1), RGB255(kColorSlogan, 92, 92, 92, 1),
        RGB255(kColorRec, 229, 85, 85, 1), RGB255(kColorDayProgress, 229, 85, 85, 0.55),
        RGB255(kColorDateListBG, 248, 248, 247, 1), RGB255(kColorDateListSep, 236, 236, 236, 1),
        RGB255(kColorDateSelected, 220, 232, 241, 1), RGB255(kColorLaneSep, 240, 240, 240, 1),
        RGB255(kColorLaneTintHour, 217, 217, 217, 1), RGB255(kColorLaneTintBreak, 236, 222, 219, 1),
        RGB255(kColorLaneTintVT, 222, 230, 235, 1), RGB255(kColorLaneTintMic, 222, 235, 231, 1),
        RGB255(kColorLaneTintEAS, 235, 224, 233, 1), RGB255(kColorLaneTintCustom, 241, 236, 222, 1),
        RGB255(kColorMarkerHour, 85, 85, 85, 1), RGB255(kColorMarkerBreak, 216, 91, 64, 1),
        RGB255(kColorMarkerVT, 74, 143, 190, 1), RGB255(kColorMarkerMic, 79, 181, 155, 1),
        RGB255(kColorMarkerEAS, 181, 84, 168, 1), RGB255(kColorMarkerCustom, 229, 183, 59, 1),
        RGB255(kColorMarkerSilence, 229, 126, 34, 1), RGB255(kColorPlayhead, 229, 57, 43, 1),
        RGB255(kColorSummaryTop, 106, 143, 168, 1), RGB255(kColorSummaryBot, 84, 123, 150, 1),
        ColourCase{"kColorWaveform", kColorWaveform, 1, 1, 1, 1},
        ColourCase{"kColorSelectionBand", kColorSelectionBand, 1.0, 0.86, 0.31, 0.45},
        RGB255(kColorTimeAxisBG, 244, 244, 242, 1), RGB255(kColorTransportBG, 250, 250, 250, 1),
        ColourCase{"kColorExportGold", kColorExportGold, 0.97, 0.78, 0.20, 1},
        ColourCase{"kColorExportGoldDark", kColorExportGoldDark, 0.78, 0.55, 0.10, 1},
        ColourCase{"kColorCheckboxNeutral", kColorCheckboxNeutral, 0.65, 0.65, 0.65, 1},
        RGB255(kColorLEDLow, 96, 137, 171, 1), RGB255(kColorLEDMed, 168, 144, 120, 1),
        RGB255(kColorLEDHot, 152, 134, 197, 1),
        ColourCase{"kColorLEDOff", kColorLEDOff, 0.78, 0.78, 0.78, 1}),
    [](const auto& info) { return std::string(info.param.name); });
#undef RGB255

// QColor equality is exact, so a constant that lands one 16-bit step away passes the tolerance
// check above but fails here.
TEST(ThemeColours, EqualWhatQtBuildsFromTheSameFractions) {
    EXPECT_EQ(kColorDayProgress, QColor::fromRgbF(229 / 255.f, 85 / 255.f, 85 / 255.f, 0.55f));
    EXPECT_EQ(kColorSelectionBand, QColor::fromRgbF(1.0f, 0.86f, 0.31f, 0.45f));
    EXPECT_EQ(kColorPlayhead, QColor(229, 57, 43));
}

// ---- Italic font -----------------------------------------------------------------------

namespace {

// True if any named style of the family yields a font whose style is italic or oblique; a family
// with no styles listed counts as plain.
bool familyHasSlantedStyle(const QString& family) {
    const QStringList styles = QFontDatabase::styles(family);
    return std::any_of(styles.begin(), styles.end(), [&](const QString& style) {
        return QFontDatabase::font(family, style, 12).style() != QFont::StyleNormal;
    });
}

} // namespace

TEST(ItalicSystemFont, KeepsTheSystemFamilyAndRequestedSize) {
    const QFont font = italicSystemFont(13.5);
    EXPECT_EQ(font.pointSizeF(), 13.5);
    EXPECT_EQ(font.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    // QFontInfo reports the family actually matched, which can differ from the requested name when
    // a substitute is drawn; italic is expected only if that drawn family can slant.
    const QString drawn = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
    EXPECT_EQ(font.italic(), familyHasSlantedStyle(drawn));
}

TEST(ItalicSystemFont, FontWithoutItalicVariantStaysPlain) {
    QString plainOnly;
    for (const QString& family : QFontDatabase::families()) {
        // The family must resolve to itself, so the check runs on a real plain-only font and not
        // on a substitute that may have an italic style.
        if (!familyHasSlantedStyle(family) && QFontInfo(QFont(family)).family() == family) {
            plainOnly = family;
            break;
        }
    }
    if (plainOnly.isEmpty()) {
        GTEST_SKIP() << "every installed font family has an italic style";
    }
    QFont plain(plainOnly);
    plain.setPointSizeF(11);
    const QFont result = italicVariantOf(plain);
    EXPECT_FALSE(result.italic()) << plainOnly.toStdString();
    // The whole font is compared, so italicVariantOf must hand back the input unchanged, not
    // merely with italic off.
    EXPECT_EQ(result, plain);
}

TEST(ItalicSystemFont, FontWithItalicVariantTurnsItalic) {
    QString slanted;
    for (const QString& family : QFontDatabase::families()) {
        if (familyHasSlantedStyle(family) && QFontInfo(QFont(family)).family() == family) {
            slanted = family;
            break;
        }
    }
    if (slanted.isEmpty()) {
        GTEST_SKIP() << "no installed font family has an italic style";
    }
    QFont plain(slanted);
    plain.setPointSizeF(11);
    const QFont result = italicVariantOf(plain);
    EXPECT_TRUE(result.italic());
    EXPECT_EQ(result.pointSizeF(), 11);
    // The italic flag alone could be set without effect; QFontInfo checks that the matched font is
    // really slanted.
    EXPECT_NE(QFontInfo(result).style(), QFont::StyleNormal);
}

// ---- emptyStateText --------------------------------------------------------------------

struct EmptyStateCase {
    const char* name;
    std::vector<const char*> types;
    bool notice;
    // Defaults to true, so only the cases without a manifest spell it out.
    bool hasManifest = true;
};
// Short parameter text in test names and failure messages.
void PrintTo(const EmptyStateCase& c, std::ostream* os) {
    *os << c.name;
}

class EmptyStateText : public ::testing::TestWithParam<EmptyStateCase> {};

TEST_P(EmptyStateText, ShowsTheNoticeOnlyForNoOrOnlyHourMarkersOfADayWithAManifest) {
    std::vector<Marker> markers;
    for (const char* type : GetParam().types) {
        // Every marker has the same time and other fields, so only its type decides the outcome.
        markers.push_back(Marker{type, 3600, "", 0});
    }
    const auto text = emptyStateText(markers, GetParam().hasManifest);
    if (GetParam().notice) {
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, "Audio came from the computer's line input, so no markers are visible "
                         "for this recording. All other features are available.");
    } else {
        // Comparing with nullopt makes any text at all, even an empty one, a failure.
        EXPECT_EQ(text, std::nullopt);
    }
}

// The notice is expected only with a manifest and with no markers or with every marker exactly
// "hour"; the match is case-sensitive ("Hour" fails), and a single other type among hours
// suppresses it.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyStateText,
    ::testing::Values(EmptyStateCase{"Empty", {}, true}, EmptyStateCase{"OneHour", {"hour"}, true},
                      EmptyStateCase{"OnlyHours", {"hour", "hour", "hour"}, true},
                      EmptyStateCase{"Break", {"break"}, false},
                      EmptyStateCase{"MicStart", {"mic_start"}, false},
                      EmptyStateCase{"CustomNote", {"station id"}, false},
                      EmptyStateCase{"HoursAndOneBreak", {"hour", "break", "hour"}, false},
                      EmptyStateCase{"EmptyType", {""}, false},
                      EmptyStateCase{"CaseMatters", {"Hour"}, false},
                      // No manifest (not written yet): the source is not known, so not claimed.
                      EmptyStateCase{"EmptyWithoutManifest", {}, false, false},
                      EmptyStateCase{"OnlyHoursWithoutManifest", {"hour"}, false, false},
                      EmptyStateCase{"BreakWithoutManifest", {"break"}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- defaultExportFolderURL -----------------------------------------------------------

namespace {

// Writes to the app-wide settings, while makeStation writes to the station settings; the export
// folder choice reads from both.
void setLastExport(const QString& path) {
    appSettings().setValue(kLastExportFolderKey, path);
}

// Creates the station folder inside the test home and records it, so no test touches a real
// station folder.
QString makeStation(const TestHome& home) {
    const QString station = home.file("station");
    QDir().mkpath(station);
    stationSettings().setValue(kStationFolderPathKey, station);
    return station;
}

} // namespace

TEST(DefaultExportFolder, StoredExistingFolderComesFirst) {
    TestHome home;
    makeStation(home);
    const QString last = home.file("exports");
    ASSERT_TRUE(QDir().mkpath(last));
    setLastExport(last);
    EXPECT_EQ(defaultExportFolderURL(), last);
}

// Existence is what counts, not being a directory: a stored path to a plain file is still
// returned.
TEST(DefaultExportFolder, StoredPathOfAPlainFileCounts) {
    TestHome home;
    makeStation(home);
    const QString file = home.file("a-file");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    setLastExport(file);
    EXPECT_EQ(defaultExportFolderURL(), file);
}

TEST(DefaultExportFolder, StoredPathThatNoLongerExistsFallsToStation) {
    TestHome home;
    const QString station = makeStation(home);
    setLastExport(home.file("deleted-folder"));
    EXPECT_EQ(defaultExportFolderURL(), station);
}

TEST(DefaultExportFolder, StoredEmptyTextFallsToStation) {
    TestHome home;
    const QString station = makeStation(home);
    setLastExport(QString(""));
    EXPECT_EQ(defaultExportFolderURL(), station);
}

// Documents is removed first; the expected path is offered although it does not exist, and the
// QStandardPaths check shows the test home has redirected it away from the real user's folder.
TEST(DefaultExportFolder, WithoutStationOffersDocumentsAndCreatesNothing) {
    TestHome home;
    QDir(home.home() + "/Documents").removeRecursively();
    EXPECT_EQ(defaultExportFolderURL(), home.home() + "/Documents");
    EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
              home.home() + "/Documents");
    EXPECT_FALSE(QFile::exists(home.home() + "/Documents")) << "no folder is created";
}

// Arguments in order: stored path, optional station, documents, home. Only the stored path has to
// exist; the later ones are taken as given ("/st" is not a real folder). For example, with no
// stored path, no station and an empty documents path, the call falls through to "/home".
TEST(DefaultExportFolder, ChoiceFallsThroughInOrder) {
    TestHome home;
    const QString existing = home.file("exists");
    ASSERT_TRUE(QDir().mkpath(existing));
    EXPECT_EQ(chooseExportFolder(existing, QString("/st"), "/docs", "/home"), existing);
    EXPECT_EQ(chooseExportFolder(home.file("missing"), QString("/st"), "/docs", "/home"), "/st");
    EXPECT_EQ(chooseExportFolder("", QString("/st"), "/docs", "/home"), "/st");
    EXPECT_EQ(chooseExportFolder("", std::nullopt, "/docs", "/home"), "/docs");
    EXPECT_EQ(chooseExportFolder("", std::nullopt, "", "/home"), "/home");
}
