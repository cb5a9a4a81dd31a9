// The day's manifest as playback and the recorder read it, from text and from the file
// beside a day MP3; a manifest that reads is written and read again to the same text.
#include "FuzzSupport.h"
#include "archive/Manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray json(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    if (auto manifest = decodeManifest(json, &error)) {
        const auto once = encodeManifest(*manifest);
        if (once) {
            const auto again = decodeManifest(*once);
            if (!again || encodeManifest(*again) != once) {
                fuzzing::fail();
            }
        }
    }

    static const std::string audio = fuzzing::scratchPath("Wavestow_2026-01-01.mp3");
    static const std::string sidecar = fuzzing::scratchPath("Wavestow_2026-01-01.json");
    fuzzing::writeScratch(sidecar, {data, size});
    (void)loadManifest(QString::fromStdString(audio));
    return 0;
}
