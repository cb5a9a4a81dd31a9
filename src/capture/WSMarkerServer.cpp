/*
 * Cuts the marker link's byte stream into length-prefixed frames and hands each decoded marker on.
 * MarkerLinkSession::takeBytes appends a read to its MarkerFramer and calls next() until more
 * bytes are needed. Each complete payload is decoded with decodeMarkerWire and the result is
 * passed to onMarker. The first prefix fixes the length's byte order for the connection. A first
 * prefix out of range both ways, or a later length above the cap, drops the client, while a
 * payload that fails to decode is only logged with a short preview. Only events of the current
 * connection change anything.
 */
#include "capture/WSMarkerServer.h"

#include "platform/Log.h"
#include "platform/Utf8.h"

namespace {

constexpr size_t kPreviewBytes = 120;

} // namespace

// Consumed bytes are dropped only here, before new ones are added. This keeps the payload spans
// handed out by next() valid across further next() calls until the next append.
void MarkerFramer::append(std::span<const uint8_t> bytes) {
    if (head_ > 0) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void MarkerFramer::reset() {
    bytes_.clear();
    head_ = 0;
    endian_ = LengthEndian::unknown;
}

MarkerFramer::Step MarkerFramer::next() {
    Step step;
    const size_t available = bytes_.size() - head_;
    if (available < 4) {
        return step;
    }
    const uint8_t* prefix = bytes_.data() + head_;
    const uint32_t le = loadUInt32LE(prefix);
    const uint32_t be = loadUInt32BE(prefix);
    if (endian_ == LengthEndian::unknown) {
        const auto inRange = [](uint32_t length) {
            return length >= 1 && length <= kMaxPayloadBytes;
        };
        // Little-endian wins when both readings fit. Bytes 05 00 00 00 read 5 little-endian, so
        // little is fixed. Bytes 00 00 00 05 read 83886080 little-endian, which is out of range,
        // and 5 big-endian, so big is fixed.
        if (inRange(le)) {
            endian_ = LengthEndian::little;
        } else if (inRange(be)) {
            endian_ = LengthEndian::big;
        } else {
            step.kind = Step::Kind::badFirstPrefix;
            step.lengthLE = le;
            step.lengthBE = be;
            return step;
        }
        // Fixed now, even when the first frame is still incomplete.
        step.endianDetected = true;
    }
    const uint32_t length = endian_ == LengthEndian::little ? le : be;
    // Once the order is fixed, a length of 0 passes and gives an empty payload; only values above
    // the cap end the client.
    if (length > kMaxPayloadBytes) {
        step.kind = Step::Kind::overCap;
        step.length = length;
        return step;
    }
    if (available < 4 + size_t(length)) {
        return step;
    }
    step.kind = Step::Kind::payload;
    step.payload = {prefix + 4, length};
    head_ += 4 + size_t(length);
    return step;
}

std::string markerPayloadPreview(std::span<const uint8_t> payload) {
    const auto head = payload.first(std::min(payload.size(), kPreviewBytes));
    if (!isValidUtf8(head)) {
        return "<non-utf8>";
    }
    return escapeControl({reinterpret_cast<const char*>(head.data()), head.size()});
}

MarkerLinkSession::MarkerLinkSession(const MarkerServerCallbacks& callbacks, Transport transport)
    : LinkSession(std::move(transport), LogPrefix::markerServer, callbacks.onDisconnect),
      callbacks_(callbacks) {}

void MarkerLinkSession::connectionReady(LinkConnectionId id) {
    // Only the current connection's readiness starts reads and reports a connection.
    if (isGone(id) || id != currentConnection()) {
        return;
    }
    log("client connected");
    // Taken before onConnect, so no read is scheduled when the callback changes the session's
    // generation, as a stop does.
    const uint64_t before = generation();
    if (callbacks_.onConnect) {
        callbacks_.onConnect();
    }
    if (before == generation()) {
        scheduleReceive();
    }
}

void MarkerLinkSession::connectionFailed(LinkConnectionId id, const std::string& error) {
    if (isGone(id)) {
        return;
    }
    log("connection failed: " + escapeControl(error));
    if (id == currentConnection()) {
        handleDisconnect();
    }
}

void MarkerLinkSession::connectionCancelled(LinkConnectionId id) {
    if (isGone(id)) {
        return;
    }
    if (id == currentConnection()) {
        handleDisconnect();
    } else if (isReplaced(id)) {
        log("replaced client closed");
    }
}

void MarkerLinkSession::takeBytes(std::span<const uint8_t> bytes) {
    framer_.append(bytes);
    const uint64_t before = generation();
    while (true) {
        const MarkerFramer::Step step = framer_.next();
        if (step.endianDetected) {
            log(std::string("length prefix endianness = ") +
                (framer_.lengthEndian() == LengthEndian::little ? "LE" : "BE"));
        }
        switch (step.kind) {
        case MarkerFramer::Step::Kind::needMore:
            return;
        case MarkerFramer::Step::Kind::badFirstPrefix:
            log("unparseable length prefix LE=" + std::to_string(step.lengthLE) +
                " BE=" + std::to_string(step.lengthBE) + "; dropping client");
            cancelCurrent(); // its cancellation ends the client
            return;
        case MarkerFramer::Step::Kind::overCap:
            log("payload length " + std::to_string(step.length) + " exceeds cap; dropping client");
            cancelCurrent();
            return;
        case MarkerFramer::Step::Kind::payload:
            decodeMarker(step.payload);
            if (before != generation()) {
                return; // a callback stopped the server
            }
            break;
        }
    }
}

void MarkerLinkSession::decodeMarker(std::span<const uint8_t> payload) {
    std::string error;
    const auto marker = decodeMarkerWire(payload, error);
    if (!marker) {
        log("marker decode failed (" + error +
            "); payload preview: " + markerPayloadPreview(payload));
        return;
    }
    if (callbacks_.onMarker) {
        callbacks_.onMarker(*marker);
    }
}

WSMarkerServer::WSMarkerServer(uint16_t port)
    : link_(*this, port, ".markersrv", LogPrefix::markerServer) {}
