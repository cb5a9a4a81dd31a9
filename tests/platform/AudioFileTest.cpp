/*
 * Tests opening and reading decoded audio. Each bad file must fail with an error code and a
 * sentence that names its path. Good MP3 and M4A files, which the fixtures encode into a TestHome
 * folder, must report their rate, channels and length. They must also give the same samples
 * whatever frame reading starts from, measured against a decoded copy or the frame list of the
 * bytes. A file opened before more audio is appended keeps the length it had at opening, and
 * samples held in memory read through the same interface.
 */
#include "platform/AudioFile.h"
#include "support/AudioFixtures.h"
#include "support/TestHome.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// One way a file can fail to open: the bytes to write, the expected error code, and the sentence
// ending that follows the path in the error description.
struct BadFileCase {
    const char* name;
    const char* fileName;
    std::vector<uint8_t> bytes; // not written when the file is to be missing
    // When false no file is written, so the path is absent and only the missing case arises.
    bool create;
    int code;
    const char* textEnd;
};

// Lets gtest show a case by its name rather than by its bytes in failure messages.
void PrintTo(const BadFileCase& c, std::ostream* os) {
    *os << c.name;
}

// Empty and text-only contents are tried under both the .mp3 and .m4a suffixes, so each error is
// expected whichever suffix the name carries.
const std::vector<BadFileCase> kBadFiles = {
    {"Missing", "gone.mp3", {}, false, AudioFileError::missing, " does not exist."},
    {"EmptyMp3", "empty.mp3", {}, true, AudioFileError::empty, " is empty."},
    {"EmptyM4a", "empty.m4a", {}, true, AudioFileError::empty, " is empty."},
    {"TextNamedMp3",
     "text.mp3",
     {'h', 'e', 'l', 'l', 'o', '\n'},
     true,
     AudioFileError::undecodable,
     " holds no audio that can be decoded."},
    {"TextNamedM4a",
     "text.m4a",
     {'h', 'e', 'l', 'l', 'o', '\n'},
     true,
     AudioFileError::undecodable,
     " holds no audio that can be decoded."},
    {"Id3TagOnly",
     "tag.mp3",
     {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 2, 0, 0},
     true,
     AudioFileError::undecodable,
     " holds no audio that can be decoded."},
};

class AudioFileBadFiles : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(AudioFileBadFiles, FailToOpenWithATextNamingTheFile) {
    TestHome home;
    const BadFileCase& c = GetParam();
    const std::string path = home.file(c.fileName).toStdString();
    if (c.create) {
        ASSERT_TRUE(writeFileBytes(path, c.bytes));
    }
    // open fills error; both its code and the full sentence with the path are checked.
    AudioFileError error;
    EXPECT_EQ(AudioFile::open(path, &error), nullptr);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.description, "The audio file " + path + c.textEnd);
}

// The lambda names each instance after its case, giving names such as
// BadFiles/AudioFileBadFiles.FailToOpenWithATextNamingTheFile/Missing.
INSTANTIATE_TEST_SUITE_P(BadFiles, AudioFileBadFiles, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioFile, Mp3LengthIsEveryFramesSamples) {
    TestHome home;
    const std::string path = home.file("day.mp3").toStdString();
    // The second encode writes to the same path after the first, and the expected length counts
    // 576 samples for every frame listed in the resulting bytes, so both runs count.
    ASSERT_TRUE(encodeToFile(path, makeVariedAudio(22050, 5.0), 22050, 24));
    ASSERT_TRUE(encodeToFile(path, makeVariedAudio(22050, 3.0, 7), 22050, 24));
    const auto frames = listFrames(readFileBytes(path));

    auto file = AudioFile::open(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->sampleRate(), 16000.0);
    EXPECT_EQ(file->channels(), 1);
    EXPECT_EQ(file->lengthFrames(), int64_t(frames.size()) * 576);
    // 100 frames of spare room show that read stops at the length and returns that count, and a
    // further read at the end returns 0.
    std::vector<float> all(size_t(file->lengthFrames()) + 100);
    EXPECT_EQ(file->read(all.data(), int64_t(all.size())), file->lengthFrames());
    EXPECT_EQ(file->framePosition(), file->lengthFrames());
    EXPECT_EQ(file->read(all.data(), 10), 0);
}

// Reading from any frame gives the samples a read from the start gives there.
TEST(AudioFile, ReadsFromAnyFrameAsFromTheStart) {
    TestHome home;
    const std::string path = home.file("day.mp3").toStdString();
    ASSERT_TRUE(encodeToFile(path, makeVariedAudio(22050, 20.0), 22050, 24));
    const auto whole = decodeFile(path);
    auto file = AudioFile::open(path);
    ASSERT_TRUE(file);
    // The starts straddle the 576 boundary, fall mid-file, and end 700 frames before the end,
    // where read returns min(2000, 700) = 700 rather than a full buffer.
    for (int64_t start : {int64_t(0), int64_t(1), int64_t(575), int64_t(576), int64_t(12345),
                          int64_t(160000), file->lengthFrames() - 700}) {
        ASSERT_TRUE(file->seek(start));
        EXPECT_EQ(file->framePosition(), start);
        std::vector<float> part(2000);
        const int64_t got = file->read(part.data(), int64_t(part.size()));
        ASSERT_EQ(got, std::min<int64_t>(2000, file->lengthFrames() - start));
        float worst = 0;
        for (int64_t i = 0; i < got; ++i) {
            worst = std::max(worst, std::fabs(part[size_t(i)] - whole[size_t(start + i)]));
        }
        EXPECT_LT(worst, 1e-6) << "from frame " << start;
    }
}

TEST(AudioFile, AudioAppendedAfterOpeningIsNotRead) {
    TestHome home;
    const std::string path = home.file("live.mp3").toStdString();
    ASSERT_TRUE(encodeToneFile(path, 22050, 48, 1.0));
    auto file = AudioFile::open(path);
    ASSERT_TRUE(file);
    // The length is taken at opening; the second encode then adds audio to the same path while the
    // file stays open.
    const int64_t length = file->lengthFrames();
    ASSERT_TRUE(encodeToneFile(path, 22050, 48, 1.0));
    // A buffer three times the length still yields only the length known at opening, while a fresh
    // open sees the larger file.
    std::vector<float> all(size_t(length) * 3);
    EXPECT_EQ(file->read(all.data(), int64_t(all.size())), length);
    auto reopened = AudioFile::open(path);
    EXPECT_GT(reopened->lengthFrames(), length);
}

TEST(AudioFile, LegacyM4aOpensAndReads) {
    TestHome home;
    const std::string path = home.file("old.m4a").toStdString();
    // A sine of amplitude 0.5 has an RMS of 0.5/√2 ≈ 0.3536, checked over 40000 samples from frame
    // 10000, away from both ends.
    const auto tone = makeTone(22050, 3.0, 440, 0.5f);
    ASSERT_TRUE(encodeM4aFile(path, tone, 22050));
    auto file = AudioFile::open(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->sampleRate(), 22050.0);
    EXPECT_EQ(file->channels(), 1);
    // The length and the read count may each differ from the tone's sample count by up to 2048
    // frames.
    EXPECT_NEAR(double(file->lengthFrames()), double(tone.size()), 2048);
    std::vector<float> all(size_t(file->lengthFrames()));
    const int64_t got = file->read(all.data(), file->lengthFrames());
    EXPECT_NEAR(double(got), double(tone.size()), 2048);
    EXPECT_NEAR(rms({all.data() + 10000, 40000}), 0.3536, 0.03);

    // From a later frame the same samples come back.
    ASSERT_TRUE(file->seek(30000));
    std::vector<float> part(1000);
    ASSERT_EQ(file->read(part.data(), 1000), 1000);
    float worst = 0;
    for (size_t i = 0; i < part.size(); ++i) {
        worst = std::max(worst, std::fabs(part[i] - all[30000 + i]));
    }
    // The tolerance here is 1e-3, looser than the 1e-6 of the MP3 seek test.
    EXPECT_LT(worst, 1e-3);
}

TEST(AudioFile, SamplesInMemoryReadLikeAFile) {
    // Six interleaved samples over two channels make 3 frames. After seek(1) a request for 5
    // frames gets the 2 left, so out starts 3, 4, 5, 6 and out[3] is 6.
    auto file = AudioFile::fromSamples(8000, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(file->lengthFrames(), 3);
    ASSERT_TRUE(file->seek(1));
    float out[6] = {};
    EXPECT_EQ(file->read(out, 5), 2);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[3], 6);
}

} // namespace
