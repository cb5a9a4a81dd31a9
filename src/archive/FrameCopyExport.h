#pragma once

// Cutting selections out of a day's MP3 as whole frames, without decoding: every frame whose
// time span overlaps a selection is copied, byte for byte, into a new file.

#include "archive/DayModel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class FileWindow;
class QObject;

// Why an export did not happen; description() is the text the user sees.
struct ExportError {
    enum class Kind {
        readFailed,              // detail: the underlying error's description
        writeFailed,             // detail: the underlying error's description
        unsupportedSourceFormat, // detail: the source's extension, lower-cased
        noSource,
        noSelections,
        noValidFrames,
    };
    Kind kind;
    std::string detail;

    std::string description() const;
};

// Everything an export reads, taken by value when it is asked for: opening another day or
// editing the selections meanwhile changes nothing.
struct FrameCopyExportRequest {
    std::string sourcePath;    // the open day file; empty when no day is open
    double startOffsetSec = 0; // second of the day at which the file's audio begins
    std::vector<Selection> selections;
    std::string outputPath;
    std::string recordingPath; // the day file the recorder is writing; empty when none
};

// Runs on the calling thread; none on success. The output is written whole through a
// temporary file, so a failure leaves an existing file as it was; the source itself and
// the day file being recorded are never written.
std::optional<ExportError> performFrameWalkExport(const FrameCopyExportRequest& request);

// Runs the export on a background thread and hands the result to completion on the GUI
// thread; dropped when context is gone by then.
void startFrameCopyExport(FrameCopyExportRequest request, QObject* context,
                          std::function<void(std::optional<ExportError>)> completion);

// The steps of the export, open to its tests.

// A span of file time in seconds from the file's first frame.
struct TimeRange {
    double lowSec = 0;
    double highSec = 0;
    bool operator==(const TimeRange&) const = default;
};
// Selections moved to file time, empty ones dropped, sorted, and overlapping or touching
// ranges merged.
std::vector<TimeRange> mergedExportRanges(const std::vector<Selection>& selections,
                                          double startOffsetSec);

// One contiguous stretch of the source, [begin, end).
struct ByteStretch {
    int64_t begin = 0;
    int64_t end = 0;
    bool operator==(const ByteStretch&) const = default;
};
// What each merged range contributes, in order: from its first overlapping frame up to the
// first frame starting at or after its end (or the end of the audio). Each range's result is
// that of a walk from the file's first frame; recorded walk states let later ranges resume
// close to where they begin. When rememberedPath names the source and the frame index
// remembers its walk (the day was opened), each range starts from the remembered frames
// around its start and its end, so only the frames near them are read. False when reading
// failed.
bool frameWalkStretches(FileWindow& source, const std::vector<TimeRange>& merged,
                        std::vector<ByteStretch>& stretches,
                        const std::string& rememberedPath = {});
