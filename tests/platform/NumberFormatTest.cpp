/*
 * Checks that number formatting and parsing give the same texts in the C locale and under a German
 * locale whose printf uses a decimal comma. The GermanLocale guard switches LC_ALL for one test
 * and restores the saved name when it goes out of scope. Tests that need the switch assert that it
 * worked before checking anything. The shared case table runs in both locales, parsing must accept
 * the whole text or nothing, and fixed decimals are compared with printf's rounding.
 */
#include "platform/NumberFormat.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Switches LC_ALL for one test; the test fails (not passes) when the locale is missing.
class GermanLocale {
public:
    // The current locale name is copied before the switch, since the string setlocale returns may
    // be overwritten by later calls; ok_ records whether de_DE.UTF-8 could be set.
    GermanLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
        ok_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~GermanLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

// g is the %g form with six significant digits (123456789 becomes 1.23457e+08); shortest keeps a
// .0 on whole numbers and uses an exponent for 1e-05 and 1e+16.
struct FormatCase {
    double value;
    const char* g;
    const char* shortest;
};

const FormatCase kCases[] = {
    {0, "0", "0.0"},
    {30, "30", "30.0"},
    {2.5, "2.5", "2.5"},
    {0.25, "0.25", "0.25"},
    {1e6, "1e+06", "1000000.0"},
    {3600, "3600", "3600.0"},
    {22050, "22050", "22050.0"},
    {0.1, "0.1", "0.1"},
    {123456789, "1.23457e+08", "123456789.0"},
    {1e-5, "1e-05", "1e-05"},
    {-1.5, "-1.5", "-1.5"},
    {1e16, "1e+16", "1e+16"},
};

void expectAllCases() {
    for (const auto& c : kCases) {
        EXPECT_EQ(formatG(c.value), c.g) << c.value;
        EXPECT_EQ(formatShortest(c.value), c.shortest) << c.value;
    }
}

} // namespace

TEST(NumberFormat, GAndShortestFormsInCLocale) {
    expectAllCases();
}

TEST(NumberFormat, GermanLocaleDoesNotChangeNumberTexts) {
    GermanLocale de;
    // The snprintf check proves the locale really switched, so a pass of the shared cases below is
    // not just the C locale again.
    ASSERT_TRUE(de.ok()) << "locale de_DE.UTF-8 is not installed (the test command generates it)";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", 2.5);
    ASSERT_STREQ(buf, "2,5") << "the locale is set but does not use a decimal comma";
    expectAllCases();
    // Only a point is accepted as the decimal mark, even under the comma locale.
    EXPECT_EQ(parseDouble("2.5"), 2.5);
    EXPECT_EQ(parseDouble("2,5"), std::nullopt);
}

TEST(NumberFormat, ShortestFloatReadsBack) {
    EXPECT_EQ(formatShortest(-160.0f), "-160.0");
    EXPECT_EQ(formatShortest(0.1f), "0.1");
}

// The number must run from the first character to the last: a leading space or a trailing letter
// refuses it, and parseInteger refuses a fraction.
TEST(NumberFormat, ParseRefusesPartialAndEmptyText) {
    EXPECT_EQ(parseDouble(""), std::nullopt);
    EXPECT_EQ(parseDouble("1.5x"), std::nullopt);
    EXPECT_EQ(parseDouble(" 1"), std::nullopt);
    EXPECT_EQ(parseDouble("1e3"), 1000.0);
    EXPECT_EQ(parseInteger("42"), 42);
    EXPECT_EQ(parseInteger("4.2"), std::nullopt);
}

TEST(NumberFormat, ParseTakesOneSignAtMost) {
    EXPECT_EQ(parseInteger("+5"), 5);
    EXPECT_EQ(parseInteger("-5"), -5);
    EXPECT_EQ(parseInteger("+-5"), std::nullopt);
    EXPECT_EQ(parseInteger("+"), std::nullopt);
    // Twenty digits overflow the integer and are refused, not clamped.
    EXPECT_EQ(parseInteger("99999999999999999999"), std::nullopt);
    EXPECT_EQ(parseDouble("+-1.5"), std::nullopt);
    EXPECT_EQ(parseDouble("+1.5"), 1.5);
}

struct CDoubleCase {
    const char* text;
    std::optional<double> value; // none: refused; NaN compared by isnan
};

// Hex forms, inf and an overflow to infinity (1e400) are accepted, but any whitespace, a comma or
// trailing text refuses the whole text.
TEST(NumberFormat, ParseCDoubleReadsLikeStrtodInTheCLocale) {
    const CDoubleCase cases[] = {
        {"12.5", 12.5},           {"-3", -3.0},          {"+2", 2.0},
        {"1e+06", 1e6},           {".5", 0.5},           {"5.", 5.0},
        {"0x1.8p1", 3.0},         {"0X10", 16.0},        {"inf", INFINITY},
        {"-Infinity", -INFINITY}, {"1e400", INFINITY},   {"", std::nullopt},
        {" 1", std::nullopt},     {"1 ", std::nullopt},  {"\t1", std::nullopt},
        {"1,5", std::nullopt},    {"abc", std::nullopt}, {"1.5x", std::nullopt},
        {"+-1", std::nullopt},    {"--1", std::nullopt}, {"e5", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseCDouble(c.text), c.value) << '"' << c.text << '"';
    }
    // NaN never compares equal, so it is checked with isnan outside the table, including the
    // nan(...) form.
    ASSERT_TRUE(parseCDouble("nan").has_value());
    EXPECT_TRUE(std::isnan(*parseCDouble("NaN")));
    EXPECT_TRUE(std::isnan(*parseCDouble("nan(123)")));
    // The view holds 1, a null byte and 2, so reading must not stop at the null and accept 1.
    EXPECT_EQ(parseCDouble(std::string_view("1\0"
                                            "2",
                                            3)),
              std::nullopt);
}

TEST(NumberFormat, ParseCDoubleIgnoresTheGermanLocale) {
    GermanLocale de;
    ASSERT_TRUE(de.ok()) << "locale de_DE.UTF-8 is not installed (the test command generates it)";
    EXPECT_EQ(parseCDouble("2.5"), 2.5);
    EXPECT_EQ(parseCDouble("2,5"), std::nullopt);
}

TEST(NumberFormat, FixedDecimalsMatchPrintfInTheCLocale) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {{1.5, 3, "1.500"},
                          {-50, 1, "-50.0"},
                          {0.0005, 3, "0.001"},
                          {-0.0004, 3, "-0.000"},
                          {1234.5678, 1, "1234.6"},
                          {5, 1, "5.0"},
                          // Exact halves go to the even neighbour, as printf rounds them.
                          {1012.5, 0, "1012"},
                          {1013.5, 0, "1014"},
                          {84.375, 0, "84"},
                          {10.546875, 1, "10.5"},
                          {42.1875, 1, "42.2"}};
    // printf is compared only when the locale did not switch, because under it snprintf would
    // print a comma; formatFixed must match either way. For example, -0.0004 keeps its minus sign
    // as -0.000.
    GermanLocale de; // whether or not it exists, the text must not change
    for (const auto& c : cases) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", c.decimals, c.value);
        EXPECT_EQ(formatFixed(c.value, c.decimals), c.text) << c.value;
        if (!de.ok()) {
            EXPECT_STREQ(buf, c.text) << c.value;
        }
    }
}
