/*
 * Checks MP3 frame header parsing and the search for where audio begins. Table cases feed raw
 * bytes and an offset to parseMP3FrameAt, which gives a frame size, duration and sample rate or
 * refuses the header, and to mp3DataStartOffset, which skips a leading ID3v2 tag. A file-based
 * test then puts a tag of true, too large or too small size before real audio and checks that
 * mp3DataStart, measureMP3Frames and estimateMP3DurationSec still see every frame.
 */
#include "archive/MP3Frames.h"
#include "archive/MP3FrameIndex.h"
#include "archive/PeaksCache.h"
#include "platform/FileWindow.h"
#include "support/AudioFixtures.h"
#include "support/TestHome.h"

#include <QString>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

struct HeaderCase {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t offset;
    // durationSec and sampleRate are checked only when frameSize is set; refused rows carry zeros.
    std::optional<int> frameSize; // none: refused
    double durationSec;
    int sampleRate;
};

const std::vector<HeaderCase> kHeaderCases = {
    {"Mpeg2At24kbps22050Hz", {0xFF, 0xF3, 0x30, 0xC4}, 0, 78, 576.0 / 22050, 22050},
    {"Mpeg2WithPadding", {0xFF, 0xF3, 0x32, 0xC4}, 0, 79, 576.0 / 22050, 22050},
    {"Mpeg2WithCrcBitClear", {0xFF, 0xF2, 0x30, 0x00}, 0, 78, 576.0 / 22050, 22050},
    {"Mpeg1At128kbps44100Hz", {0xFF, 0xFB, 0x90, 0x64}, 0, 417, 1152.0 / 44100, 44100},
    {"Mpeg1WithPadding", {0xFF, 0xFB, 0x92, 0x64}, 0, 418, 1152.0 / 44100, 44100},
    {"Mpeg1At320kbps32000Hz", {0xFF, 0xFB, 0xE8, 0x00}, 0, 1440, 1152.0 / 32000, 32000},
    {"Mpeg25At8kbps8000Hz", {0xFF, 0xE3, 0x18, 0x00}, 0, 72, 0.072, 8000},
    {"Mpeg25At11025Hz", {0xFF, 0xE3, 0x10, 0x00}, 0, 52, 576.0 / 11025, 11025},
    {"Mpeg2At16000Hz24kbps", {0xFF, 0xF3, 0x38, 0x00}, 0, 108, 0.036, 16000},
    {"HeaderAfterOtherBytes", {0x00, 0x12, 0xFF, 0xF3, 0x30, 0x00}, 2, 78, 576.0 / 22050, 22050},
    {"FourthByteMissing", {0xFF, 0xF3, 0x30}, 0, std::nullopt, 0, 0},
    {"FourthByteBeyondEndAtOffset", {0x00, 0xFF, 0xF3, 0x30}, 1, std::nullopt, 0, 0},
    {"OffsetBeyondData", {0xFF, 0xF3, 0x30, 0x00}, 9, std::nullopt, 0, 0},
    {"FreeFormatBitrate", {0xFF, 0xF3, 0x00, 0x00}, 0, std::nullopt, 0, 0},
    {"InvalidBitrate15", {0xFF, 0xF3, 0xF0, 0x00}, 0, std::nullopt, 0, 0},
    {"ReservedSampleRate", {0xFF, 0xF3, 0x3C, 0x00}, 0, std::nullopt, 0, 0},
    {"ReservedVersion", {0xFF, 0xEB, 0x30, 0x00}, 0, std::nullopt, 0, 0},
    {"LayerOne", {0xFF, 0xF7, 0x30, 0x00}, 0, std::nullopt, 0, 0},
    {"LayerTwo", {0xFF, 0xF5, 0x30, 0x00}, 0, std::nullopt, 0, 0},
    {"ReservedLayer", {0xFF, 0xF1, 0x30, 0x00}, 0, std::nullopt, 0, 0},
    {"OneSyncBitClear", {0xFF, 0xDF, 0x30, 0x00}, 0, std::nullopt, 0, 0},
    {"FirstByteNotSync", {0xFE, 0xF3, 0x30, 0x00}, 0, std::nullopt, 0, 0},
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class MP3HeaderTable : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(MP3HeaderTable, AcceptsLayerThreeAndRefusesEverythingElse) {
    const HeaderCase& c = GetParam();
    // Parsing starts at offset, so bytes before it are ignored, and a header whose four bytes
    // would run past the end of the data is refused.
    auto info = parseMP3FrameAt(c.bytes, c.offset);
    if (!c.frameSize) {
        EXPECT_FALSE(info.has_value());
        return;
    }
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->frameSize, *c.frameSize);
    EXPECT_DOUBLE_EQ(info->durationSec, c.durationSec);
    EXPECT_EQ(info->sampleRate, c.sampleRate);
}

INSTANTIATE_TEST_SUITE_P(Headers, MP3HeaderTable, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct StartCase {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t expected;
};

// The expected value is where audio begins: after the 10-byte tag header plus the size it states,
// or 0 when there is no complete tag header; four size bytes of seven bits each give at most
// 0x0FFFFFFF, and this in-memory form takes the stated size even past the data, unlike
// mp3DataStart on a file below.
const std::vector<StartCase> kStartCases = {
    {"Id3TagOf257Bytes", {'I', 'D', '3', 3, 0, 0, 0x00, 0x00, 0x02, 0x01}, 267},
    {"Id3SizeUsesLowSevenBitsOnly",
     {'I', 'D', '3', 4, 0, 0x10, 0xFF, 0xFF, 0xFF, 0xFF},
     10 + 0x0FFFFFFF},
    {"Id3HeadOnlyNineBytes", {'I', 'D', '3', 3, 0, 0, 0x00, 0x00, 0x02}, 0},
    {"StartsWithFrame", {0xFF, 0xF3, 0x30, 0x00, 0, 0, 0, 0, 0, 0, 0}, 0},
    {"Empty", {}, 0},
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class MP3DataStartTable : public ::testing::TestWithParam<StartCase> {};

TEST_P(MP3DataStartTable, SkipsLeadingId3v2Tag) {
    EXPECT_EQ(mp3DataStartOffset(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(DataStart, MP3DataStartTable, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// A leading tag whose size is wrong hid every frame behind it: its size is taken only when a
// frame follows where it says the tag ends.
TEST(MP3DataStart, BogusTagSizeHidesNoFrames) {
    TestHome home;
    const std::string plain = home.file("plain.mp3").toStdString();
    ASSERT_TRUE(fixtures::encodeToneFile(plain, 22050, 24, 5.0));
    const auto audio = fixtures::readFileBytes(plain);
    // The untagged file's frame count and samples are what every tagged copy must match.
    const auto expected = measureMP3Frames(QString::fromStdString(plain));
    ASSERT_TRUE(expected && expected->frames > 100);

    struct Case {
        const char* name;
        uint8_t sizeLow; // the tag's size in its last byte; 10 bytes of tag body follow
    };
    for (const Case c :
         {Case{"true size", 10}, Case{"size too large", 0x7F}, Case{"size too small", 4}}) {
        // The tag header claims sizeLow bytes of body while 10 follow, so 0x7F overshoots into the
        // audio and 4 stops inside the spaces.
        std::vector<uint8_t> bytes = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, c.sizeLow};
        bytes.insert(bytes.end(), 10, 0x20);
        bytes.insert(bytes.end(), audio.begin(), audio.end());
        const std::string path = home.file(QString("tagged-%1.mp3").arg(c.sizeLow)).toStdString();
        ASSERT_TRUE(fixtures::writeFileBytes(path, bytes));
        FileWindow file;
        ASSERT_TRUE(file.open(path));
        // Only the true size is taken, giving 10 + 10 = 20; for the others no frame follows where
        // the tag would end, so the start falls back to 0 and the walk finds the frames itself.
        EXPECT_EQ(mp3DataStart(file), c.sizeLow == 10 ? 20 : 0) << c.name;
        const auto walked = measureMP3Frames(QString::fromStdString(path));
        ASSERT_TRUE(walked) << c.name;
        EXPECT_EQ(walked->frames, expected->frames) << c.name;
        const auto estimate = estimateMP3DurationSec(path);
        ASSERT_TRUE(estimate) << c.name;
        // The estimate must land within 0.1 s of the walked samples divided by the sample rate.
        EXPECT_NEAR(*estimate, double(expected->samples) / expected->sampleRate, 0.1) << c.name;
    }
}
