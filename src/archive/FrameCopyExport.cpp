#include "archive/FrameCopyExport.h"

#include "archive/MP3FrameIndex.h"
#include "archive/MP3Frames.h"
#include "platform/FileWindow.h"
#include "platform/MainThread.h"

#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sys/stat.h>

std::string ExportError::description() const {
    switch (kind) {
    case Kind::readFailed:
        return "Could not read source: " + detail;
    case Kind::writeFailed:
        return "Could not write output: " + detail;
    case Kind::unsupportedSourceFormat:
        return "Export only supports MP3 sources right now. The loaded recording is ." + detail +
               " (legacy). Open or record an MP3 first.";
    case Kind::noSource:
        return "No source recording loaded.";
    case Kind::noSelections:
        return "No selections to export.";
    case Kind::noValidFrames:
        return "Source file has no MP3 frames overlapping any selection.";
    }
    return {};
}

std::vector<TimeRange> mergedExportRanges(const std::vector<Selection>& selections,
                                          double startOffsetSec) {
    std::vector<TimeRange> ranges;
    ranges.reserve(selections.size());
    for (const Selection& selection : selections) {
        TimeRange range{selection.lowSec() - startOffsetSec, selection.highSec() - startOffsetSec};
        if (range.lowSec < range.highSec) { // also drops ranges that are not numbers
            ranges.push_back(range);
        }
    }
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const TimeRange& a, const TimeRange& b) { return a.lowSec < b.lowSec; });
    std::vector<TimeRange> merged;
    for (const TimeRange& range : ranges) {
        if (!merged.empty() && range.lowSec <= merged.back().highSec) {
            merged.back().highSec = std::max(merged.back().highSec, range.highSec);
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

namespace {

// Walk states are kept every this many frames (about 9 s of a 16 kHz day file).
constexpr int64_t kCheckpointStride = 256;
// The walk's reads: small, so a walk that starts from remembered frames reads little more
// than the frames it looks at (the copy reads the stretches on its own).
constexpr size_t kWalkWindowBytes = size_t(64) << 10;

// The state of the frame walk just before it looks for a frame: the byte it looks at next
// and the start time of the frame it will find.
struct WalkState {
    int64_t pos = 0;
    double timeSec = 0;
};

class FrameWalk {
public:
    // rememberedPath: the file's name for the frame index; empty to walk on our own.
    FrameWalk(FileWindow& file, std::string rememberedPath)
        : file_(file), rememberedPath_(QString::fromStdString(rememberedPath)),
          endLimit_(mp3AudioEndLimit(file)), checkpoints_{WalkState{mp3DataStart(file), 0.0}} {}

    // The stretch a walk from the file's first frame gives for range; empty when it adds
    // nothing. False when reading failed.
    bool stretchFor(const TimeRange& range, ByteStretch& stretch) {
        // Every frame before a checkpoint whose time is not after the range's start ends at
        // or before that start, so it can neither open nor close the stretch.
        auto after = std::upper_bound(
            checkpoints_.begin(), checkpoints_.end(), range.lowSec,
            [](double low, const WalkState& state) { return low < state.timeSec; });
        const size_t index =
            after == checkpoints_.begin() ? 0 : size_t(after - checkpoints_.begin()) - 1;
        WalkState state = checkpoints_[index];
        int64_t frame = int64_t(index) * kCheckpointStride;
        skipToRemembered(range.lowSec, frame, state);
        int64_t first = -1;
        for (;;) {
            if (frame == int64_t(checkpoints_.size()) * kCheckpointStride) {
                checkpoints_.push_back(state);
            }
            auto info = findNextMP3Frame(file_, state.pos, endLimit_, &memo_);
            if (!info) {
                if (file_.failed()) {
                    return false;
                }
                stretch = first >= 0 ? ByteStretch{first, endLimit_} : ByteStretch{};
                return true;
            }
            const double frameEnd = state.timeSec + info->durationSec;
            if (first < 0 && range.lowSec < frameEnd) {
                first = state.pos;
                // Frames that start before a frame whose time is not after the range's end
                // cannot close the stretch either: the walk goes on from there.
                if (skipToRemembered(range.highSec, frame, state)) {
                    continue;
                }
            }
            if (first >= 0 && range.highSec <= state.timeSec) {
                stretch = ByteStretch{first, state.pos};
                return true;
            }
            state.pos += info->frameSize;
            state.timeSec = frameEnd;
            ++frame;
        }
    }

private:
    // Moves the walk onto the last remembered frame whose time is not after timeSec when
    // that frame lies ahead of it. A remembered offset that holds no frame header (the file
    // changed under the index) turns the remembered walk off for this export.
    bool skipToRemembered(double timeSec, int64_t& frame, WalkState& state) {
        if (rememberedPath_.isEmpty()) {
            return false;
        }
        const auto point = rememberedMP3WalkPoint(rememberedPath_, timeSec);
        if (!point || point->frame <= frame) {
            return false;
        }
        if (point->byteOffset >= endLimit_ ||
            !parseMP3FrameAt(file_.bytesAt(point->byteOffset, 4), 0)) {
            rememberedPath_.clear();
            return false;
        }
        frame = point->frame;
        state = WalkState{point->byteOffset, point->timeSec};
        return true;
    }

    FileWindow& file_;
    QString rememberedPath_;
    int64_t endLimit_;
    std::vector<WalkState> checkpoints_; // checkpoints_[k]: before frame k * stride
    MP3HeaderMemo memo_;
};

std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty() && ext.front() == '.') {
        ext.erase(0, 1);
    }
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// True when both paths name one file: the same inode when both exist, else the same place.
bool isSameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) {
        return false;
    }
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    std::error_code ec;
    const auto ca = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ec), ec);
    const auto cb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, ec), ec);
    return !ec && ca == cb;
}

ExportError writeError(const QString& text) {
    return {ExportError::Kind::writeFailed, text.toStdString()};
}

std::optional<ExportError> writeStretches(FileWindow& source,
                                          const std::vector<ByteStretch>& stretches,
                                          const std::string& outputPath) {
    QSaveFile out(QString::fromStdString(outputPath));
    if (!out.open(QIODevice::WriteOnly)) {
        return writeError(out.errorString());
    }
    int64_t total = 0;
    for (const ByteStretch& stretch : stretches) {
        total += stretch.end - stretch.begin;
    }
    std::vector<char> buffer(size_t(std::min<int64_t>(total, int64_t(1) << 20)));
    for (const ByteStretch& stretch : stretches) {
        for (int64_t at = stretch.begin; at < stretch.end;) {
            const size_t n = size_t(std::min<int64_t>(int64_t(buffer.size()), stretch.end - at));
            if (!source.readExact(at, buffer.data(), n)) {
                out.cancelWriting();
                return ExportError{ExportError::Kind::readFailed,
                                   source.failed()
                                       ? source.errorText()
                                       : "The file became shorter while it was being read"};
            }
            if (out.write(buffer.data(), qint64(n)) != qint64(n)) {
                const QString text = out.errorString();
                out.cancelWriting();
                return writeError(text);
            }
            at += int64_t(n);
        }
    }
    if (!out.commit()) {
        return writeError(out.errorString());
    }
    return std::nullopt;
}

} // namespace

bool frameWalkStretches(FileWindow& source, const std::vector<TimeRange>& merged,
                        std::vector<ByteStretch>& stretches, const std::string& rememberedPath) {
    FrameWalk walk(source, rememberedPath);
    stretches.clear();
    for (const TimeRange& range : merged) {
        ByteStretch stretch;
        if (!walk.stretchFor(range, stretch)) {
            return false;
        }
        if (stretch.end > stretch.begin) {
            stretches.push_back(stretch);
        }
    }
    return true;
}

std::optional<ExportError> performFrameWalkExport(const FrameCopyExportRequest& request) {
    using Kind = ExportError::Kind;
    if (request.sourcePath.empty()) {
        return ExportError{Kind::noSource, {}};
    }
    if (const std::string ext = lowerExtension(request.sourcePath); ext != "mp3") {
        return ExportError{Kind::unsupportedSourceFormat, ext};
    }
    if (request.selections.empty()) {
        return ExportError{Kind::noSelections, {}};
    }
    FileWindow source(kWalkWindowBytes);
    if (!source.open(request.sourcePath)) {
        return ExportError{Kind::readFailed, source.errorText()};
    }
    const std::vector<TimeRange> merged =
        mergedExportRanges(request.selections, request.startOffsetSec);
    if (merged.empty()) {
        return ExportError{Kind::noSelections, {}};
    }
    std::vector<ByteStretch> stretches;
    if (!frameWalkStretches(source, merged, stretches, request.sourcePath)) {
        return ExportError{Kind::readFailed, source.errorText()};
    }
    if (stretches.empty()) {
        return ExportError{Kind::noValidFrames, {}};
    }
    if (isSameFile(request.outputPath, request.sourcePath)) {
        return ExportError{Kind::writeFailed, "The output file is the recording being exported."};
    }
    if (isSameFile(request.outputPath, request.recordingPath)) {
        return ExportError{Kind::writeFailed, "The output file is the day file being recorded."};
    }
    return writeStretches(source, stretches, request.outputPath);
}

void startFrameCopyExport(FrameCopyExportRequest request, QObject* context,
                          std::function<void(std::optional<ExportError>)> completion) {
    // The guard is made here and read only on the GUI thread, where the context lives.
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start(
        [request = std::move(request), guard, completion = std::move(completion)]() mutable {
            auto result = performFrameWalkExport(request);
            postToMain([guard, completion = std::move(completion), result = std::move(result)] {
                if (guard) {
                    completion(result);
                }
            });
        });
}
