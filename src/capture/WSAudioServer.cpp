/*
 * Turns the audio link's raw bytes into float sample buffers. AudioLinkSession::takeBytes appends
 * each read to an AudioStreamAssembler and drains it once. The first drain holding 12 bytes parses
 * the handshake, trying little-endian before big-endian, and fixes the format and byte order;
 * every drain then converts whole frames into the session's reused PcmBuffer. The session reports
 * an accepted handshake and each filled buffer through the owner's callbacks, drops a client whose
 * handshake parses neither way, and ignores events of connections that are gone or replaced.
 * WSAudioServer plugs itself into its LinkServer as the callbacks object.
 */
#include "capture/WSAudioServer.h"

#include "platform/Log.h"
#include "platform/NumberFormat.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Lowercase hex, two digits per byte, separated by single spaces: bytes 0x0a and 0xff give "0a
// ff", and no bytes give an empty string.
std::string hexBytes(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += digits[b >> 4];
        out += digits[b & 0xf];
    }
    return out;
}

} // namespace

std::optional<AudioFormat> makeFormat(uint32_t sampleRate, uint32_t channels, uint32_t format) {
    // Any value outside these ranges, or a format code other than 32, refuses the whole handshake:
    // 48000, 2, 32 is accepted, while 48000, 0, 32 is not.
    if (sampleRate < 8000 || sampleRate > 192000 || channels < 1 || channels > 8 || format != 32) {
        return std::nullopt;
    }
    return AudioFormat{double(sampleRate), int(channels), true};
}

std::optional<AudioFormat> parseHandshakeLE(std::span<const uint8_t> bytes) {
    if (bytes.size() < kAudioHandshakeBytes) {
        return std::nullopt;
    }
    return makeFormat(loadUInt32LE(&bytes[0]), loadUInt32LE(&bytes[4]), loadUInt32LE(&bytes[8]));
}

std::optional<AudioFormat> parseHandshakeBE(std::span<const uint8_t> bytes) {
    if (bytes.size() < kAudioHandshakeBytes) {
        return std::nullopt;
    }
    return makeFormat(loadUInt32BE(&bytes[0]), loadUInt32BE(&bytes[4]), loadUInt32BE(&bytes[8]));
}

// The bool in the result records which byte order validated, so the sample stream that follows is
// read the same way.
std::optional<HandshakeResult> parseHandshake(std::span<const uint8_t> bytes) {
    if (auto format = parseHandshakeLE(bytes)) {
        return HandshakeResult{*format, false};
    }
    if (auto format = parseHandshakeBE(bytes)) {
        return HandshakeResult{*format, true};
    }
    return std::nullopt;
}

void AudioStreamAssembler::append(std::span<const uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

void AudioStreamAssembler::reset() {
    pending_.clear();
    streaming_ = false;
    format_ = {};
    bytesPerFrame_ = 0;
    wireIsBigEndian_ = false;
}

AudioStreamAssembler::Drained AudioStreamAssembler::drain(PcmBuffer& out) {
    Drained drained;
    if (!streaming_) {
        if (pending_.size() < kAudioHandshakeBytes) {
            return drained;
        }
        std::array<uint8_t, kAudioHandshakeBytes> handshake;
        std::copy_n(pending_.begin(), kAudioHandshakeBytes, handshake.begin());
        // The 12 bytes leave the buffer before they are parsed, so a refused handshake is not
        // tried again on the next drain, and its copy is returned for the log.
        pending_.erase(pending_.begin(), pending_.begin() + kAudioHandshakeBytes);
        const auto result = parseHandshake(handshake);
        if (!result) {
            drained.refusedHandshake = handshake;
            return drained;
        }
        streaming_ = true;
        format_ = result->format;
        bytesPerFrame_ = 4 * size_t(format_.channels);
        wireIsBigEndian_ = result->wireIsBigEndian;
        drained.handshake = result;
    }

    // bytesPerFrame_ is at least 4 here, since streaming_ is only set after a handshake with 1 to
    // 8 channels. With 2 channels (8 bytes a frame) and 21 bytes pending, this gives 2 frames and
    // 4 samples; 16 bytes are consumed and 5 are kept.
    const size_t frames = pending_.size() / bytesPerFrame_;
    if (frames == 0) {
        return drained;
    }
    const size_t samples = frames * size_t(format_.channels);
    out.format = format_;
    out.samples.resize(samples);
    const uint8_t* in = pending_.data();
    // Each sample is 4 bytes loaded as an unsigned integer in the wire's byte order and
    // reinterpreted bit for bit as a float.
    for (size_t i = 0; i < samples; ++i, in += 4) {
        const float value =
            std::bit_cast<float>(wireIsBigEndian_ ? loadUInt32BE(in) : loadUInt32LE(in));
        // The encoder must never see NaN or infinity.
        out.samples[i] = std::isfinite(value) ? value : 0.0f;
    }
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(frames * bytesPerFrame_));
    drained.hasBuffer = true;
    return drained;
}

AudioLinkSession::AudioLinkSession(const AudioServerCallbacks& callbacks, Transport transport)
    : LinkSession(std::move(transport), LogPrefix::audioServer, callbacks.onDisconnect),
      callbacks_(callbacks) {}

void AudioLinkSession::connectionReady(LinkConnectionId id) {
    // Events of a connection that is gone, or that a newer client has replaced, start no reads.
    if (isGone(id) || isReplaced(id)) {
        return;
    }
    log("client connected — awaiting handshake");
    scheduleReceive();
}

void AudioLinkSession::connectionFailed(LinkConnectionId id, const std::string& error) {
    if (isGone(id)) {
        return;
    }
    log("connection failed: " + escapeControl(error));
    if (isReplaced(id)) {
        return;
    }
    handleDisconnect(); // may be this client's second report; each one is passed on
}

void AudioLinkSession::connectionCancelled(LinkConnectionId id) {
    if (isGone(id)) {
        return;
    }
    if (isReplaced(id)) {
        log("replaced client closed");
        return;
    }
    handleDisconnect();
}

void AudioLinkSession::takeBytes(std::span<const uint8_t> bytes) {
    assembler_.append(bytes);
    // Taken before the handshake callback, so that if the callback changes the generation, as a
    // stop does, this drain's buffer is not handed on.
    const uint64_t before = generation();
    const auto drained = assembler_.drain(buffer_);
    if (drained.refusedHandshake) {
        log("handshake unparseable; raw bytes [" + hexBytes(*drained.refusedHandshake) +
            "]; dropping client");
        cancelCurrent(); // its cancellation ends the client
        return;
    }
    if (drained.handshake) {
        const HandshakeResult& result = *drained.handshake;
        if (callbacks_.onHandshake) {
            callbacks_.onHandshake(result.format);
        }
        log("handshake OK — " + formatShortest(result.format.sampleRate) + " Hz, " +
            std::to_string(result.format.channels) +
            " ch, Float32, wire=" + (result.wireIsBigEndian ? "BE" : "LE") +
            " (bpf=" + std::to_string(4 * result.format.channels) + ")");
        if (before != generation()) {
            return;
        }
    }
    if (drained.hasBuffer && callbacks_.onBuffer) {
        callbacks_.onBuffer(buffer_);
    }
}

WSAudioServer::WSAudioServer(uint16_t port)
    : link_(*this, port, ".audiosrv", LogPrefix::audioServer, [this](const ListenerState& state) {
          if (onListenerStateChange) {
              onListenerStateChange(state);
          }
      }) {}
