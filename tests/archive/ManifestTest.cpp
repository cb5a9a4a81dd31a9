// The manifest's read and write rules.
#include "archive/Manifest.h"
#include "archive/DayFiles.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Values fill the fields in declaration order: version, source mode, start time text, start
// offset, sample rate, channels, bitrate, device name, recorded-by and notes.
RecordingManifest fullManifest() {
    return RecordingManifest{1,  "brightdeck_tcp", "2026-05-08T06:00:00.125Z", 21600.5,   22050, 1,
                             24, "Brightdeck TCP", "Wavestow 0.1.128",         "LAME CBR"};
}

// Compares field by field so a failure names the field that differs.
void expectSame(const RecordingManifest& a, const RecordingManifest& b) {
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.sourceMode, b.sourceMode);
    EXPECT_EQ(a.startedAtIso8601, b.startedAtIso8601);
    EXPECT_EQ(a.startOffsetSec, b.startOffsetSec);
    EXPECT_EQ(a.sampleRate, b.sampleRate);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.bitrateKbps, b.bitrateKbps);
    EXPECT_EQ(a.deviceName, b.deviceName);
    EXPECT_EQ(a.recordedBy, b.recordedBy);
    EXPECT_EQ(a.notes, b.notes);
}

} // namespace

// ---- Reading ---------------------------------------------------------------------------

struct ReadCase {
    // readable means decoding gives a manifest and leaves the error text empty; otherwise there is
    // no manifest and the error is described.
    const char* name;
    const char* json;
    bool readable;
};
// Short parameter text in test names and failure messages.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeManifest : public ::testing::TestWithParam<ReadCase> {};

// Checking both the result and the error text catches a decoder that fails silently or reports an
// error yet still returns a value.
TEST_P(DecodeManifest, FollowsTheReadRules) {
    QString error;
    const auto manifest = decodeManifest(GetParam().json, &error);
    EXPECT_EQ(manifest.has_value(), GetParam().readable) << GetParam().json;
    EXPECT_EQ(error.isEmpty(), GetParam().readable) << error.toStdString();
}

// The two required members; each optional case builds on them so only the member under test
// decides the outcome.
#define BASE "\"version\":1,\"start_offset_sec\":0"
// Version must be a whole JSON number that fits in 64 bits, so 1.0 passes while 1.5, 1e300, text
// and booleans do not; the start offset may be fractional; an optional member reads as absent when
// null but refuses the whole manifest when of the wrong type; unknown members, member order and
// whitespace do not matter.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeManifest,
    ::testing::Values(
        ReadCase{"OnlyRequired", "{" BASE "}", true},
        ReadCase{"MissingStartOffset", "{\"version\":1}", false},
        ReadCase{"MissingVersion", "{\"start_offset_sec\":0}", false},
        ReadCase{"NullVersion", "{\"version\":null,\"start_offset_sec\":0}", false},
        ReadCase{"NullStartOffset", "{\"version\":1,\"start_offset_sec\":null}", false},
        ReadCase{"VersionAsText", "{\"version\":\"1\",\"start_offset_sec\":0}", false},
        ReadCase{"VersionFractional", "{\"version\":1.5,\"start_offset_sec\":0}", false},
        ReadCase{"VersionIntegralDecimal", "{\"version\":1.0,\"start_offset_sec\":0}", true},
        ReadCase{"VersionBoolean", "{\"version\":true,\"start_offset_sec\":0}", false},
        ReadCase{"VersionBeyond64Bits", "{\"version\":1e300,\"start_offset_sec\":0}", false},
        ReadCase{"StartOffsetAsText", "{\"version\":1,\"start_offset_sec\":\"0\"}", false},
        ReadCase{"StartOffsetInteger", "{\"version\":1,\"start_offset_sec\":3600}", true},
        ReadCase{"StartOffsetFraction", "{\"version\":1,\"start_offset_sec\":3600.25}", true},
        ReadCase{"StartOffsetBoolean", "{\"version\":1,\"start_offset_sec\":false}", false},
        ReadCase{"SampleRateNull", "{" BASE ",\"sample_rate\":null}", true},
        ReadCase{"SampleRateText", "{" BASE ",\"sample_rate\":\"22050\"}", false},
        ReadCase{"SampleRateFractional", "{" BASE ",\"sample_rate\":22050.5}", false},
        ReadCase{"ChannelsBoolean", "{" BASE ",\"channels\":true}", false},
        ReadCase{"BitrateArray", "{" BASE ",\"bitrate_kbps\":[24]}", false},
        ReadCase{"SourceModeNumber", "{" BASE ",\"source_mode\":1}", false},
        ReadCase{"DeviceNameObject", "{" BASE ",\"device_name\":{}}", false},
        ReadCase{"NotesNull", "{" BASE ",\"notes\":null}", true},
        ReadCase{"UnknownMembersIgnored", "{" BASE ",\"future\":[1,2],\"other\":{\"a\":true}}",
                 true},
        ReadCase{"AnyOrderAndLayout", "\n{ \"start_offset_sec\" : 5 ,\n\t\"version\" : 1 }\n",
                 true},
        ReadCase{"NotAnObject", "[1,2]", false}, ReadCase{"NotJson", "version=1", false},
        ReadCase{"Empty", "", false},
        ReadCase{"Truncated", "{" BASE ",\"notes\":\"unfinished", false}),
    [](const auto& info) { return std::string(info.param.name); });
#undef BASE

// Nothing optional is filled with a default when only version and start offset are given.
TEST(DecodeManifest, OnlyRequiredMembersLeaveEveryOptionalAbsent) {
    const auto m = decodeManifest(R"({"version": 1, "start_offset_sec": 3600.5})");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->version, 1);
    EXPECT_EQ(m->startOffsetSec, 3600.5);
    EXPECT_FALSE(m->sourceMode || m->startedAtIso8601 || m->sampleRate || m->channels ||
                 m->bitrateKbps || m->deviceName || m->recordedBy || m->notes);
}

TEST(DecodeManifest, NullAndMissingBothReadAsAbsent) {
    const auto m =
        decodeManifest(R"({"version":1,"start_offset_sec":0,"sample_rate":null,"channels":1})");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->sampleRate, std::nullopt);
    EXPECT_EQ(m->channels, 1);
    EXPECT_EQ(m->bitrateKbps, std::nullopt);
}

// Member order in the text does not matter; every member maps to the field that fullManifest sets.
TEST(DecodeManifest, ReadsEveryField) {
    const auto m = decodeManifest(R"({
        "bitrate_kbps": 24, "channels": 1, "device_name": "Brightdeck TCP",
        "notes": "LAME CBR", "recorded_by": "Wavestow 0.1.128", "sample_rate": 22050,
        "source_mode": "brightdeck_tcp", "start_offset_sec": 21600.5,
        "started_at_iso8601": "2026-05-08T06:00:00.125Z", "version": 1})");
    ASSERT_TRUE(m.has_value());
    expectSame(*m, fullManifest());
}

// ---- Writing ---------------------------------------------------------------------------

TEST(EncodeManifest, AllOptionalsAbsentGivesExactlyTwoMembers) {
    // Absent optionals are left out rather than written as null, so only the two required keys
    // remain, in sorted order.
    RecordingManifest m;
    m.version = 1;
    m.startOffsetSec = 0;
    const auto json = encodeManifest(m);
    ASSERT_TRUE(json.has_value());
    const QJsonObject object = QJsonDocument::fromJson(*json).object();
    EXPECT_EQ(object.keys(), (QStringList{"start_offset_sec", "version"}));
    EXPECT_FALSE(json->contains("null"));
    EXPECT_TRUE(json->contains('\n')) << "pretty-printed";
    EXPECT_LT(json->indexOf("\"start_offset_sec\""), json->indexOf("\"version\""));
}

TEST(EncodeManifest, KeysAreSortedAndIntegersStayIntegers) {
    const auto json = encodeManifest(fullManifest());
    ASSERT_TRUE(json.has_value());
    const char* sorted[] = {"bitrate_kbps",       "channels",    "device_name", "notes",
                            "recorded_by",        "sample_rate", "source_mode", "start_offset_sec",
                            "started_at_iso8601", "version"};
    qsizetype last = -1;
    for (const char* key : sorted) {
        const qsizetype at = json->indexOf(QByteArray("\"") + key + "\"");
        ASSERT_GE(at, 0) << key;
        EXPECT_GT(at, last) << key << " is out of order";
        last = at;
    }
    // Integers are written without a decimal part while the fractional offset keeps its .5;
    // version, last in sorted order, has no trailing comma.
    EXPECT_TRUE(json->contains("\"sample_rate\": 22050,")) << json->constData();
    EXPECT_TRUE(json->contains("\"version\": 1\n")) << json->constData();
    EXPECT_TRUE(json->contains("\"start_offset_sec\": 21600.5,")) << json->constData();
}

TEST(EncodeManifest, RoundTripsEveryField) {
    const auto json = encodeManifest(fullManifest());
    ASSERT_TRUE(json.has_value());
    // Encoding then decoding must give back every field unchanged.
    const auto back = decodeManifest(*json);
    ASSERT_TRUE(back.has_value());
    expectSame(*back, fullManifest());
}

TEST(EncodeManifest, SomeOptionalsAbsentAreLeftOut) {
    RecordingManifest m = fullManifest();
    m.deviceName.reset();
    m.sampleRate.reset();
    const auto json = encodeManifest(m);
    ASSERT_TRUE(json.has_value());
    const QJsonObject object = QJsonDocument::fromJson(*json).object();
    // Ten fields with two absent leave eight members.
    EXPECT_EQ(object.size(), 8);
    EXPECT_FALSE(object.contains("device_name"));
    EXPECT_FALSE(object.contains("sample_rate"));
}

TEST(EncodeManifest, NonFiniteStartOffsetIsRefusedNotWrittenAsNull) {
    RecordingManifest m;
    // JSON has no NaN or infinity, so such an offset makes encoding fail instead of writing a
    // value a reader would take as null.
    m.startOffsetSec = std::nan("");
    EXPECT_EQ(encodeManifest(m), std::nullopt);
    m.startOffsetSec = INFINITY;
    EXPECT_EQ(encodeManifest(m), std::nullopt);
    TestHome home;
    QString error;
    // The refusal comes before any file is created.
    EXPECT_FALSE(writeManifest(home.file("m.json"), m, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(home.file("m.json")));
}

TEST(WriteManifest, WritesWholeAndReplacesAnOldFile) {
    TestHome home;
    const QString path = home.file("Wavestow_2026-05-08.json");
    // The old content is replaced completely, not overwritten in part.
    writeFile(path, "old content that is longer than nothing");
    QString error;
    ASSERT_TRUE(writeManifest(path, fullManifest(), &error)) << error.toStdString();
    EXPECT_EQ(readFile(path), *encodeManifest(fullManifest()));
    // Hidden files are listed too, so a temporary file left beside the manifest would be counted.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporary file is left behind";
}

// A disk that takes only part of the text: the write fails and what was there stays (no
// manifest, or the old one), never part of a new one that a reader could not decode.
TEST(WriteManifest, AFullDiskLeavesTheOldStateRatherThanPartOfANewManifest) {
    TestHome home;
    const QString fresh = home.file("Wavestow_2026-05-08.json");
    const QString old = home.file("Wavestow_2026-05-09.json");
    writeFile(old, "{\"version\": 1, \"start_offset_sec\": 5}");
    bool wroteFresh = true;
    bool wroteOld = true;
    QString error;
    {
        // The limit lies below the encoded size so each write fails partway; it applies only
        // inside this scope.
        const ScopedFileSizeLimit full(100); // the encoded manifest is longer
        wroteFresh = writeManifest(fresh, fullManifest(), &error);
        wroteOld = writeManifest(old, fullManifest());
    }
    EXPECT_FALSE(wroteFresh);
    // The error carries the system's text for exceeding the file size limit.
    EXPECT_EQ(error.toStdString(), "File too large");
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_FALSE(wroteOld);
    // The old manifest keeps its exact text, so the new one was never written over it in place.
    EXPECT_EQ(readFile(old), "{\"version\": 1, \"start_offset_sec\": 5}");
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporary file is left behind";
}

TEST(WriteManifest, MissingFolderFailsWithAnError) {
    TestHome home;
    QString error;
    EXPECT_FALSE(writeManifest(home.file("missing/m.json"), fullManifest(), &error));
    EXPECT_FALSE(error.isEmpty());
}

// ---- loadManifest ----------------------------------------------------------------------

TEST(LoadManifest, MissingManifestIsSilentlyNothing) {
    TestHome home;
    LogCapture log;
    // A missing manifest is the normal case for audio without one, so nothing is logged.
    EXPECT_EQ(loadManifest(home.file("Wavestow_2026-05-08.mp3")), std::nullopt);
    EXPECT_TRUE(log.lines().empty());
}

TEST(LoadManifest, ReadsTheManifestBesideMp3AndLegacyM4a) {
    TestHome home;
    const QString audio = home.file("Wavestow_2026-05-08.mp3");
    // manifestURL gives the .json path beside the audio file, the one loadManifest reads.
    ASSERT_TRUE(writeManifest(manifestURL(audio), fullManifest()));
    LogCapture log;
    auto m = loadManifest(audio);
    ASSERT_TRUE(m.has_value());
    expectSame(*m, fullManifest());
    // The legacy .m4a of the same day finds the same manifest.
    m = loadManifest(home.file("Wavestow_2026-05-08.m4a"));
    ASSERT_TRUE(m.has_value());
    EXPECT_TRUE(log.lines().empty());
}

TEST(LoadManifest, ManifestWithoutStartOffsetIsLoggedAndNothing) {
    TestHome home;
    const QString audio = home.file("Wavestow_2026-05-08.mp3");
    const QString manifest = home.file("Wavestow_2026-05-08.json");
    writeFile(manifest, R"({"version": 1})");
    LogCapture log;
    EXPECT_EQ(loadManifest(audio), std::nullopt);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The log line names the manifest's path, then the decode error, which must mention the
    // missing member.
    const std::string prefix = "Wavestow: Manifest load failed at " + manifest.toStdString() + ": ";
    EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), prefix.size()) << "the error is described";
    EXPECT_NE(lines[0].find("start_offset_sec"), std::string::npos) << lines[0];
}

TEST(LoadManifest, UnreadableOrMalformedManifestIsLoggedAndLeftAlone) {
    TestHome home;
    const QString audio = home.file("Wavestow_2026-05-08.mp3");
    const QString manifest = manifestURL(audio);
    {
        writeFile(manifest, "{not json");
        LogCapture log;
        EXPECT_EQ(loadManifest(audio), std::nullopt);
        EXPECT_TRUE(log.containsPrefix("Wavestow: Manifest load failed at " +
                                       manifest.toStdString() + ": "));
        // A failed load leaves the manifest file as it was.
        EXPECT_EQ(readFile(manifest), "{not json") << "nothing is repaired or rewritten";
    }
    {
        QFile::remove(manifest);
        // A folder at the manifest path makes reading itself fail rather than decoding.
        ASSERT_TRUE(QDir().mkpath(manifest)); // a folder where the file should be
        LogCapture log;
        EXPECT_EQ(loadManifest(audio), std::nullopt);
        EXPECT_TRUE(log.containsPrefix("Wavestow: Manifest load failed at " +
                                       manifest.toStdString() + ": "));
    }
}

TEST(LoadManifest, ControlCharactersInTheLogLineAreEscaped) {
    TestHome home;
    // A newline in the folder name ends up in the manifest path and so in the log line.
    const QString folder = home.file("odd\nname");
    ASSERT_TRUE(QDir().mkpath(folder));
    // "[]" is valid JSON but not an object, so the load fails and logs its path.
    writeFile(folder + "/Wavestow_2026-05-08.json", "[]");
    LogCapture log;
    EXPECT_EQ(loadManifest(folder + "/Wavestow_2026-05-08.mp3"), std::nullopt);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The raw newline is written as a backslash followed by n, keeping the entry on one line.
    EXPECT_EQ(lines[0].find('\n'), std::string::npos);
    EXPECT_NE(lines[0].find("odd\\nname"), std::string::npos) << lines[0];
}
