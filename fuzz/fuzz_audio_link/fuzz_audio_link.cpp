// The audio link as the server reads a client: the handshake, then interleaved float frames,
// in reads cut at arbitrary points, through the session the server runs.
#include "FuzzSupport.h"
#include "capture/WSAudioServer.h"

#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AudioServerCallbacks callbacks;
    std::optional<AudioFormat> format;
    callbacks.onHandshake = [&](const AudioFormat& accepted) { format = accepted; };
    callbacks.onBuffer = [&](const PcmBuffer& buffer) {
        // Buffers come only after a handshake and hold whole frames of its format.
        if (!format || format->channels < 1 ||
            buffer.samples.size() % size_t(format->channels) != 0) {
            fuzzing::fail();
        }
    };
    bool cancelled = false;
    bool readAsked = false;
    AudioLinkSession session(callbacks, {[&](LinkConnectionId) { cancelled = true; },
                                         [&](LinkConnectionId) { readAsked = true; }});
    session.acceptConnection(1);
    session.connectionReady(1);
    fuzzing::forEachRead({data, size}, [&](std::span<const uint8_t> read, bool last) {
        if (cancelled || !readAsked) {
            return; // the transport reads only when asked and never after a cancel
        }
        readAsked = false;
        session.readCompleted(1, read, last, std::nullopt);
    });
    if (cancelled) {
        session.connectionCancelled(1);
    }
    return 0;
}
