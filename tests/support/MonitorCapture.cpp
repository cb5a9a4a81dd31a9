/*
 * Records mono float samples from a PulseAudio source on a connection of its own. A Session owns
 * the connection, the record stream, and a staging vector guarded by a mutex. onReadable, called
 * from the connection's loop, drains fragments into that vector. samples(), on the caller's
 * thread, moves them into samples_. toneAmplitude measures one frequency's strength by correlating
 * the samples with a cosine and a sine.
 */
#include "support/MonitorCapture.h"

#include "platform/PulseClient.h"

#include <cmath>
#include <numbers>

struct MonitorCapture::Session {
    // As the first member it is destroyed after the others, once the destructor body has released
    // the stream.
    PulseConnection connection; // freed last
    pa_stream* stream = nullptr;
    std::mutex mutex;
    std::vector<float> arrived; // taken by samples()

    ~Session() {
        connection.stopLoop();
        if (stream) {
            // The callbacks are cleared before unref, so the stream keeps no pointer to this
            // session.
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_unref(stream);
        }
    }

    static void onReadable(pa_stream* s, size_t, void* self) {
        auto* session = static_cast<Session*>(self);
        const void* data = nullptr;
        size_t bytes = 0;
        // The loop drains every available fragment. A hole gives a null data pointer with bytes >
        // 0, which still has to be dropped to move on.
        while (pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
            if (data) {
                const auto* f = static_cast<const float*>(data);
                std::lock_guard lock(session->mutex);
                // The byte count divides by sizeof(float) because the stream is mono FLOAT32NE.
                // For example, 9600 bytes is 2400 samples, 50 ms at 48 kHz.
                session->arrived.insert(session->arrived.end(), f, f + bytes / sizeof(float));
            }
            pa_stream_drop(s);
        }
    }
};

MonitorCapture::MonitorCapture() = default;

MonitorCapture::~MonitorCapture() = default;

bool MonitorCapture::start(const std::string& sourceName) {
    // Any earlier session is destroyed first. samples_ is kept, so earlier samples remain.
    session_.reset();
    auto session = std::make_unique<Session>();
    if (!session->connection.connect("Wavestow test monitor", kSoundServerTimeoutMs, nullptr)) {
        return false;
    }
    const pa_usec_t deadline = deadlineAfterMs(kSoundServerTimeoutMs);
    // Only the default input sets rate_ from the device. A named source opens at whatever rate_
    // already holds, 48000 unless an earlier start changed it.
    if (sourceName.empty()) {
        const auto device = queryDefaultDevice(session->connection, PulseDirection::input,
                                               deadline, nullptr);
        if (!device) {
            return false;
        }
        rate_ = int(device->spec.rate);
    }
    PulseLock lock(session->connection.loop());
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(rate_), 1};
    session->stream = pa_stream_new(session->connection.context(), "Monitor", &spec, nullptr);
    if (!session->stream) {
        return false;
    }
    pa_stream_set_read_callback(session->stream, &Session::onReadable, session.get());
    // A state change wakes whatever is waiting on the connection, such as waitStreamReady.
    pa_stream_set_state_callback(
        session->stream,
        [](pa_stream*, void* connection) { static_cast<PulseConnection*>(connection)->signal(); },
        &session->connection);
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
    // -1 leaves those sizes to the server. fragsize asks for 50 ms deliveries: 48000 × 4 bytes ×
    // 0.05 is 9600 bytes. PA_STREAM_ADJUST_LATENCY lets the server set the source latency to
    // match.
    attr.fragsize = uint32_t(pa_usec_to_bytes(50 * PA_USEC_PER_MSEC, &spec));
    if (pa_stream_connect_record(session->stream, sourceName.empty() ? nullptr : sourceName.c_str(),
                                 &attr, PA_STREAM_ADJUST_LATENCY) < 0 ||
        !waitStreamReady(session->connection, session->stream, deadline, nullptr)) {
        // On failure the local session is destroyed and session_ stays empty.
        return false;
    }
    session_ = std::move(session);
    return true;
}

const std::vector<float>& MonitorCapture::samples() {
    if (session_) {
        std::lock_guard lock(session_->mutex);
        samples_.insert(samples_.end(), session_->arrived.begin(), session_->arrived.end());
        session_->arrived.clear();
    }
    // The reference stays valid, and the vector grows on each later call.
    return samples_;
}

// This is a single-bin DFT, scaled by 2/count. A sine of amplitude 0.5 at frequencyHz over whole
// cycles yields about 0.5; other content leaks in slightly.
double toneAmplitude(const float* samples, size_t count, double sampleRate, double frequencyHz) {
    if (count == 0) {
        return 0;
    }
    // w is radians per sample: 440 Hz at 48000 Hz gives about 0.0576.
    const double w = 2 * std::numbers::pi * frequencyHz / sampleRate;
    double re = 0;
    double im = 0;
    for (size_t n = 0; n < count; ++n) {
        re += samples[n] * std::cos(w * double(n));
        im -= samples[n] * std::sin(w * double(n));
    }
    return 2.0 * std::hypot(re, im) / double(count);
}
