// Marker log reading (counting, parsing, field splitting) and row writing, where no field
// breaks a line and type and clock time are quoted like the label.
#include "archive/MarkerLog.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <clocale>
#include <gtest/gtest.h>

namespace {

using Fields = std::vector<std::string>;

// Appends a line feed to the header constant so that test texts can add rows right after it. The
// file tests show the constant reads "timestamp,event,label,duration".
std::string header() {
    return std::string(kMarkerLogHeader) + "\n";
}

} // namespace

// ---- parseCSVRow ------------------------------------------------------------------------

struct RowCase {
    // The name serves as the gtest name suffix through the instantiation lambda and as the text
    // PrintTo shows. It must therefore be unique within the suite and made only of letters, digits
    // and underscores.
    const char* name;
    std::string line;
    Fields fields;
};
// Short parameter text in test names and failure messages.
void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.name;
}

// Each case passes one line, without its line feed, to parseCSVRow and compares the whole field
// vector, so both the field count and every field's bytes must match.
class ParseCSVRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(ParseCSVRow, SplitsFieldsAtCommasOutsideQuotes) {
    // The case name is streamed after the comparison so that a failure names the row that broke.
    EXPECT_EQ(parseCSVRow(GetParam().line), GetParam().fields) << GetParam().name;
}

// A quote opens quoting only as a field's first byte: "ab\"c" and " \"c\"" keep their quotes as
// characters. Inside quotes, a doubled quote is one quote and a comma is kept. Text after a
// closing quote joins the field, and an unclosed quote runs to the end of the line. N commas give
// N+1 fields, so "a,," gives three fields and "" gives one empty field. Bytes are copied
// unchanged, so UTF-8 and a combining mark after a quote split like ASCII.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCSVRow,
    ::testing::Values(
        RowCase{"Plain", "07:00:00,hour,,0", {"07:00:00", "hour", "", "0"}},
        RowCase{"CommaInsideQuotesIsKept", "a,\"b,c\",d", {"a", "b,c", "d"}},
        RowCase{"DoubledQuoteInsideQuotesIsOneQuote", "\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        RowCase{"QuoteInsideUnquotedFieldIsCharacter", "ab\"c,d", {"ab\"c", "d"}},
        RowCase{"TrailingEmptyFields", "a,,", {"a", "", ""}},
        RowCase{"EmptyLineIsOneEmptyField", "", {""}},
        RowCase{
            "UnclosedQuoteRunsToEndOfLine", "x,\"open, never closed", {"x", "open, never closed"}},
        RowCase{"TextAfterClosingQuoteJoinsField", "\"ab\"cd,x", {"abcd", "x"}},
        RowCase{"SpacesTabsAndCarriageReturnsAreContent",
                " a ,\tb\r, \"c\"",
                {" a ", "\tb\r", " \"c\""}},
        RowCase{"QuotedEmptyField", "\"\",b", {"", "b"}},
        RowCase{"Utf8IsCopiedWhole",
                "12:00:00,note,caf\xc3\xa9 \xe2\x98\x95,1",
                {"12:00:00", "note", "caf\xc3\xa9 \xe2\x98\x95", "1"}},
        RowCase{"QuoteBeforeCombiningMarkStillQuotes", "\"\xcc\x81x,y\",z", {"\xcc\x81x,y", "z"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Lines and counting ---------------------------------------------------------------

TEST(MarkerLogLines, CarriageReturnLineFeedStaysInsideTheLine) {
    // When every line end is CR LF, markerLogLines returns the whole text, line feeds included, as
    // one line. Later tests rely on this: such a file is all "first line", which is skipped.
    const std::string text = "h\r\nrow1\r\nrow2\r\n";
    const auto lines = markerLogLines(text);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], text);
}

TEST(MarkerLogLines, EmptyLinesAndMissingFinalLineFeedMakeNoDifference) {
    // Empty lines are dropped wherever they appear, but a line of only spaces is kept. A last line
    // with no line feed is still returned.
    const auto lines = markerLogLines("\n\nh\n\nr1\n  \nr2");
    EXPECT_EQ(lines, (std::vector<std::string_view>{"h", "r1", "  ", "r2"}));
}

// count is the expected number of non-empty lines after the first one, whatever the fields look
// like.
struct CountCase {
    const char* name;
    std::string text;
    int count;
};
// Short parameter text in test names and failure messages.
void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.name;
}

class CountMarkerLines : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountMarkerLines, CountsNonEmptyLinesWithoutTheHeader) {
    // The same text is counted in memory and then from a file on disk, so the in-memory and file
    // paths must agree.
    EXPECT_EQ(countMarkerLinesInText(GetParam().text), GetParam().count);
    // TestHome supplies a scratch folder; file() builds paths inside it.
    TestHome home;
    const QString path = home.file("log.csv");
    writeFile(path, QByteArray::fromStdString(GetParam().text));
    EXPECT_EQ(countMarkerLines(path), GetParam().count);
}

// Worked example: "\n"+header+"\n\n07:00:00,hour,,0\n\n" has two non-empty lines, the header and
// one row, so it counts 1. Without a header, the first row stands in for it, so two rows count 1.
// The CR LF text is a single line, so it counts 0. A row of two fields or of spaces still counts,
// because counting never splits fields.
INSTANTIATE_TEST_SUITE_P(
    Cases, CountMarkerLines,
    ::testing::Values(
        CountCase{"EmptyFile", "", 0}, CountCase{"HeaderOnly", header(), 0},
        CountCase{"TwoRows", header() + "07:00:00,hour,,0\n08:00:00,hour,,0\n", 2},
        CountCase{"NoFinalLineFeed", header() + "07:00:00,hour,,0", 1},
        CountCase{"BlankLinesIgnored", "\n" + header() + "\n\n07:00:00,hour,,0\n\n", 1},
        CountCase{"RowWithTwoFieldsStillCounted", header() + "07:00:00,hour\n", 1},
        CountCase{"LineOfSpacesCounted", header() + "   \n", 1},
        CountCase{"NoHeaderFirstRowTakenAsHeader", "07:00:00,hour,,0\n08:00:00,hour,,0\n", 1},
        CountCase{"CarriageReturnLineEndsAreOneLine",
                  "timestamp,event,label,duration\r\n07:00:00,hour,,0\r\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that does not exist counts 0 rather than failing.
TEST(CountMarkerLines, MissingFileCountsZero) {
    TestHome home;
    EXPECT_EQ(countMarkerLines(home.file("missing.csv")), 0);
}

// One row torn inside a character (a full disk) or holding stray bytes hides nothing else:
// the bad bytes read as U+FFFD, every row is counted and parsed, and the repair is logged
// once for the file, not at every read.
TEST(MarkerLogReading, InvalidUtf8InARowIsRepairedAndEveryOtherRowKept) {
    TestHome home;
    const QString bad = home.file("Wavestow_2026-05-08.csv");
    writeFile(bad, QByteArray(header().c_str()) +
                       "07:00:00,hour,\xff\xfe,0\n"
                       "08:00:00,hour,Grüße,0\n"
                       "09:00:00,song,Gr\xc3" // torn inside "ü", the next row glued on
                       "09:00:05,break,Ads,30\n"
                       "10:00:00,mic_start,Live ☕,0\n");
    // The capture collects log output while both the counting and the parsing read the file, so
    // the test can check how often the repair message appears.
    LogCapture log;
    // Worked example: the torn "Gr\xc3" has no line feed, so the next row is glued onto it, and
    // five written rows become four lines after the header.
    EXPECT_EQ(countMarkerLines(bad), 4);
    const auto markers = parseMarkerCSV(bad);
    ASSERT_TRUE(markers.has_value());
    ASSERT_EQ(markers->size(), 4u);
    EXPECT_EQ((*markers)[0].label, "\uFFFD\uFFFD");
    EXPECT_EQ((*markers)[1].label, "Grüße");
    EXPECT_EQ((*markers)[2].type, "song");
    // The glued line splits into 09:00:00, song, "Gr\xc3" plus "09:00:05", then break, Ads, 30. So
    // the label carries the replacement character and the next clock time. "break" stands as the
    // duration and reads 0, and fields past the fourth are ignored.
    EXPECT_EQ((*markers)[2].label, "Gr\uFFFD09:00:05");
    EXPECT_EQ((*markers)[3].label, "Live ☕");
    const auto lines = log.lines();
    // Two lines held bad bytes, the first row and the glued third, so the message says 2 rows. It
    // appears exactly once, even though both countMarkerLines and parseMarkerCSV read the file.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Wavestow: marker log Wavestow_2026-05-08.csv: 2 rows with invalid UTF-8 "
                         "read with U+FFFD in its place; the other rows are kept"),
              1);
}

// in holds the raw bytes; out holds the text expected after repair.
struct RepairCase {
    const char* name;
    std::string in;
    std::string out;
};
void PrintTo(const RepairCase& c, std::ostream* os) {
    *os << c.name;
}

class Utf8Repair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(Utf8Repair, EachIllFormedPartBecomesOneReplacementCharacter) {
    std::string text = GetParam().in;
    // repairMarkerLogText edits the text in place and returns the number of rows it changed. Each
    // case has at most one bad row, so the expected count is 0 when the text is unchanged and 1
    // otherwise.
    const int rows = repairMarkerLogText(text);
    EXPECT_EQ(text, GetParam().out);
    EXPECT_EQ(rows, GetParam().in == GetParam().out ? 0 : 1);
}

// A cut sequence whose bytes so far are valid becomes one U+FFFD, whether it ends the text or
// comes before a line feed. In the overlong, surrogate and above-range cases, every byte becomes
// its own replacement character: two, three and four respectively.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Repair,
    ::testing::Values(RepairCase{"ValidUnchanged", "a,ü,€,😀\n", "a,ü,€,😀\n"},
                      RepairCase{"StrayContinuationByte",
                                 "a\x80"
                                 "b\n",
                                 "a\uFFFD"
                                 "b\n"},
                      RepairCase{"CutTwoByteAtEnd", "Gr\xc3", "Gr\uFFFD"},
                      RepairCase{"CutThreeByteBeforeLineFeed", "\xe2\x82\n", "\uFFFD\n"},
                      RepairCase{"OverlongForm", "\xc0\xaf\n", "\uFFFD\uFFFD\n"},
                      RepairCase{"Surrogate", "\xed\xa0\x80\n", "\uFFFD\uFFFD\uFFFD\n"},
                      RepairCase{"AboveTheLastCodePoint", "\xf4\x90\x80\x80\n",
                                 "\uFFFD\uFFFD\uFFFD\uFFFD\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Marker parser --------------------------------------------------------------------

struct MarkerCase {
    const char* name;
    std::string row;              // one line after the header
    std::optional<Marker> marker; // none: the row is dropped
};
// Short parameter text in test names and failure messages.
void PrintTo(const MarkerCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseMarkerRow : public ::testing::TestWithParam<MarkerCase> {};

// The row gets a header in front because parseMarkerLog skips the first line unread; without it,
// the row under test would be lost.
TEST_P(ParseMarkerRow, ReadsOrDropsTheRow) {
    const auto& c = GetParam();
    const auto markers = parseMarkerLog(header() + c.row + "\n");
    if (!c.marker) {
        EXPECT_TRUE(markers.empty()) << c.name;
        return;
    }
    ASSERT_EQ(markers.size(), 1u) << c.name;
    // Types are renamed only for exact lowercase vt_pre, vt_post, break_start and break_end, the
    // last two both becoming "break". Any other type, including an empty one or a different case,
    // is kept as written.
    EXPECT_EQ(markers[0].type, c.marker->type);
    EXPECT_EQ(markers[0].timeSec, c.marker->timeSec);
    EXPECT_EQ(markers[0].label, c.marker->label);
    // NaN never compares equal, so a NaN duration is checked with isnan. For any other value,
    // durations must match exactly, including infinities.
    if (std::isnan(c.marker->durationSec)) {
        EXPECT_TRUE(std::isnan(markers[0].durationSec));
    } else {
        EXPECT_EQ(markers[0].durationSec, c.marker->durationSec);
    }
}

// Clock time is hours*3600 + minutes*60 + seconds: "12:30:15" = 43200+1800+15 = 45015. Pieces that
// are not plain signed integers (letters, empty, "+-1", beyond 64 bits) are skipped first, and
// exactly three pieces must remain or the row drops. So "12:00:00.5" drops, because "00.5" is
// skipped. No range is enforced: "-1:+30:00" = -3600+1800 = -1800, and "00:75:99" = 4500+99 =
// 4599. Rows under three fields drop. A duration reads 0 when absent or not wholly numeric,
// including with spaces or a decimal comma. Exponent, hex-float, infinity and nan spellings are
// read.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseMarkerRow,
    ::testing::Values(
        MarkerCase{"HourRow", "07:00:00,hour,,0", Marker{"hour", 25200, "", 0}},
        MarkerCase{"VtPreRenamed", "12:30:15,vt_pre,Intro,12.5",
                   Marker{"vt-pre", 45015, "Intro", 12.5}},
        MarkerCase{"VtPostRenamed", "12:30:15,vt_post,Outro,1",
                   Marker{"vt-post", 45015, "Outro", 1}},
        MarkerCase{"BreakStartRenamed", "10:00:00,break_start,Spots,120",
                   Marker{"break", 36000, "Spots", 120}},
        MarkerCase{"BreakEndRenamed", "10:02:00,break_end,,0", Marker{"break", 36120, "", 0}},
        MarkerCase{"RenamingIsCaseSensitive", "10:00:00,Break_Start,,0",
                   Marker{"Break_Start", 36000, "", 0}},
        MarkerCase{"EmptyTypeKept", "10:00:00,,x,0", Marker{"", 36000, "x", 0}},
        MarkerCase{"OtherTypesKept", "10:00:00,vt_start,,0", Marker{"vt_start", 36000, "", 0}},
        MarkerCase{"LabelKeptExactlyWithSpaces", "10:00:00,note,  two words  ,0",
                   Marker{"note", 36000, "  two words  ", 0}},
        MarkerCase{"QuotedLabelWithCommaAndQuote", "10:00:00,note,\"a, \"\"b\"\"\",3",
                   Marker{"note", 36000, "a, \"b\"", 3}},
        MarkerCase{"FractionalSecondsDropRow", "12:00:00.5,hour,,0", std::nullopt},
        MarkerCase{"NonIntegerPieceIsSkipped", "12:xx:30:15,hour,,0", Marker{"hour", 45015, "", 0}},
        MarkerCase{"EmptyPieceIsSkipped", "12::30:15,hour,,0", Marker{"hour", 45015, "", 0}},
        MarkerCase{"HoursBeyondDayNotClamped", "25:00:00,hour,,0", Marker{"hour", 90000, "", 0}},
        MarkerCase{"NoRangeCheckOnMinutes", "00:75:99,hour,,0", Marker{"hour", 4599, "", 0}},
        MarkerCase{"NegativeAndSignedParts", "-1:+30:00,hour,,0", Marker{"hour", -1800, "", 0}},
        MarkerCase{"DoubleSignPieceIsSkipped", "+-1:12:30:00,hour,,0",
                   Marker{"hour", 45000, "", 0}},
        MarkerCase{"TwoPiecesDropRow", "12:30,hour,,0", std::nullopt},
        MarkerCase{"FourPiecesDropRow", "01:02:03:04,hour,,0", std::nullopt},
        MarkerCase{"PieceBeyond64BitsIsSkipped", "99999999999999999999:1:2:3,hour,,0",
                   Marker{"hour", 3723, "", 0}},
        MarkerCase{"TwoFieldsDropped", "07:00:00,hour", std::nullopt},
        MarkerCase{"ThreeFieldsDurationZero", "07:00:00,hour,Top", Marker{"hour", 25200, "Top", 0}},
        MarkerCase{"DurationLettersReadZero", "07:00:00,break,,abc", Marker{"break", 25200, "", 0}},
        MarkerCase{"DurationLeadingSpaceReadsZero", "07:00:00,break,, 30",
                   Marker{"break", 25200, "", 0}},
        MarkerCase{"DurationTrailingSpaceReadsZero", "07:00:00,break,,30 ",
                   Marker{"break", 25200, "", 0}},
        MarkerCase{"DurationExponent", "07:00:00,break,,1e+06", Marker{"break", 25200, "", 1e6}},
        MarkerCase{"DurationHex", "07:00:00,break,,0x1.8p1", Marker{"break", 25200, "", 3}},
        MarkerCase{"DurationInfinity", "07:00:00,break,,-Infinity",
                   Marker{"break", 25200, "", -INFINITY}},
        MarkerCase{"DurationNaN", "07:00:00,break,,nan", Marker{"break", 25200, "", NAN}},
        MarkerCase{"DurationDecimalCommaIsNotANumber", "07:00:00,break,,\"2,5\"",
                   Marker{"break", 25200, "", 0}},
        MarkerCase{"FieldsAfterFourthIgnored", "07:00:00,break,x,5,extra,more",
                   Marker{"break", 25200, "x", 5}},
        MarkerCase{"QuotedClockTimeIsRead", "\"07:00:00\",hour,,0", Marker{"hour", 25200, "", 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The first line is skipped without being checked, and markers keep file order rather than time
// order: 09:00:00 = 32400 comes before 08:00:00 = 28800.
TEST(ParseMarkerLog, KeepsFileOrderAndSkipsFirstLineUnread) {
    const auto markers =
        parseMarkerLog("not,a,header,at,all\n09:00:00,hour,,0\n08:00:00,hour,,0\n");
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].timeSec, 32400);
    EXPECT_EQ(markers[1].timeSec, 28800);
}

// There is no header check, so a file that starts with a row loses that row.
TEST(ParseMarkerLog, FileWithoutHeaderLosesItsFirstRow) {
    const auto markers = parseMarkerLog("07:00:00,hour,,0\n08:00:00,hour,,0\n");
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].timeSec, 28800);
}

TEST(ParseMarkerLog, HeaderOnlyAndEmptyGiveNoMarkers) {
    EXPECT_TRUE(parseMarkerLog(header()).empty());
    EXPECT_TRUE(parseMarkerLog("").empty());
}

// With CR LF endings, the whole text is one line, the skipped first one, so both parsing and
// counting find nothing.
TEST(ParseMarkerLog, CarriageReturnLineEndsGiveNoMarkers) {
    const std::string text =
        "timestamp,event,label,duration\r\n07:00:00,hour,,0\r\n08:00:00,break,,5\r\n";
    EXPECT_TRUE(parseMarkerLog(text).empty());
    EXPECT_EQ(countMarkerLinesInText(text), 0);
}

// Counting counts the three lines after the header, while parsing drops the two-field row and
// "nonsense", so the counts differ: 3 against 1.
TEST(ParseMarkerLog, BadRowsAreDroppedAndTheRestStillRead) {
    const auto markers = parseMarkerLog(header() + "07:00:00,hour\nnonsense\n08:00:00,break,,5\n");
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].type, "break");
    EXPECT_EQ(countMarkerLinesInText(header() + "07:00:00,hour\nnonsense\n08:00:00,break,,5\n"), 3);
}

// A label written quoted with a raw line feed (by the unmended writer or another program) is
// read only up to the line feed; the rest lands on a line of its own.
TEST(ParseMarkerLog, RawLineFeedInsideQuotedLabelSplitsTheRow) {
    // The first line is 10:00:00, note and an unclosed quote, which reads as label "first". With
    // only three fields, its duration is 0. The next line splits into "second\"" and 5, which is
    // too few fields, so it is dropped but still counted.
    const std::string text = header() + "10:00:00,note,\"first\nsecond\",5\n11:00:00,hour,,0\n";
    const auto markers = parseMarkerLog(text);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].label, "first");
    EXPECT_EQ(markers[0].durationSec, 0);
    EXPECT_EQ(markers[1].type, "hour"); // "second",5 has two fields and is dropped
    EXPECT_EQ(countMarkerLinesInText(text), 3);
}

// parseMarkerCSV gives nullopt when the path cannot be read as a file, whether missing or a
// folder. A readable empty file gives an empty list, and a folder counts 0.
TEST(ParseMarkerCSV, MissingFileGivesNothingReadableFileAList) {
    TestHome home;
    EXPECT_EQ(parseMarkerCSV(home.file("missing.csv")), std::nullopt);
    const QString empty = home.file("empty.csv");
    writeFile(empty, "");
    auto markers = parseMarkerCSV(empty);
    ASSERT_TRUE(markers.has_value());
    EXPECT_TRUE(markers->empty());
    const QString folder = home.file("folder.csv");
    QDir().mkpath(folder);
    EXPECT_EQ(parseMarkerCSV(folder), std::nullopt);
    EXPECT_EQ(countMarkerLines(folder), 0);
}

// ---- Writing --------------------------------------------------------------------------

struct EscapeCase {
    // in is the raw field text; out is what csvEscape must return.
    const char* name;
    std::string in;
    std::string out;
};
// Short parameter text in test names and failure messages.
void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.name;
}

class CsvEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(CsvEscape, QuotesOnlyWhenNeededAndNeverBreaksALine) {
    EXPECT_EQ(csvEscape(GetParam().in), GetParam().out);
}

// Each CR and each LF becomes one space before quoting is decided, so "one\r\ntwo" gets two
// spaces. Only a comma or a quote makes a field quoted, with inner quotes doubled. Spaces, empty
// text and UTF-8 stay bare.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvEscape,
    ::testing::Values(EscapeCase{"PlainBare", "Morning show", "Morning show"},
                      EscapeCase{"SpacesKeptBare", "  padded  ", "  padded  "},
                      EscapeCase{"Empty", "", ""}, EscapeCase{"CommaQuoted", "a,b", "\"a,b\""},
                      EscapeCase{"QuoteDoubled", "say \"hi\"", "\"say \"\"hi\"\"\""},
                      EscapeCase{"LineFeedBecomesSpace", "one\ntwo", "one two"},
                      EscapeCase{"CarriageReturnBecomesSpace", "one\r\ntwo", "one  two"},
                      EscapeCase{"LineFeedAndCommaQuotedOnOneLine", "a,\nb", "\"a, b\""},
                      EscapeCase{"Utf8Untouched", "caf\xc3\xa9", "caf\xc3\xa9"}),
    [](const auto& info) { return std::string(info.param.name); });

// Zero is matched by value, so -0.0 also prints "0". Other values use %g with six significant
// digits: 1234567 becomes 1.23457e+06, and 1e6 becomes 1e+06.
TEST(FormatDuration, ZeroIsZeroOtherwisePercentG) {
    EXPECT_EQ(formatDuration(0), "0");
    EXPECT_EQ(formatDuration(-0.0), "0");
    EXPECT_EQ(formatDuration(0.25), "0.25");
    EXPECT_EQ(formatDuration(90), "90");
    EXPECT_EQ(formatDuration(30), "30");
    EXPECT_EQ(formatDuration(2.5), "2.5");
    EXPECT_EQ(formatDuration(1e6), "1e+06");
    EXPECT_EQ(formatDuration(1234567), "1.23457e+06");
    EXPECT_EQ(formatDuration(-1.5), "-1.5");
}

TEST(FormatDuration, GermanLocaleKeepsTheDecimalPoint) {
    // The current locale is saved so it can be restored before any EXPECT runs. If the ASSERT
    // fails, the locale was never changed, so stopping there needs no restore.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is not installed";
    const std::string text = formatDuration(2.5);
    // Both formatDuration and markerLogRow must write '.' under a locale whose decimal separator
    // is a comma. Otherwise the written field would need quoting and would read back as a
    // different number.
    const std::string row = markerLogRow("10:00:00", "break", "x", 0.25);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(text, "2.5");
    EXPECT_EQ(row, "10:00:00,break,x,0.25\n");
}

TEST(MarkerLogRow, BuildsOneLineOfFourFields) {
    // A row is four escaped fields joined by commas, ending in one line feed. The label with a
    // comma is quoted, and the other fields stay bare.
    EXPECT_EQ(markerLogRow("14:03:22", "hour", "", 0), "14:03:22,hour,,0\n");
    EXPECT_EQ(markerLogRow("14:03:22", "break", "Spots, 3", 90),
              "14:03:22,break,\"Spots, 3\",90\n");
}

// Type and clock time are quoted like the label, so a comma cannot shift the fields.
TEST(MarkerLogRow, CommaInTypeOrClockTimeIsQuotedAndReadsBack) {
    // The clock time and type go through the same escaping as the label, so a comma in them is
    // quoted and the row still splits into four fields.
    const std::string row = markerLogRow("10:00:00,5", "odd,type", "label", 2);
    EXPECT_EQ(row, "\"10:00:00,5\",\"odd,type\",label,2\n");
    EXPECT_EQ(parseCSVRow(row.substr(0, row.size() - 1)),
              (Fields{"10:00:00,5", "odd,type", "label", "2"}));
    // The type written with a comma and quotes reads back unchanged through parseMarkerLog and is
    // not renamed.
    const auto markers = parseMarkerLog(header() + markerLogRow("10:00:00", "a,\"b\"", "x", 1));
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].type, "a,\"b\"");
}

TEST(MarkerLogRow, LineBreaksInAnyFieldBecomeSpaces) {
    // A line break in any field becomes a space, so the row holds exactly one line feed, its last
    // byte.
    const std::string row = markerLogRow("10:00:00\n", "ty\rpe", "la\nbel", 1);
    EXPECT_EQ(row, "10:00:00 ,ty pe,la bel,1\n");
    EXPECT_EQ(std::count(row.begin(), row.end(), '\n'), 1);
}

TEST(MarkerLogFile, LabelWithCommaQuoteAndLineFeedReadsBackAsOneRow) {
    TestHome home;
    const QString path = home.file("Wavestow_2026-05-08.csv");
    QString error;
    // When the file is missing, appendMarkerLogRow writes the header before the row. On failure it
    // puts a message in error, which is streamed here.
    ASSERT_TRUE(appendMarkerLogRow(
        path, markerLogRow("14:03:22", "note", "Hello, \"DJ\"\nnext line", 2.5), &error))
        << error.toStdString();
    ASSERT_TRUE(appendMarkerLogRow(path, markerLogRow("15:00:00", "hour", "", 0), &error));
    // The label's line feed became a space and its quotes were doubled, so the row stays on one
    // line and parses back whole.
    EXPECT_EQ(readFile(path), "timestamp,event,label,duration\n"
                              "14:03:22,note,\"Hello, \"\"DJ\"\" next line\",2.5\n"
                              "15:00:00,hour,,0\n");
    EXPECT_EQ(countMarkerLines(path), 2);
    const auto markers = parseMarkerCSV(path);
    ASSERT_TRUE(markers.has_value());
    ASSERT_EQ(markers->size(), 2u);
    EXPECT_EQ((*markers)[0].type, "note");
    // 14*3600 + 3*60 + 22 = 50602.
    EXPECT_EQ((*markers)[0].timeSec, 14 * 3600 + 3 * 60 + 22);
    EXPECT_EQ((*markers)[0].label, "Hello, \"DJ\" next line");
    EXPECT_EQ((*markers)[0].durationSec, 2.5);
    EXPECT_EQ((*markers)[1].type, "hour");
}

TEST(MarkerLogFile, HeaderIsWrittenOnlyWhenTheFileDoesNotExist) {
    TestHome home;
    const QString path = home.file("log.csv");
    // The header depends only on whether the file exists: an existing empty file gets the row with
    // no header.
    writeFile(path, ""); // an existing empty file gets no header
    ASSERT_TRUE(appendMarkerLogRow(path, "07:00:00,hour,,0\n"));
    EXPECT_EQ(readFile(path), "07:00:00,hour,,0\n");

    const QString fresh = home.file("fresh.csv");
    ASSERT_TRUE(writeCSVHeaderIfNeeded(fresh));
    EXPECT_EQ(readFile(fresh), "timestamp,event,label,duration\n");
    // A second call finds the file present and leaves it as it is.
    ASSERT_TRUE(writeCSVHeaderIfNeeded(fresh)); // a second call changes nothing
    EXPECT_EQ(readFile(fresh), "timestamp,event,label,duration\n");
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).filter(".Wavestow").size(), 0)
        << "no temporary file is left behind";
}

TEST(MarkerLogFile, AppendNeverCreatesTheFileWhenTheHeaderCannotBeWritten) {
    TestHome home;
    // The parent folder does not exist, so the header cannot be written, the append fails with a
    // message, and no file is created.
    const QString path = home.file("no-such-folder/log.csv");
    QString error;
    EXPECT_FALSE(appendMarkerLogRow(path, "07:00:00,hour,,0\n", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

// A header the full disk did not take is the reason given (a full disk, so the row is kept
// for later), not the missing file that follows from it; nothing is left behind.
TEST(MarkerLogFile, AHeaderTheDiskDidNotTakeIsTheFailureGiven) {
    TestHome home;
    const QString path = home.file("Wavestow_2026-05-08.csv");
    QString error;
    bool appended = true;
    {
        // The limit caps file size at 10 bytes until the block ends, so it is lifted before the
        // checks run.
        const ScopedFileSizeLimit full(10); // less than the header
        appended = appendMarkerLogRow(path, "07:00:00,hour,,0\n", &error);
    }
    EXPECT_FALSE(appended);
    // The error is the system's message for exceeding the size limit, not a report that the log is
    // missing.
    EXPECT_EQ(error.toStdString(), "File too large");
    EXPECT_FALSE(QFile::exists(path));
    // The home folder holds no files at all, hidden ones included, so neither a partial log nor a
    // temporary file remains.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST(MarkerLogFile, UnwritableLogFailsWithAnError) {
    TestHome home;
    const QString path = home.file("folder.csv"); // a folder stands where the log should be
    ASSERT_TRUE(QDir().mkpath(path));
    QString error;
    // Opening a folder as the log fails, and the append reports an error rather than succeeding
    // quietly.
    EXPECT_FALSE(appendMarkerLogRow(path, "07:00:00,hour,,0\n", &error));
    EXPECT_FALSE(error.isEmpty());
}

// A log whose last line was cut short gets a line feed before the next row, so the row
// reads back whole with its own time, type and label.
TEST(MarkerLogFile, RowAfterATornLastLineStartsOnALineOfItsOwn) {
    TestHome home;
    const QString path = home.file("Wavestow_2026-05-08.csv");
    // The last line is cut short with no line feed, as a torn write would leave it.
    writeFile(path, "timestamp,event,label,duration\n10:00:00,bre");
    QString error;
    ASSERT_TRUE(appendMarkerLogRow(path, markerLogRow("10:00:05", "break", "Ads", 30), &error))
        << error.toStdString();
    ASSERT_TRUE(appendMarkerLogRow(path, markerLogRow("10:01:00", "song", "Next", 0), &error));
    // Appending adds a line feed after the torn line before the new row. Later appends add none,
    // since the file then ends in one.
    EXPECT_EQ(readFile(path), "timestamp,event,label,duration\n10:00:00,bre\n"
                              "10:00:05,break,Ads,30\n10:01:00,song,Next,0\n");
    const auto markers = parseMarkerCSV(path);
    ASSERT_TRUE(markers);
    // The torn line "10:00:00,bre" has two fields and is dropped, so the break row is taken as the
    // second from the end rather than by a fixed index.
    ASSERT_GE(markers->size(), 2u);
    const auto& row = (*markers)[markers->size() - 2];
    EXPECT_EQ(row.timeSec, 10 * 3600 + 5);
    EXPECT_EQ(row.type, "break");
    EXPECT_EQ(row.label, "Ads");
}
