#pragma once

// The receiving end of the playout program's marker link: frames of a 4-byte unsigned
// length and that many bytes of a JSON object. The length's byte order is not announced;
// it is fixed by the connection's first frame.

#include "capture/LinkServer.h"
#include "capture/LinkSession.h"
#include "capture/LinkTransport.h"
#include "capture/MarkerWire.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class LengthEndian { unknown, little, big };

// Cuts one client's byte stream into frames.
class MarkerFramer {
public:
    static constexpr uint32_t kMaxPayloadBytes = 65536;

    struct Step {
        enum class Kind {
            needMore,       // wait for more bytes
            payload,        // one complete frame
            badFirstPrefix, // the first length is out of range both ways: drop the client
            overCap,        // a later length above the cap: drop the client
        };
        Kind kind = Kind::needMore;
        bool endianDetected = false;      // the byte order was fixed by this step
        std::span<const uint8_t> payload; // payload only; valid until the next append()
        uint32_t lengthLE = 0;            // badFirstPrefix
        uint32_t lengthBE = 0;            // badFirstPrefix
        uint32_t length = 0;              // overCap
    };

    void append(std::span<const uint8_t> bytes);
    // The next frame, if complete. The first prefix must read 1…65536, little-endian tried
    // first; the order then holds for the connection, later lengths may be 0…65536.
    Step next();
    void reset(); // for a new client; the buffer keeps its capacity

    LengthEndian lengthEndian() const { return endian_; }
    size_t pendingBytes() const { return bytes_.size() - head_; }

private:
    std::vector<uint8_t> bytes_;
    size_t head_ = 0; // bytes before head_ are consumed
    LengthEndian endian_ = LengthEndian::unknown;
};

// The first 120 bytes of a payload as text for a log line, control characters escaped, or
// "<non-utf8>" when they are not valid UTF-8 (also when the cut splits a character).
std::string markerPayloadPreview(std::span<const uint8_t> payload);

// Set by the owner before start(); each is called only when set, on the server's queue.
// A callback must never wait for the main thread: start() and stop() wait for the queue.
struct MarkerServerCallbacks {
    std::function<void(const MarkerWire&)> onMarker;
    std::function<void()> onConnect;
    std::function<void()> onDisconnect;
};

// What the server does with its clients' events, without sockets; runs on the server's
// queue. One client at a time, the newest wins; events of any other client are logged and
// change nothing.
class MarkerLinkSession final : public LinkSession {
public:
    using Callbacks = MarkerServerCallbacks;

    MarkerLinkSession(const MarkerServerCallbacks& callbacks, Transport transport);

    void connectionReady(LinkConnectionId id);
    void connectionFailed(LinkConnectionId id, const std::string& error);
    void connectionCancelled(LinkConnectionId id);

    LengthEndian lengthEndian() const { return framer_.lengthEndian(); }
    size_t pendingBytes() const { return framer_.pendingBytes(); }

private:
    void resetStream() override { framer_.reset(); }
    void takeBytes(std::span<const uint8_t> bytes) override;
    void decodeMarker(std::span<const uint8_t> payload);

    const MarkerServerCallbacks& callbacks_;
    MarkerFramer framer_;
};

class WSMarkerServer : public MarkerServerCallbacks {
public:
    static constexpr uint16_t kDefaultPort = 9172;
    static constexpr uint32_t kMaxPayloadBytes = MarkerFramer::kMaxPayloadBytes;

    // Port 0 takes a free port; port() tells which once started.
    explicit WSMarkerServer(uint16_t port = kDefaultPort);

    WSMarkerServer(const WSMarkerServer&) = delete;
    WSMarkerServer& operator=(const WSMarkerServer&) = delete;

    // Both may be called from any thread, also from a callback; they return when done.
    void start() { link_.start(); }
    void stop() { link_.stop(); }

    uint16_t port() const { return link_.port(); }
    // Bytes of the current client kept by the server between reads.
    size_t pendingBytes() const { return link_.pendingBytes(); }

private:
    // Closes what is still open when destroyed; the owner calls stop() first.
    LinkServer<MarkerLinkSession> link_;
};
