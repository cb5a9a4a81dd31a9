#include "platform/CaptureInput.h"

#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/PulseClient.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

constexpr pa_usec_t kStallCheckUsec = 500 * PA_USEC_PER_MSEC;
// Audio held for an owner that is not ready for it yet; beyond it the oldest goes.
constexpr double kMostHeldBeforeDeliverySec = 10.0;

} // namespace

// One start's connection and record stream. The start's own thread (opener) connects,
// queries the device and opens the stream; then the stream's callbacks run on the
// connection's loop thread with the loop's lock held. The owner's stop() ends both threads
// before it touches anything here again, and frees it on the GUI thread.
struct CaptureInput::Session {
    PulseConnection connection; // declared first: freed last
    std::thread opener;
    pa_stream* stream = nullptr;
    pa_time_event* stallTimer = nullptr;
    BufferHandler onBuffer;
    FailureHandler onFailure;
    StartLoss loss;          // under the lock
    bool started = false;    // the outcome reached the GUI thread (GUI thread only)
    bool delivering = false; // the owner takes buffers (under the loop's lock)
    size_t droppedBeforeDelivery = 0; // frames
    pa_usec_t lastData = 0;
    PcmBuffer buffer;
    std::vector<char> pendingBytes; // less than one whole frame between reads

    ~Session() {
        connection.cancel();
        if (opener.joinable()) {
            opener.join();
        }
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

    // The stream or the connection failed (lock held).
    void fail(const std::string& reason) {
        if (loss.noteFailure(reason)) {
            tellLoss(reason);
        }
    }

    void tellLoss(const std::string& reason) {
        if (onFailure) {
            onFailure(reason);
        }
    }

    static void onStreamState(pa_stream* s, void* self) {
        auto* session = static_cast<Session*>(self);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (!PA_STREAM_IS_GOOD(state)) {
            session->fail(state == PA_STREAM_FAILED
                              ? describeStreamFailure(s, "the line input's stream failed")
                              : std::string("the sound server ended the line input's stream"));
        }
        session->connection.signal();
    }

    static void onReadable(pa_stream*, size_t, void* self) {
        auto* session = static_cast<Session*>(self);
        if (!session->loss.isLost()) {
            session->readAvailable();
        }
    }

    static void onStallCheck(pa_mainloop_api*, pa_time_event* timer, const struct timeval*,
                             void* self) {
        auto* session = static_cast<Session*>(self);
        if (session->loss.isLost()) {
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
        if (delivering) {
            deliver(false);
        } else {
            holdBeforeDelivery();
        }
    }

    // Keeps at most kMostHeldBeforeDeliverySec for an owner that is slow to take it.
    void holdBeforeDelivery() {
        const size_t channels = size_t(buffer.format.channels);
        const size_t most = size_t(kMostHeldBeforeDeliverySec * buffer.format.sampleRate) * channels;
        if (buffer.samples.size() > most) {
            const size_t excess = buffer.samples.size() - most;
            buffer.samples.erase(buffer.samples.begin(), buffer.samples.begin() + ptrdiff_t(excess));
            droppedBeforeDelivery += excess / channels;
        }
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

    // Opener thread: connects, asks for the default input and opens its stream, all before
    // the deadline. With a successful outcome the stream is delivering (its audio held until
    // beginDelivery()), or nothing here runs.
    CaptureStart open(pa_usec_t deadline) {
        CaptureStart outcome;
        if (!connection.connectBy("Wavestow line input", deadline, &outcome.error)) {
            return outcome;
        }
        const auto device = queryDefaultDevice(connection, PulseDirection::input, deadline,
                                               &outcome.error);
        if (!device) {
            outcome.noDevice = outcome.error == "no audio input device";
            return outcome;
        }
        if (!pa_sample_spec_valid(&device->spec)) {
            outcome.error = "the audio input device has no usable format";
            return outcome;
        }
        const AudioFormat format{double(device->spec.rate), int(device->spec.channels), true};
        buffer.format = format;
        PulseLock lock(connection.loop());
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, device->spec.rate, device->spec.channels};
        stream = pa_stream_new(connection.context(), "Line input", &spec, nullptr);
        if (!stream) {
            outcome.error =
                "the line input's stream could not be made (" + connection.lastError() + ")";
            return outcome;
        }
        pa_stream_set_state_callback(stream, &Session::onStreamState, this);
        pa_stream_set_read_callback(stream, &Session::onReadable, this);
        // Deliveries about every 100 ms; the server holds several seconds more when we are slow.
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(pa_usec_to_bytes(100 * PA_USEC_PER_MSEC, &spec));
        if (pa_stream_connect_record(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
            outcome.error = describeStreamFailure(stream, "the line input could not be opened");
            return outcome;
        }
        if (!waitStreamReady(connection, stream, deadline, &outcome.error)) {
            return outcome;
        }
        outcome.format = format;
        outcome.deviceName = device->description;
        return outcome;
    }

    // Opener thread, lock held, right after posting the outcome of a stream that opened: a
    // failure since the opening is told now, after the outcome; else the stall watch begins.
    void outcomePosted() {
        if (const auto kept = loss.outcomePosted()) {
            tellLoss(*kept);
            return;
        }
        lastData = pa_rtclock_now();
        stallTimer = pa_context_rttime_new(connection.context(), pa_rtclock_now() + kStallCheckUsec,
                                           &Session::onStallCheck, this);
    }
};

CaptureInput::CaptureInput() = default;

CaptureInput::~CaptureInput() {
    stop();
}

std::optional<CaptureStart> CaptureInput::start(BufferHandler onBuffer, StartHandler onStarted) {
    stop();
    auto session = std::make_shared<Session>();
    Session* s = session.get();
    s->onBuffer = std::move(onBuffer);
    s->onFailure = onFailure_;
    s->connection.setFailureHandler([s](const std::string& reason) { s->fail(reason); });
    session_ = session;
    const pa_usec_t deadline = deadlineAfterMs(kSoundServerTimeoutMs);
    std::weak_ptr<Session> weak = session;
    s->opener = std::thread([this, s, weak, deadline, onStarted = std::move(onStarted),
                             hook = streamOpenedHook_] {
        CaptureStart outcome = s->open(deadline);
        if (outcome.format && hook) {
            hook();
        }
        auto deliver = [this, weak, outcome, onStarted] {
            const auto current = weak.lock();
            if (!current || current != session_) {
                return; // stopped or started again since
            }
            current->opener.join(); // it ends once this is posted and the outcome marked posted
            if (!outcome.format) {
                stop();
            } else {
                current->started = true;
            }
            onStarted(outcome); // last: the handler may stop or free this input
        };
        // One hold of the loop's lock posts the outcome and makes later failures this start's
        // loss: a loss is posted after the outcome, to the same GUI thread's queue.
        PulseLock lock(s->connection.loop());
        postToMain(std::move(deliver));
        if (outcome.format) {
            s->outcomePosted();
        }
    });
    return std::nullopt;
}

void CaptureInput::beginDelivery() {
    if (!session_ || !session_->started) {
        return;
    }
    Session* s = session_.get();
    PulseLock lock(s->connection.loop());
    if (s->delivering) {
        return;
    }
    s->delivering = true;
    if (s->droppedBeforeDelivery > 0) {
        logLine(LogPrefix::recorder,
                "line input: " + std::to_string(s->droppedBeforeDelivery) +
                    " frames taken before recording was ready were dropped");
    }
    if (!s->loss.isLost()) {
        s->deliver(false);
    }
}

bool CaptureInput::isRunning() const {
    return session_ && session_->started;
}

void CaptureInput::stop() {
    if (!session_) {
        return;
    }
    Session* s = session_.get();
    s->connection.cancel(); // a start still opening gives up at once
    if (s->opener.joinable()) {
        s->opener.join();
    }
    s->connection.stopLoop(); // no callback runs from here on
    s->onFailure = nullptr;   // stopping on purpose is no failure
    if (s->loss.isOutcomePosted() && !s->loss.isLost() && s->stream &&
        pa_stream_get_state(s->stream) == PA_STREAM_READY) {
        s->readAvailable();
    }
    if (s->loss.isOutcomePosted() && s->delivering) {
        s->deliver(true);
    }
    session_.reset();
}
