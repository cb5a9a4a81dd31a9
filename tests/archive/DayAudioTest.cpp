// A day's audio opened for playback: the exact length from the frame headers (the decoder's
// own count), its growth walked from where it stopped, and readers that start at any frame
// and give the samples a whole decode gives there.
#include "archive/DayAudio.h"
#include "archive/MP3FrameIndex.h"
#include "platform/AudioFile.h"
#include "support/AudioFixtures.h"
#include "support/TestHome.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Reads up to maxFrames interleaved frames by calling read until the request is met or read
// returns zero or less, then shrinks the buffer to what arrived; e.g. with one channel and 4000
// asked but 1000 left, it returns 1000 samples.
std::vector<float> readAll(PlaybackSource& source, int64_t maxFrames) {
    // Sized for the whole request up front, so every read writes into room already there.
    std::vector<float> out(size_t(maxFrames * source.channels()));
    int64_t done = 0;
    while (done < maxFrames) {
        // Each call writes after the samples already read, offset by done times the channel count,
        // and asks only for what is still missing.
        const int64_t n = source.read(out.data() + done * source.channels(), maxFrames - done);
        if (n <= 0) {
            break;
        }
        done += n;
    }
    // Without this shrink, a short source would leave trailing zeros that the callers' size checks
    // count as samples.
    out.resize(size_t(done * source.channels()));
    return out;
}

} // namespace

TEST(DayAudio, LengthIsTheDecodersOwnCount) {
    TestHome home;
    // Both sample rates are checked so the frame-header count is compared with a full decode for
    // each of them.
    for (const int rate : {22050, 44100}) {
        SCOPED_TRACE(rate);
        const std::string path = home.file("day_" + QString::number(rate) + ".mp3").toStdString();
        ASSERT_TRUE(fixtures::encodeToneFile(path, rate, 32, 7.3));
        // A second recording appended to the same day file.
        const auto more = fixtures::makeVariedAudio(rate, 2.1);
        // Encoding into the existing path adds a second run of frames after the tone, and the
        // header count has to go across that join.
        ASSERT_TRUE(fixtures::encodeToFile(path, more, rate, 32));
        const auto decoded = AudioFile::open(path);
        ASSERT_TRUE(decoded);
        const auto day = DayAudio::open(QString::fromStdString(path));
        ASSERT_TRUE(day);
        // The day's length must match the full decoder's frame count exactly, not just come close.
        EXPECT_EQ(day->lengthFrames(), decoded->lengthFrames());
        EXPECT_EQ(day->sampleRate(), decoded->sampleRate());
        // The fixtures encode mono, so one channel is expected.
        EXPECT_EQ(day->channels(), 1);
    }
}

// A frame cut short by the end of the file is not counted until the rest of it arrives; the
// walk then goes on from there.
TEST(DayAudio, GrowingFileIsMeasuredFromWhereTheWalkStopped) {
    TestHome home;
    const QString full = home.file("full.mp3");
    ASSERT_TRUE(fixtures::encodeToneFile(full.toStdString(), 22050, 24, 12));
    const auto bytes = fixtures::readFileBytes(full.toStdString());
    const auto frames = fixtures::listFrames(bytes);
    ASSERT_GT(frames.size(), 100u);

    const QString growing = home.file("growing.mp3");
    // Seventeen bytes into frame 40, the file holds frames 0 to 39 whole and only part of frame
    // 40.
    const size_t cut = frames[40].offset + 17; // in the middle of frame 40
    ASSERT_TRUE(fixtures::writeFileBytes(growing.toStdString(), std::span(bytes).first(cut)));
    auto first = measureMP3Frames(growing);
    ASSERT_TRUE(first);
    // The partial frame is not counted, so 40 frames are expected.
    EXPECT_EQ(first->frames, 40);
    // At 22050 Hz each MPEG-2 Layer III frame holds 576 samples, so 40 whole frames give 23040.
    EXPECT_EQ(first->samples, 40 * 576);
    // The walk stops at the start of the cut frame, which is where a later walk picks up.
    EXPECT_EQ(first->endOfFrames, int64_t(frames[40].offset));

    QFile file(growing);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // Appends the rest of the original bytes, so the file becomes identical to the full encode.
    file.write(reinterpret_cast<const char*>(bytes.data()) + cut, qint64(bytes.size() - cut));
    file.close();
    auto second = measureMP3Frames(growing);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->frames, int64_t(frames.size()));
    // After the append, the sample count must match a full decode of the complete file.
    EXPECT_EQ(second->samples, AudioFile::open(full.toStdString())->lengthFrames());

    // A file replaced by a shorter one is walked afresh.
    ASSERT_TRUE(
        fixtures::writeFileBytes(growing.toStdString(), std::span(bytes).first(frames[10].offset)));
    // The file now ends exactly at the start of frame 10, so 10 whole frames are expected and
    // nothing measured before is carried over.
    EXPECT_EQ(measureMP3Frames(growing)->frames, 10);
}

TEST(DayAudio, ReadersStartAtAnyFrameWithTheWholeDecodesSamples) {
    TestHome home;
    const std::string path = home.file("day.mp3").toStdString();
    ASSERT_TRUE(fixtures::encodeToFile(path, fixtures::makeVariedAudio(22050, 20), 22050, 24));
    double rate = 0;
    const auto whole = fixtures::decodeFile(path, &rate);
    const auto day = DayAudio::open(QString::fromStdString(path));
    ASSERT_TRUE(day);
    // Mono means each decoded sample is one frame, so the decode's size can be compared with the
    // day's length.
    ASSERT_EQ(int64_t(whole.size()), day->lengthFrames());

    // The starts cover the first sample, the first frame's last sample (575 of 576), a point deep
    // in the file, and two points near the end where fewer than 4000 frames remain.
    for (const int64_t start : {int64_t(0), int64_t(1), int64_t(575), int64_t(100000),
                                day->lengthFrames() - 1000, day->lengthFrames() - 1}) {
        SCOPED_TRACE(start);
        auto reader = day->readerAt(start);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->sampleRate(), rate);
        const auto got = readAll(*reader, 4000);
        // Near the end the read is cut to what remains: a start one frame before the end expects
        // exactly 1 sample.
        const size_t expected = size_t(std::min<int64_t>(4000, day->lengthFrames() - start));
        ASSERT_EQ(got.size(), expected);
        for (size_t i = 0; i < got.size(); ++i) {
            // Every sample has to agree with the whole decode at the same position, so a reader
            // started mid-file must give what decoding from the beginning gives.
            ASSERT_NEAR(got[i], whole[size_t(start) + i], 1e-6) << "sample " << start + int64_t(i);
        }
    }
}

TEST(DayAudio, FilesThatDoNotOpenSayWhy) {
    TestHome home;
    const QString empty = home.file("Wavestow_2026-05-01.mp3");
    // Creates an empty file; the temporary QFile closes it at once.
    QFile(empty).open(QIODevice::WriteOnly);
    const QString junk = home.file("Wavestow_2026-05-02.mp3");
    {
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Five thousand bytes with no audio frame in them.
        file.write(QByteArray(5000, 'j'));
    }
    struct Case {
        QString path;
        int code;
    };
    // Each case pairs a path with the error code the test expects: 1 for a missing file (with
    // either extension), 2 for the empty file, 4 for the junk file.
    for (const Case& c : {Case{home.file("missing.mp3"), 1}, Case{empty, 2}, Case{junk, 4},
                          Case{home.file("missing.m4a"), 1}}) {
        DayAudioError error;
        EXPECT_FALSE(DayAudio::open(c.path, &error)) << c.path.toStdString();
        EXPECT_EQ(error.code, c.code) << c.path.toStdString();
        // The description has to name the failing path.
        EXPECT_NE(error.description.find(c.path.toStdString()), std::string::npos);
        // The full description is the plain description followed by the code in parentheses.
        EXPECT_EQ(error.fullDescription(),
                  error.description + " (AudioFile error " + std::to_string(c.code) + ")");
    }
}

TEST(DayAudio, LegacyM4aDaysOpenThroughTheAudioReader) {
    TestHome home;
    const std::string path = home.file("Wavestow_2026-05-03.m4a").toStdString();
    ASSERT_TRUE(fixtures::encodeM4aFile(path, fixtures::makeTone(22050, 3.0), 22050));
    const auto day = DayAudio::open(QString::fromStdString(path));
    ASSERT_TRUE(day);
    // The duration only has to fall within a tenth of a second of the three seconds encoded.
    EXPECT_NEAR(day->durationSec(), 3.0, 0.1);
    // Starts one second in, since the tone is at 22050 Hz.
    auto reader = day->readerAt(22050);
    ASSERT_TRUE(reader);
    EXPECT_GT(readAll(*reader, 1000).size(), 0u);
    // For this file the quick estimate has to equal the opened day's duration to within 1e-9 s.
    EXPECT_NEAR(*estimateDayAudioDurationSec(QString::fromStdString(path)), day->durationSec(),
                1e-9);
}
