/*
 * Checks the MP3 frame-copy export against a plain walk over an encoded 40-second file: each
 * merged time range copies the whole frames it overlaps, byte for byte, from source to output. The
 * fixture encodes the source once per test and lists its frames, so expected bytes can be cut by
 * frame number. referenceExport computes the expected output by walking from the first frame for
 * every range. Other tests tag, damage or grow the file, run the export on a background thread,
 * and check that every failure has a fixed error text and leaves the output and the recording as
 * they were.
 */
#include "archive/FrameCopyExport.h"
#include "archive/MP3FrameIndex.h"
#include "archive/MP3Frames.h"
#include "platform/FileWindow.h"
#include "support/AudioFixtures.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/resource.h>

using namespace fixtures;
using Bytes = std::vector<uint8_t>;

namespace {

// Builds a selection from two edges in the order given, so a > b gives a backwards-marked one; the
// id comes from default construction.
Selection sel(double a, double b) {
    Selection s;
    s.startSec = a;
    s.endSec = b;
    return s;
}

// The walk exactly as described for one range: from the first frame of the file, every
// time, with the whole file in memory. The export must give the same bytes.
Bytes referenceExport(const Bytes& data, const std::vector<Selection>& selections,
                      double offsetSec) {
    // A trailing 128-byte block starting with "TAG" is an ID3v1 tag; the scan stops before it so
    // its bytes are never taken as frames or copied.
    size_t endLimit = data.size();
    if (data.size() >= 128 && data[data.size() - 128] == 'T' && data[data.size() - 127] == 'A' &&
        data[data.size() - 126] == 'G') {
        endLimit = data.size() - 128;
    }
    Bytes out;
    for (const TimeRange& r : mergedExportRanges(selections, offsetSec)) {
        // Each range restarts from the first frame at time 0 instead of carrying the position
        // over; this is the slow walk the real export must match.
        size_t pos = mp3DataStartOffset(data);
        double t = 0;
        std::optional<size_t> first;
        for (;;) {
            std::optional<MP3FrameInfo> info;
            // Bytes that do not parse as a frame header are skipped one at a time and add no time;
            // they still reach the output when they lie inside a copied span, since each range is
            // copied as one contiguous block.
            while (pos < endLimit && !(info = parseMP3FrameAt(data, pos))) {
                ++pos;
            }
            // Running out of frames while a range is open copies up to endLimit, so a file cut
            // inside its last frame contributes that partial frame too.
            if (pos >= endLimit) {
                if (first) {
                    out.insert(out.end(), data.begin() + long(*first),
                               data.begin() + long(endLimit));
                }
                break;
            }
            const double end = t + info->durationSec;
            // The first frame kept is the first whose end lies past lowSec, so a frame ending
            // exactly at lowSec is not taken; with 576/22050 s frames, lowSec 10 first lands in
            // frame 382, which spans about 9.979 to 10.005 s.
            if (!first && r.lowSec < end) {
                first = pos;
            }
            // The walk stops at the first frame starting at or after highSec: for highSec 20,
            // frame 766 starts near 20.010 s, so frames 382 to 765 are copied; a range ending at
            // or before 0 stops on the very first frame with nothing copied.
            if (first && r.highSec <= t) {
                out.insert(out.end(), data.begin() + long(*first), data.begin() + long(pos));
                break;
            }
            pos += size_t(info->frameSize);
            t = end;
        }
    }
    return out;
}

class FrameCopyExport : public ::testing::Test {
protected:
    void SetUp() override {
        // 48 kbps keeps 22050 Hz: frames of 576 samples, about 26.1 ms.
        source = home.file("day.mp3").toStdString();
        // Forty seconds at these settings gives over 1500 frames, which the later frame numbers,
        // up to 1339, rely on.
        ASSERT_TRUE(encodeToFile(source, makeVariedAudio(22050, 40.0), 22050, 48));
        bytes = readFileBytes(source);
        frames = listFrames(bytes);
        ASSERT_GT(frames.size(), 1500u);
        output = home.file("out.mp3").toStdString();
    }

    // An empty from means the fixture's own source file.
    std::optional<ExportError> exportTo(const std::vector<Selection>& selections,
                                        double offsetSec = 0, const std::string& from = {}) {
        FrameCopyExportRequest request;
        request.sourcePath = from.empty() ? source : from;
        request.startOffsetSec = offsetSec;
        request.selections = selections;
        request.outputPath = output;
        return performFrameWalkExport(request);
    }

    // Runs the export, fails the test if it reported an error, and returns whatever the output
    // file then holds.
    Bytes exported(const std::vector<Selection>& selections, double offsetSec = 0,
                   const std::string& from = {}) {
        auto error = exportTo(selections, offsetSec, from);
        EXPECT_FALSE(error) << error->description();
        return readFileBytes(output);
    }

    // Copies frames firstFrame up to but not including endFrame; an endFrame past the last frame
    // runs to the end of the file.
    Bytes frameBytes(size_t firstFrame, size_t endFrame) const {
        const size_t end = endFrame < frames.size() ? frames[endFrame].offset : bytes.size();
        return Bytes(bytes.begin() + long(frames[firstFrame].offset), bytes.begin() + long(end));
    }

    TestHome home;
    std::string source;
    std::string output;
    Bytes bytes;
    // Frame list of the untouched source; its offsets index into bytes, not into any damaged copy
    // made from it.
    std::vector<FrameRef> frames;
};

TEST_F(FrameCopyExport, SelectionCopiesExactlyTheFramesItOverlaps) {
    // The day started at 10:00; 10:00:10 to 10:00:20 is file time 10 s to 20 s.
    const Bytes out = exported({sel(36010, 36020)}, 36000);
    // File time 10 s falls in frame 382 and 20 s in frame 765, since frame 766 starts after 20 s:
    // 766 − 382 = 384 frames.
    EXPECT_EQ(out, frameBytes(382, 766)); // frames 382 to 765
    EXPECT_EQ(listFrames(out).size(), 384u);
}

TEST_F(FrameCopyExport, TouchingRangesMergeAndReverseOrderGivesTheSameBytes) {
    const Bytes merged = exported({sel(10, 30)});
    // Ranges that touch at 20 s merge into one whatever order or direction they were marked in, so
    // the frame around 20 s is copied once.
    EXPECT_EQ(exported({sel(10, 20), sel(20, 30)}), merged);
    EXPECT_EQ(exported({sel(30, 20), sel(20, 10)}), merged); // edges marked backwards too
    EXPECT_EQ(exported({sel(20, 30), sel(10, 20)}), merged);

    // Two ranges with a gap between them inside one frame both take that frame.
    const Bytes twice = exported({sel(1.000, 1.005), sel(1.010, 1.015)});
    EXPECT_EQ(twice, referenceExport(bytes, {sel(1.000, 1.005), sel(1.010, 1.015)}, 0));
    const Bytes frame38 = frameBytes(38, 39);
    Bytes expected = frame38;
    expected.insert(expected.end(), frame38.begin(), frame38.end());
    EXPECT_EQ(twice, expected);
}

TEST_F(FrameCopyExport, SelectionBeforeTheRecordingAddsNothing) {
    // The file starts at second 100 of the day; 50 to 60 and 70 to 100 lie before it.
    const Bytes alone = exported({sel(105, 110)}, 100);
    EXPECT_EQ(alone, frameBytes(191, 383));
    EXPECT_EQ(exported({sel(50, 60), sel(105, 110)}, 100), alone);
    // 70 to 100 becomes file time −30 to 0, which ends where the first frame starts and so takes
    // no frame; with nothing copied at all the export fails.
    auto error = exportTo({sel(50, 60), sel(70, 100)}, 100);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "Source file has no MP3 frames overlapping any selection.");
}

TEST_F(FrameCopyExport, SelectionPastTheEndTakesEverythingUpToACutLastFrame) {
    // A file still being written ends inside a frame: that part is copied too.
    Bytes cut(bytes.begin(), bytes.end() - 40);
    const std::string live = home.file("live.mp3").toStdString();
    writeFileBytes(live, cut);
    const Bytes out = exported({sel(35, 5000)}, 0, live);
    // 35 / (576 / 22050) ≈ 1339.9, so frame 1339 is the first copied; the selection's end lies far
    // past the file, so everything to the cut end follows.
    const size_t firstFrame = size_t(35.0 / (576.0 / 22050)); // 1339 starts before 35 s
    EXPECT_EQ(out, Bytes(cut.begin() + long(frames[firstFrame].offset), cut.end()));
}

TEST_F(FrameCopyExport, TagsAroundTheAudioNeverReachTheOutput) {
    // Exported from the untagged source, this is also the expected output for the tagged copy.
    const Bytes plain = exported({sel(0, 3), sel(38, 1000)});
    // A leading ID3v2 tag of 300 bytes holding what looks like a frame header, and a closing
    // ID3v1 tag that does too.
    Bytes tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x02, 0x2C};
    for (int i = 0; i < 300; ++i) {
        // Every fiftieth body byte starts the two-byte pattern, so a scan that entered the tag
        // would find header-like bytes there.
        tagged.push_back(i % 50 == 0 ? 0xFF : i % 50 == 1 ? 0xF3 : uint8_t(0x30));
    }
    tagged.insert(tagged.end(), bytes.begin(), bytes.end());
    Bytes v1 = {'T', 'A', 'G'};
    for (int i = 3; i < 128; ++i) {
        v1.push_back(i % 20 == 0 ? 0xFF : i % 20 == 1 ? 0xF3 : uint8_t(0x30));
    }
    tagged.insert(tagged.end(), v1.begin(), v1.end());
    const std::string path = home.file("tagged.mp3").toStdString();
    writeFileBytes(path, tagged);

    // The second selection runs to the end, so trailing tag bytes taken as audio would show up in
    // the output.
    EXPECT_EQ(exported({sel(0, 3), sel(38, 1000)}, 0, path), plain);
}

TEST_F(FrameCopyExport, StrayBytesBetweenFramesAreCopiedWithoutLosingTime) {
    Bytes damaged = bytes;
    const size_t at = frames[500].offset;
    // Three bytes that do not begin a frame are placed right before frame 500.
    damaged.insert(damaged.begin() + long(at), {0x00, 0xFF, 0x12});
    const std::string path = home.file("stray.mp3").toStdString();
    writeFileBytes(path, damaged);

    const Bytes out = exported({sel(12, 20)}, 0, path);
    Bytes expected = frameBytes(459, 766); // 12 s falls in frame 459; 20 s starts frame 766
    // Frame 500 lies inside the copied span, so the stray bytes sit at the same distance from
    // frame 459 as in the damaged file; the span still ends before frame 766 because skipped bytes
    // add no time.
    expected.insert(expected.begin() + long(at - frames[459].offset), {0x00, 0xFF, 0x12});
    EXPECT_EQ(out, expected);
}

// Ranges resume the walk from recorded states instead of walking from the first frame each
// time, and from the frame index's remembered walk once the day was opened; the bytes must
// be those of the plain walk, whatever the ranges.
TEST_F(FrameCopyExport, ResumedWalksGiveTheBytesOfWalksFromTheStart) {
    Bytes damaged = bytes;
    // The later insertion goes in first so frames[200].offset still points at frame 200 in the
    // damaged copy.
    damaged.insert(damaged.begin() + long(frames[777].offset), {0xFF, 0xF3});
    damaged.insert(damaged.begin() + long(frames[200].offset), 7, 0x55);
    Bytes head = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    // The tag body is filled with 0xFF bytes up to 30 bytes in all, and four zero bytes follow
    // before the audio.
    head.resize(30, 0xFF);
    head.insert(head.end(), {0x00, 0x00, 0x00, 0x00}); // stray bytes before the first frame
    damaged.insert(damaged.begin(), head.begin(), head.end());
    const std::string path = home.file("mixed.mp3").toStdString();
    writeFileBytes(path, damaged);

    std::mt19937 rng(42);
    // Edges from −5 to 45 s fall both before the file's start and past its 40-second end; the
    // second edge may lie below the first, and the divisor of 1 to 7 varies span lengths from
    // round to round, all reproducible from the fixed seed.
    std::uniform_real_distribution<double> at(-5.0, 45.0);
    std::uniform_int_distribution<int> count(1, 20);
    for (int round = 0; round < 150; ++round) {
        std::vector<Selection> selections;
        for (int i = count(rng); i > 0; --i) {
            const double a = at(rng);
            selections.push_back(sel(a, a + at(rng) / (1 + round % 7)));
        }
        const Bytes expected = referenceExport(damaged, selections, 0);
        // Each round runs once with no remembered walk and once after measureMP3Frames has stored
        // one, and both must give the reference bytes.
        for (const bool opened : {false, true}) {
            SCOPED_TRACE(opened ? "day opened" : "walk forgotten");
            if (opened) {
                ASSERT_TRUE(measureMP3Frames(QString::fromStdString(path)));
            } else {
                forgetMP3FrameWalks();
            }
            auto error = exportTo(selections, 0, path);
            // Ranges that cover no frame must give an error rather than an empty output.
            if (expected.empty()) {
                ASSERT_TRUE(error);
                continue;
            }
            ASSERT_FALSE(error) << error->description();
            ASSERT_EQ(readFileBytes(output), expected) << "round " << round;
        }
    }
    // Remembered walks outlast this test, so they are cleared for the tests that follow.
    forgetMP3FrameWalks();
}

// The day grew after it was opened (the recorder is still writing it): the remembered walk
// is brought up to date, its start times going on from where it stopped, and the export
// still writes the bytes of the walk from the first frame. Never for a walk it does not
// remember.
TEST_F(FrameCopyExport, OpenedDayThatGrewExportsTheBytesOfTheWalkFromTheStart) {
    const std::string path = home.file("growing.mp3").toStdString();
    const QString qpath = QString::fromStdString(path);
    forgetMP3FrameWalks();
    // The file first holds 700 frames plus 11 bytes of frame 700, ending partway through that
    // frame.
    ASSERT_TRUE(writeFileBytes(path, std::span(bytes).first(frames[700].offset + 11)));
    EXPECT_FALSE(rememberedMP3WalkPoint(qpath, 5.0));
    ASSERT_TRUE(measureMP3Frames(qpath));
    const auto early = rememberedMP3WalkPoint(qpath, 5.0);
    ASSERT_TRUE(early);
    // Remembered points sit on frames that are multiples of 64, at or before the asked time, with
    // byte offsets matching the frame list.
    EXPECT_EQ(early->frame % 64, 0);
    EXPECT_LE(early->timeSec, 5.0);
    EXPECT_EQ(early->byteOffset, int64_t(frames[size_t(early->frame)].offset));

    // Rewriting the same path with the full file stands for the recorder having appended to it.
    ASSERT_TRUE(writeFileBytes(path, bytes)); // the same file, grown in place
    const std::vector<Selection> selections = {sel(3.3, 17.9), sel(18.2, 33.4), sel(36, 99)};
    EXPECT_EQ(exported(selections, 0, path), referenceExport(bytes, selections, 0));
    // A point for 30 s, past where the first write ended, now exists beyond frame 700, so the
    // export extended the remembered walk.
    const auto late = rememberedMP3WalkPoint(qpath, 30.0);
    ASSERT_TRUE(late);
    EXPECT_GT(late->frame, 700);
    EXPECT_EQ(late->byteOffset, int64_t(frames[size_t(late->frame)].offset));
    forgetMP3FrameWalks();
}

TEST_F(FrameCopyExport, OutputDecodesWithComplaintsOnlyOnACutsFirstFrame) {
    const std::vector<Selection> selections = {sel(1.3, 4.2), sel(9.9, 10.5), sel(20.05, 31)};
    const Bytes out = exported(selections);
    FileWindow window;
    ASSERT_TRUE(window.open(source));
    std::vector<ByteStretch> stretches;
    // The three selections do not touch, so they give three separate byte stretches of the source.
    ASSERT_TRUE(frameWalkStretches(window, mergedExportRanges(selections, 0), stretches));
    ASSERT_EQ(stretches.size(), 3u);
    std::vector<int> cutStarts;
    int framesBefore = 0;
    for (const ByteStretch& s : stretches) {
        // Output index of each stretch's first frame: the count of frames in the stretches before
        // it.
        cutStarts.push_back(framesBefore);
        framesBefore +=
            int(listFrames(Bytes(bytes.begin() + s.begin, bytes.begin() + s.end)).size());
    }

    const DecodeReport report = decodeReportingComplaints(out);
    EXPECT_EQ(report.frames, framesBefore);
    // Every frame at this rate decodes to 576 samples, so matching totals show no frame was
    // dropped.
    EXPECT_EQ(report.samples, int64_t(framesBefore) * 576);
    // Complaints are tolerated only on the first frame of a stretch, the only places where the
    // output is cut.
    for (int frame : report.complaintFrames) {
        EXPECT_NE(std::find(cutStarts.begin(), cutStarts.end(), frame), cutStarts.end())
            << "complaint on frame " << frame << ": " << report.complaints;
    }

    // The decoder does speak up about a damaged frame (its first side-info length too long).
    Bytes damaged = out;
    // The fiftieth output frame is damaged in two bytes to show the decoder does report a bad
    // frame.
    const size_t frame = listFrames(out)[50].offset;
    damaged[frame + 5] = 0x7F;
    damaged[frame + 6] = 0xFF;
    const DecodeReport control = decodeReportingComplaints(damaged);
    EXPECT_NE(std::find(control.complaintFrames.begin(), control.complaintFrames.end(), 50),
              control.complaintFrames.end())
        << control.complaints;
}

TEST_F(FrameCopyExport, ExistingOutputIsReplaced) {
    // A longer old file checks that the output is replaced whole and keeps no tail of the old
    // bytes.
    writeFileBytes(output, Bytes(100000, 0x42));
    const Bytes out = exported({sel(2, 3)});
    EXPECT_EQ(out, referenceExport(bytes, {sel(2, 3)}, 0));
}

TEST_F(FrameCopyExport, FailedWriteLeavesTheExistingOutputAsItWas) {
    const Bytes old(1000, 0x42);
    writeFileBytes(output, old);
    std::optional<ExportError> error;
    {
        // 10 s at 48 kbps is about 60000 bytes, far past the 2000-byte limit, so the write fails
        // partway; the limit is lifted when this scope ends.
        const ScopedFileSizeLimit limit(2000);
        error = exportTo({sel(0, 10)});
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ExportError::Kind::writeFailed);
    EXPECT_EQ(error->description().rfind("Could not write output: ", 0), 0u);
    EXPECT_EQ(readFileBytes(output), old);
    // Any other file whose name begins with out.mp3 would be a partial or temporary output left
    // behind.
    for (const auto& entry : std::filesystem::directory_iterator(home.path().toStdString())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "out.mp3" || name.rfind("out.mp3", 0) != 0) << "left behind: " << name;
    }
}

TEST_F(FrameCopyExport, NeverWritesOntoTheSourceOrTheDayBeingRecorded) {
    const std::string recording = home.file("recording.mp3").toStdString();
    ASSERT_TRUE(encodeToneFile(recording, 22050, 48, 1.0));
    const Bytes recordingBytes = readFileBytes(recording);
    const std::string link = home.file("link.mp3").toStdString();
    std::filesystem::create_symlink(source, link);

    struct Case {
        std::string output;
        std::string recordingPath;
        const char* text;
    };
    // Each case names a protected file another way: directly, through a ./ path, through a
    // symlink, as the recording path, or as a recording path spelled with sub/.. for a file not
    // yet created.
    const std::vector<Case> cases = {
        {source, "", "Could not write output: The output file is the recording being exported."},
        {home.file("./day.mp3").toStdString(), "",
         "Could not write output: The output file is the recording being exported."},
        {link, "", "Could not write output: The output file is the recording being exported."},
        {recording, recording,
         "Could not write output: The output file is the day file being recorded."},
        // The recorder may not have created its file yet.
        {home.file("tomorrow.mp3").toStdString(), home.file("sub/../tomorrow.mp3").toStdString(),
         "Could not write output: The output file is the day file being recorded."},
    };
    for (const Case& c : cases) {
        FrameCopyExportRequest request;
        request.sourcePath = source;
        request.selections = {sel(1, 2)};
        request.outputPath = c.output;
        request.recordingPath = c.recordingPath;
        auto error = performFrameWalkExport(request);
        ASSERT_TRUE(error) << c.output;
        EXPECT_EQ(error->description(), c.text);
    }
    EXPECT_EQ(readFileBytes(source), bytes);
    EXPECT_EQ(readFileBytes(recording), recordingBytes);
    EXPECT_FALSE(std::filesystem::exists(home.file("tomorrow.mp3").toStdString()));
}

TEST_F(FrameCopyExport, EveryErrorHasItsText) {
    const std::string text = home.file("notes.mp3").toStdString();
    writeFileBytes(text, Bytes{'n', 'o', ' ', 'a', 'u', 'd', 'i', 'o'});
    struct Case {
        const char* name;
        FrameCopyExportRequest request;
        ExportError::Kind kind;
        std::string text;
    };
    // Request fields are source path, start offset, selections, output path and recording path;
    // the .M4A source is refused by extension before its empty selections are looked at and
    // reported in lower case, and the missing source is a read failure although its only selection
    // is empty.
    const std::vector<Case> cases = {
        {"NoDayOpen",
         {"", 0, {sel(1, 2)}, output, ""},
         ExportError::Kind::noSource,
         "No source recording loaded."},
        {"NoDayOpenNoSelections",
         {"", 0, {}, output, ""},
         ExportError::Kind::noSource,
         "No source recording loaded."},
        {"LegacyDay",
         {home.file("old.M4A").toStdString(), 0, {}, output, ""},
         ExportError::Kind::unsupportedSourceFormat,
         "Export only supports MP3 sources right now. The loaded recording is .m4a (legacy). "
         "Open or record an MP3 first."},
        {"NoSelections",
         {source, 0, {}, output, ""},
         ExportError::Kind::noSelections,
         "No selections to export."},
        {"OnlyEmptySelections",
         {source, 0, {sel(5, 5), sel(7, 7)}, output, ""},
         ExportError::Kind::noSelections,
         "No selections to export."},
        {"MissingSource",
         {home.file("gone.mp3").toStdString(), 0, {sel(5, 5)}, output, ""},
         ExportError::Kind::readFailed,
         "Could not read source: No such file or directory"},
        {"NoFrames",
         {text, 0, {sel(0, 100)}, output, ""},
         ExportError::Kind::noValidFrames,
         "Source file has no MP3 frames overlapping any selection."},
        {"UnwritablePlace",
         {source, 0, {sel(0, 1)}, home.file("no/such/out.mp3").toStdString(), ""},
         ExportError::Kind::writeFailed,
         ""},
    };
    for (const Case& c : cases) {
        auto error = performFrameWalkExport(c.request);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind, c.kind) << c.name;
        // The system's write error text varies, so only the prefix and that something follows it
        // are checked.
        if (c.text.empty()) {
            EXPECT_EQ(error->description().rfind("Could not write output: ", 0), 0u) << c.name;
            EXPECT_GT(error->description().size(), std::string("Could not write output: ").size());
        } else {
            EXPECT_EQ(error->description(), c.text) << c.name;
        }
    }
    // No case created the output file.
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(FrameCopyExport, BackgroundExportReportsOnTheGuiThread) {
    QObject context;
    // The outer optional says whether the callback ran; the inner one holds its error, if any.
    std::optional<std::optional<ExportError>> result;
    bool onGuiThread = false;
    FrameCopyExportRequest request{source, 0, {sel(1, 2)}, output, ""};
    startFrameCopyExport(request, &context, [&](std::optional<ExportError> r) {
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        result = r;
    });
    // Clearing the caller's selections after the start must not change what is exported.
    request.selections.clear(); // the export took its own copy
    QElapsedTimer waited;
    waited.start();
    // Events are pumped so the result can be delivered to this thread; the wait gives up after 30
    // s.
    while (!result && waited.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_TRUE(onGuiThread);
    EXPECT_EQ(readFileBytes(output), referenceExport(bytes, {sel(1, 2)}, 0));
}

} // namespace
