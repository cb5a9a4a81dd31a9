/*
 * Turns the asynchronous starts of the playback engine and the capture input into blocking calls
 * for tests, spinning the event loop until a completion callback has filled an optional or 30
 * seconds pass.
 */
#include "support/SoundStart.h"

#include "support/Wait.h"

#include <optional>

bool startEngineAndWait(PlaybackEngine& engine, std::string* error) {
    std::optional<std::pair<bool, std::string>> outcome;
    engine.start([&](bool opened, const std::string& why) { outcome.emplace(opened, why); });
    // The engine answers within its own time-out; the wait's bound only ends a broken test.
    waitUntil([&] { return outcome.has_value(); }, 30000);
    // An empty outcome means the callback never ran within the wait; the error text says so.
    if (!outcome) {
        if (error) {
            *error = "the engine's start never reported back";
        }
        return false;
    }
    if (error) {
        *error = outcome->second;
    }
    return outcome->first;
}

CaptureStart startInputAndWait(CaptureSource& input, CaptureSource::BufferHandler onBuffer) {
    // A start that knows its outcome at once returns it, and the wait then ends immediately;
    // otherwise the callback fills the optional later.
    std::optional<CaptureStart> outcome =
        input.start(std::move(onBuffer), [&](const CaptureStart& o) { outcome = o; });
    waitUntil([&] { return outcome.has_value(); }, 30000);
    if (!outcome) {
        input.stop(); // its outcome never comes now
        CaptureStart never;
        never.error = "the input's start never reported back";
        return never;
    }
    if (outcome->format) {
        // Delivery begins only for an input that opened with a format.
        input.beginDelivery();
    }
    return *outcome;
}
