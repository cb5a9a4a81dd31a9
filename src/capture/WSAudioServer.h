#pragma once

// The receiving end of the playout program's audio link: a 12-byte handshake (sample rate,
// channel count, format code 32 as unsigned 32-bit integers, all little- or all big-endian),
// then interleaved 32-bit float frames in the same byte order until the client closes.

#include "capture/LinkServer.h"
#include "capture/LinkSession.h"
#include "capture/LinkTransport.h"
#include "platform/PcmBuffer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr size_t kAudioHandshakeBytes = 12;

struct HandshakeResult {
    AudioFormat format;
    bool wireIsBigEndian = false;
};

// The link's format: interleaved float at 8000…192000 Hz, 1…8 channels, format code 32.
std::optional<AudioFormat> makeFormat(uint32_t sampleRate, uint32_t channels, uint32_t format);
std::optional<AudioFormat> parseHandshakeLE(std::span<const uint8_t> bytes);
std::optional<AudioFormat> parseHandshakeBE(std::span<const uint8_t> bytes);
// Little-endian first; no 12 bytes are valid both ways.
std::optional<HandshakeResult> parseHandshake(std::span<const uint8_t> bytes);

// One client's byte stream: the handshake once, then every complete frame buffered so far
// turned into one buffer per drain; less than a frame stays for the next bytes.
class AudioStreamAssembler {
public:
    struct Drained {
        std::optional<HandshakeResult> handshake; // accepted by this drain
        std::optional<std::array<uint8_t, kAudioHandshakeBytes>> refusedHandshake;
        bool hasBuffer = false; // the drain's frames are in the buffer passed to drain()
    };

    void append(std::span<const uint8_t> bytes);
    Drained drain(PcmBuffer& out);
    void reset(); // back to awaiting a handshake; the buffer keeps its capacity

    bool isStreaming() const { return streaming_; }
    size_t pendingBytes() const { return pending_.size(); }

private:
    std::vector<uint8_t> pending_;
    bool streaming_ = false;
    AudioFormat format_;
    size_t bytesPerFrame_ = 0;
    bool wireIsBigEndian_ = false;
};

// Set by the owner before start(); each is called only when set, on the server's queue.
// The buffer handed to onBuffer is reused: it is valid only during the call.
// A callback must never wait for the main thread: start() and stop() wait for the queue.
struct AudioServerCallbacks {
    std::function<void(const AudioFormat&)> onHandshake;
    std::function<void(const PcmBuffer&)> onBuffer;
    std::function<void()> onDisconnect;
    std::function<void(const ListenerState&)> onListenerStateChange;
};

// What the server does with its clients' events, without sockets; runs on the server's
// queue. One client at a time, the newest wins; a replaced client's late events are logged
// and change nothing.
class AudioLinkSession final : public LinkSession {
public:
    using Callbacks = AudioServerCallbacks;

    AudioLinkSession(const AudioServerCallbacks& callbacks, Transport transport);

    void connectionReady(LinkConnectionId id);
    void connectionFailed(LinkConnectionId id, const std::string& error);
    void connectionCancelled(LinkConnectionId id);

    size_t pendingBytes() const { return assembler_.pendingBytes(); }

private:
    void resetStream() override { assembler_.reset(); }
    void takeBytes(std::span<const uint8_t> bytes) override;

    const AudioServerCallbacks& callbacks_;
    AudioStreamAssembler assembler_;
    PcmBuffer buffer_;
};

class WSAudioServer : public AudioServerCallbacks {
public:
    static constexpr uint16_t kDefaultPort = 9171;

    // Port 0 takes a free port; port() tells which once started.
    explicit WSAudioServer(uint16_t port = kDefaultPort);

    WSAudioServer(const WSAudioServer&) = delete;
    WSAudioServer& operator=(const WSAudioServer&) = delete;

    // Both may be called from any thread, also from a callback; they return when done.
    void start() { link_.start(); }
    void stop() { link_.stop(); }

    uint16_t port() const { return link_.port(); }
    // Bytes of the current client received and not yet handed on (held by the server plus
    // held by the socket); at most one read plus less than a frame.
    size_t bufferedBytes() const { return link_.bufferedBytes(); }
    // Bytes kept by the server itself between reads (less than one frame while streaming).
    size_t pendingBytes() const { return link_.pendingBytes(); }

private:
    // Closes what is still open without reports when destroyed; the owner calls stop() first.
    LinkServer<AudioLinkSession> link_;
};
