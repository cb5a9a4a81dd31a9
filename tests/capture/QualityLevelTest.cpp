// Recording quality presets: the table, raw values and the saved choice.
#include "capture/QualityLevel.h"
#include "platform/Settings.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <clocale>
#include <gtest/gtest.h>
#include <unordered_set>

// One row of the preset table: stored raw value, enum value, label, bitrate, size of one hour and
// detail text.
struct PresetCase {
    int raw;
    WSQualityLevel::Value value;
    const char* label;
    int bitrateKbps;
    // Megabytes per hour are kbps × 3600 / 8 / 1024; 8 kbps gives 3600 / 1024 = 3.515625, an exact
    // binary fraction, so the test compares it exactly.
    double oneHourMB;
    const char* detail;
};
// Short parameter text in test names and failure messages.
void PrintTo(const PresetCase& c, std::ostream* os) {
    *os << c.label;
}

class QualityPreset : public ::testing::TestWithParam<PresetCase> {};

TEST_P(QualityPreset, MatchesTheTable) {
    const auto& c = GetParam();
    // Goes through fromRawValue, so each row also checks that its raw number maps to the right
    // preset.
    const auto level = WSQualityLevel::fromRawValue(c.raw);
    ASSERT_TRUE(level.has_value());
    EXPECT_EQ(level->value(), c.value);
    EXPECT_EQ(level->rawValue(), c.raw);
    EXPECT_EQ(level->label(), c.label);
    // Every preset shares 22050 Hz mono; only the bitrate differs.
    EXPECT_EQ(level->sampleRate(), 22050);
    EXPECT_EQ(level->channels(), 1);
    EXPECT_EQ(level->bitrateKbps(), c.bitrateKbps);
    EXPECT_EQ(level->oneHourMB(), c.oneHourMB); // exact
    // The detail shows 22050 Hz rounded to one decimal as 22.1 kHz.
    EXPECT_EQ(level->detailString(), QString::fromUtf8(c.detail));
}

INSTANTIATE_TEST_SUITE_P(
    Table, QualityPreset,
    ::testing::Values(PresetCase{0, WSQualityLevel::crummy, "Crummy", 8, 3.515625,
                                 "22.1 kHz mono \xC2\xB7 8 kbps MP3"},
                      PresetCase{1, WSQualityLevel::prettyGood, "Pretty Good", 16, 7.03125,
                                 "22.1 kHz mono \xC2\xB7 16 kbps MP3"},
                      PresetCase{2, WSQualityLevel::good, "Good", 24, 10.546875,
                                 "22.1 kHz mono \xC2\xB7 24 kbps MP3"},
                      PresetCase{3, WSQualityLevel::reallyGood, "Really Good", 48, 21.09375,
                                 "22.1 kHz mono \xC2\xB7 48 kbps MP3"},
                      PresetCase{4, WSQualityLevel::crazyGood, "Crazy Good", 96, 42.1875,
                                 "22.1 kHz mono \xC2\xB7 96 kbps MP3"}));

TEST(QualityLevel, DetailUsesTheMiddleDotCodePoint) {
    const QString detail = WSQualityLevel(WSQualityLevel::good).detailString();
    EXPECT_TRUE(detail.contains(QChar(0x00B7)));
    EXPECT_TRUE(detail.startsWith("22.1 kHz mono"));
}

TEST(QualityLevel, DetailIsTheSameUnderAGermanLocale) {
    // Both the C library's locale and Qt's default locale are switched, since German writes
    // decimals with a comma and the detail must still read 22.1.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // Fails rather than skips when the German locale is not installed.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is not installed";
    const QLocale savedQt;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString detail = WSQualityLevel(WSQualityLevel::crazyGood).detailString();
    // Both locales are restored before the check, so a failing expectation leaves no German locale
    // behind for later tests.
    QLocale::setDefault(savedQt);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(detail, QString::fromUtf8("22.1 kHz mono \xC2\xB7 96 kbps MP3"));
}

TEST(QualityLevel, RawValuesOutsideZeroToFourGiveNone) {
    EXPECT_EQ(WSQualityLevel::fromRawValue(2), WSQualityLevel::good);
    // Valid raw values are 0 to 4; anything else, negative or large, gives nullopt.
    EXPECT_EQ(WSQualityLevel::fromRawValue(5), std::nullopt);
    EXPECT_EQ(WSQualityLevel::fromRawValue(-1), std::nullopt);
    EXPECT_EQ(WSQualityLevel::fromRawValue(1000), std::nullopt);
}

TEST(QualityLevel, AllCasesInRawOrderAndDefaultIsGood) {
    const auto all = WSQualityLevel::allCases();
    ASSERT_EQ(all.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(all[i].rawValue(), i);
    }
    EXPECT_EQ(WSQualityLevel::defaultLevel(), WSQualityLevel::good);
    // Needs a std::hash for WSQualityLevel; inserting good a second time must not add a sixth
    // element.
    std::unordered_set<WSQualityLevel> set(all.begin(), all.end());
    set.insert(WSQualityLevel::good);
    EXPECT_EQ(set.size(), 5u) << "hashed and compared by raw value";
}

// ---- current() -------------------------------------------------------------------------

struct StoredCase {
    const char* name;
    std::optional<QVariant> stored; // none: nothing under the key
    WSQualityLevel::Value expected;
};
// Short parameter text in test names and failure messages.
void PrintTo(const StoredCase& c, std::ostream* os) {
    *os << c.name;
}

class QualityCurrent : public ::testing::TestWithParam<StoredCase> {};

// The TestHome gives each case its own settings; the Absent case writes nothing under the key.
TEST_P(QualityCurrent, ReadsTheSavedChoice) {
    TestHome home;
    if (GetParam().stored) {
        appSettings().setValue(kQualityLevelKey, *GetParam().stored);
    }
    EXPECT_EQ(WSQualityLevel::current(), GetParam().expected);
}

// Out-of-range numbers fall back to good, text that is not a number reads as 0 (crummy), numeric
// text is parsed, and 1.9 reads as 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, QualityCurrent,
    ::testing::Values(
        StoredCase{"Absent", std::nullopt, WSQualityLevel::good},
        StoredCase{"Zero", QVariant(0), WSQualityLevel::crummy},
        StoredCase{"Four", QVariant(4), WSQualityLevel::crazyGood},
        StoredCase{"Five", QVariant(5), WSQualityLevel::good},
        StoredCase{"MinusOne", QVariant(-1), WSQualityLevel::good},
        StoredCase{"Thousand", QVariant(1000), WSQualityLevel::good},
        StoredCase{"NotANumberReadsZero", QVariant(QString("loud")), WSQualityLevel::crummy},
        StoredCase{"NumberAsText", QVariant(QString("3")), WSQualityLevel::reallyGood},
        StoredCase{"FractionTruncates", QVariant(1.9), WSQualityLevel::prettyGood}),
    [](const auto& info) { return std::string(info.param.name); });

// The settings file holds text; a hand-edited value reads the same way.
TEST(QualityCurrentFile, ValuesWrittenInTheSettingsFileAreRead) {
    // Empty text and "abc" read as 0, crummy; the twenty-digit number, too big for an int, still
    // ends at the default, good.
    const std::pair<const char*, WSQualityLevel::Value> cases[] = {
        {"4", WSQualityLevel::crazyGood}, {"1000", WSQualityLevel::good},
        {"abc", WSQualityLevel::crummy},  {"-1", WSQualityLevel::good},
        {"", WSQualityLevel::crummy},     {"99999999999999999999", WSQualityLevel::good}};
    for (const auto& [text, expected] : cases) {
        TestHome home;
        const QString folder = home.home() + "/.config/Kelvarin";
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + "/Wavestow.conf");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Writes the key as a hand-edited file would, under [General], the group Qt's INI settings
        // use for keys that have no group.
        file.write(QByteArray("[General]\nWSQualityLevel=") + text + "\n");
        file.close();
        EXPECT_EQ(WSQualityLevel::current(), expected) << "stored text: " << text;
    }
}

// Three calls in one TestHome show current() keeps no cache: each sees the latest write or
// removal.
TEST(QualityCurrentFile, IsReadAfreshOnEveryCall) {
    TestHome home;
    EXPECT_EQ(WSQualityLevel::current(), WSQualityLevel::good);
    appSettings().setValue(kQualityLevelKey, 1);
    EXPECT_EQ(WSQualityLevel::current(), WSQualityLevel::prettyGood);
    appSettings().remove(kQualityLevelKey);
    EXPECT_EQ(WSQualityLevel::current(), WSQualityLevel::good);
}
