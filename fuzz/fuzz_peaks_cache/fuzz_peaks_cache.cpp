// The waveform cache file as the archive reads it, from bytes and from the file beside a
// day; a summary that reads is written and read again.
#include "FuzzSupport.h"
#include "archive/PeaksCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PeaksError error;
    if (auto peaks = decodePeaksFile({data, size}, &error)) {
        const auto bytes = encodePeaksFile(*peaks);
        const auto again = decodePeaksFile(bytes, &error);
        if (!again || again->rms.size() != peaks->rms.size()) {
            fuzzing::fail();
        }
    }

    static const std::string path = fuzzing::scratchPath("Wavestow_2026-01-01.peaks");
    fuzzing::writeScratch(path, {data, size});
    (void)loadPeaksFile(path, &error);
    return 0;
}
