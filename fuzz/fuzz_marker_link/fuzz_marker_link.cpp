// The marker link as the server reads a client: length-prefixed frames in reads cut at
// arbitrary points, each payload decoded as a marker record, through the session the server
// runs; and the record decoder on the whole input.
#include "FuzzSupport.h"
#include "capture/MarkerWire.h"
#include "capture/WSMarkerServer.h"

#include <cmath>

namespace {

void checkMarker(const MarkerWire& marker) {
    if (marker.durationSec && !std::isfinite(*marker.durationSec)) {
        fuzzing::fail(); // only finite durations are taken
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    if (size > 0) {
        if (auto marker = decodeMarkerWire({data + 1, size - 1}, error)) {
            checkMarker(*marker);
        }
    }

    MarkerServerCallbacks callbacks;
    callbacks.onMarker = checkMarker;
    bool cancelled = false;
    bool readAsked = false;
    MarkerLinkSession session(callbacks, {[&](LinkConnectionId) { cancelled = true; },
                                          [&](LinkConnectionId) { readAsked = true; }});
    session.acceptConnection(1);
    session.connectionReady(1);
    fuzzing::forEachRead({data, size}, [&](std::span<const uint8_t> read, bool last) {
        if (cancelled || !readAsked) {
            return;
        }
        readAsked = false;
        session.readCompleted(1, read, last, std::nullopt);
    });
    if (cancelled) {
        session.connectionCancelled(1);
    }
    return 0;
}
