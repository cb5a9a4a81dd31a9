// A day MP3 as the archive walks it: the frame index (length, seek points), the length
// estimate of the day list, and the frame-copy export, once walking from the first frame
// and once from the remembered walk of an opened day, which must write the same bytes.
#include "FuzzSupport.h"
#include "archive/FrameCopyExport.h"
#include "archive/MP3FrameIndex.h"
#include "archive/PeaksCache.h"

#include <fstream>
#include <iterator>

namespace {

Selection span(double fromSec, double toSec) {
    Selection selection;
    selection.startSec = fromSec;
    selection.endSec = toSec;
    return selection;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string day = fuzzing::scratchPath("Wavestow_2026-01-01.mp3");
    static const std::string walked = fuzzing::scratchPath("walked.mp3");
    static const std::string resumed = fuzzing::scratchPath("resumed.mp3");
    static const QString dayPath = QString::fromStdString(day);
    fuzzing::writeScratch(day, {data, size});
    forgetMP3FrameWalks(); // a rewrite within one clock tick keeps size and time

    (void)estimateMP3DurationSec(day);

    FrameCopyExportRequest request;
    request.sourcePath = day;
    request.selections = {span(0.1, 0.4), span(0.3, 1.2), span(2.0, 2.05), span(-1, 0.01),
                          span(5, 1e9)};
    request.outputPath = walked;
    const auto walkedError = performFrameWalkExport(request);

    const auto length = measureMP3Frames(dayPath);
    if (length) {
        for (int64_t sample : {int64_t(0), length->samples / 2, length->samples + 1}) {
            (void)mp3SeekPoint(dayPath, sample, 10);
        }
    }
    request.outputPath = resumed;
    const auto resumedError = performFrameWalkExport(request);
    if (bool(walkedError) != bool(resumedError) ||
        (!walkedError && readAll(walked) != readAll(resumed))) {
        fuzzing::fail(); // the remembered walk must give the bytes of the walk from the start
    }
    return 0;
}
