#include "platform/CaptureInput.h"

#include "platform/PulseClient.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr pa_usec_t kStallCheckUsec = 500 * PA_USEC_PER_MSEC;

std::optional<PulseDevice> queryDefaultInput(std::string* error) {
    PulseConnection connection;
    if (!connection.connect("Wavestow", kSoundServerTimeoutMs, error)) {
        return std::nullopt;
    }
    return queryDefaultDevice(connection, PulseDirection::input,
                              deadlineAfterMs(kSoundServerTimeoutMs), error);
}

std::optional<AudioFormat> queryInputFormat(std::string* error) {
    const auto device = queryDefaultInput(error);
    if (!device) {
        return std::nullopt;
    }
    if (!pa_sample_spec_valid(&device->spec)) {
        if (error) {
            *error = "the audio input device has no usable format";
        }
        return std::nullopt;
    }
    return AudioFormat{double(device->spec.rate), int(device->spec.channels), true};
}

} // namespace

// One start's connection and record stream. Its callbacks run on the connection's loop
// thread with the loop's lock held; the owner's stop() ends that thread before it touches
// anything here again.
struct CaptureInput::Session {
    PulseConnection connection; // declared first: freed last
    pa_stream* stream = nullptr;
    pa_time_event* stallTimer = nullptr;
    BufferHandler onBuffer;
    FailureHandler onFailure;
    bool ready = false;
    bool failed = false;
    pa_usec_t lastData = 0;
    PcmBuffer buffer;
    std::vector<char> pendingBytes; // less than one whole frame between reads

    ~Session() {
        connection.stopLoop();
        if (stallTimer) {
            pa_threaded_mainloop_get_api(connection.loop())->time_free(stallTimer);
        }
        if (stream) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_unref(stream);
        }
    }

    void fail(const std::string& reason) {
        if (failed) {
            return;
        }
        failed = true;
        if (onFailure) {
            onFailure(reason);
        }
    }

    static void onStreamState(pa_stream* s, void* self) {
        auto* session = static_cast<Session*>(self);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (session->ready && !PA_STREAM_IS_GOOD(state)) {
            session->fail(state == PA_STREAM_FAILED
                              ? describeStreamFailure(s, "the line input's stream failed")
                              : std::string("the sound server ended the line input's stream"));
        }
        session->connection.signal();
    }

    static void onReadable(pa_stream*, size_t, void* self) {
        auto* session = static_cast<Session*>(self);
        if (!session->failed) {
            session->readAvailable();
        }
    }

    static void onStallCheck(pa_mainloop_api*, pa_time_event* timer, const struct timeval*,
                             void* self) {
        auto* session = static_cast<Session*>(self);
        if (session->failed) {
            return;
        }
        if (pa_rtclock_now() - session->lastData > pa_usec_t(kCaptureStallSec * PA_USEC_PER_SEC)) {
            session->fail("no audio from the input for more than " +
                          std::to_string(int(kCaptureStallSec)) + " s");
            return;
        }
        pa_context_rttime_restart(session->connection.context(), timer,
                                  pa_rtclock_now() + kStallCheckUsec);
    }

    // Everything the stream holds, into whole frames.
    void readAvailable() {
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0) {
                fail(describeStreamFailure(stream, "reading the line input failed"));
                return;
            }
            if (bytes == 0) {
                break;
            }
            if (data) { // else a hole in the stream: nothing to hand on
                const auto* begin = static_cast<const char*>(data);
                pendingBytes.insert(pendingBytes.end(), begin, begin + bytes);
            }
            pa_stream_drop(stream);
            lastData = pa_rtclock_now();
        }
        const size_t frameBytes = sizeof(float) * size_t(buffer.format.channels);
        const size_t whole = pendingBytes.size() / frameBytes * frameBytes;
        if (whole == 0) {
            return;
        }
        const size_t start = buffer.samples.size();
        buffer.samples.resize(start + whole / sizeof(float));
        std::memcpy(buffer.samples.data() + start, pendingBytes.data(), whole);
        pendingBytes.erase(pendingBytes.begin(), pendingBytes.begin() + ptrdiff_t(whole));
        deliver(false);
    }

    // Hands on every whole 4096-frame buffer; at the end also the rest.
    void deliver(bool all) {
        const size_t chunk = size_t(kBufferFrames) * size_t(buffer.format.channels);
        size_t offset = 0;
        PcmBuffer out;
        out.format = buffer.format;
        while (buffer.samples.size() - offset >= chunk || (all && buffer.samples.size() > offset)) {
            const size_t n = std::min(chunk, buffer.samples.size() - offset);
            out.samples.assign(buffer.samples.begin() + ptrdiff_t(offset),
                               buffer.samples.begin() + ptrdiff_t(offset + n));
            offset += n;
            onBuffer(out);
        }
        buffer.samples.erase(buffer.samples.begin(), buffer.samples.begin() + ptrdiff_t(offset));
    }
};

CaptureInput::CaptureInput() = default;

CaptureInput::~CaptureInput() {
    stop();
}

std::optional<AudioFormat> CaptureInput::inputFormat() {
    format_ = queryInputFormat(nullptr);
    return format_;
}

bool CaptureInput::start(BufferHandler onBuffer, std::string* error) {
    stop();
    if (!format_) {
        format_ = queryInputFormat(error);
        if (!format_) {
            return false;
        }
    }
    auto session = std::make_unique<Session>();
    Session* s = session.get();
    s->onBuffer = std::move(onBuffer);
    s->onFailure = onFailure_;
    s->buffer.format = *format_;
    s->connection.setFailureHandler([s](const std::string& reason) { s->fail(reason); });
    if (!s->connection.connect("Wavestow line input", kSoundServerTimeoutMs, error)) {
        return false;
    }
    const pa_usec_t deadline = deadlineAfterMs(kSoundServerTimeoutMs);
    PulseLock lock(s->connection.loop());
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(format_->sampleRate),
                              uint8_t(format_->channels)};
    s->stream = pa_stream_new(s->connection.context(), "Line input", &spec, nullptr);
    if (!s->stream) {
        if (error) {
            *error = "the line input's stream could not be made (" + s->connection.lastError() + ")";
        }
        return false;
    }
    pa_stream_set_state_callback(s->stream, &Session::onStreamState, s);
    pa_stream_set_read_callback(s->stream, &Session::onReadable, s);
    // Deliveries about every 100 ms; the server holds several seconds more when we are slow.
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(pa_usec_to_bytes(100 * PA_USEC_PER_MSEC, &spec));
    if (pa_stream_connect_record(s->stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
        if (error) {
            *error = describeStreamFailure(s->stream, "the line input could not be opened");
        }
        return false;
    }
    if (!waitStreamReady(s->connection, s->stream, deadline, error)) {
        return false;
    }
    s->ready = true;
    s->lastData = pa_rtclock_now();
    s->stallTimer = pa_context_rttime_new(s->connection.context(),
                                          pa_rtclock_now() + kStallCheckUsec,
                                          &Session::onStallCheck, s);
    session_ = std::move(session);
    return true;
}

void CaptureInput::stop() {
    if (!session_) {
        return;
    }
    Session* s = session_.get();
    s->connection.stopLoop(); // no callback runs from here on
    s->onFailure = nullptr;   // stopping on purpose is no failure
    if (!s->failed && s->stream && pa_stream_get_state(s->stream) == PA_STREAM_READY) {
        s->readAvailable();
    }
    s->deliver(true);
    session_.reset();
}

std::string defaultInputDeviceName() {
    const auto device = queryDefaultInput(nullptr);
    return device ? device->description : std::string();
}
