#include "platform/PlaybackEngine.h"

#include "platform/MainThread.h"
#include "platform/PulseClient.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <soxr.h>
#include <thread>
#include <vector>

float levelDb(double sumOfSquares, int64_t frames) {
    if (frames <= 0) {
        return kSilenceDb;
    }
    const double rms = std::sqrt(sumOfSquares / double(frames));
    return rms > 0 ? float(20.0 * std::log10(rms)) : kSilenceDb;
}

std::pair<float, float> blockLevelsDb(std::span<const float> interleaved, int channels) {
    if (channels <= 0) {
        return {kSilenceDb, kSilenceDb};
    }
    const int64_t frames = int64_t(interleaved.size()) / channels;
    double left = 0;
    double right = 0;
    for (int64_t f = 0; f < frames; ++f) {
        const double l = interleaved[size_t(f * channels)];
        left += l * l;
        if (channels >= 2) {
            const double r = interleaved[size_t(f * channels + 1)];
            right += r * r;
        }
    }
    const float leftDb = levelDb(left, frames);
    return {leftDb, channels >= 2 ? levelDb(right, frames) : leftDb};
}

struct PlaybackEngine::Impl {
    explicit Impl(Output o) : output(o) {}
    ~Impl();

    struct Stream;

    Output output;
    LevelObserver observer;
    OutputLostObserver lostObserver;
    std::function<void()> outputOpenedHook; // tests only
    bool running = false;          // Output::none only
    std::atomic<bool> lost{false}; // the open output failed; the next start() reopens it

    // Shared between the caller's thread, the decode thread and the output's thread.
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool quit = false;
    bool outputReady = false; // the output is open: the decoder may fill the queue for it
    uint64_t generation = 0;
    std::unique_ptr<PlaybackSegment> job;
    std::optional<SegmentRecord> record;
    std::vector<float> ring; // converted output samples waiting for the output
    size_t ringHead = 0;
    size_t ringCount = 0;

    std::atomic<int> outRate{0};
    std::atomic<int> outChannels{0};

    std::thread decoder;
    // The output being opened or open: made by start(), freed by the next start() or the
    // engine's end, on the GUI thread only. Reports posted for it carry it weakly, so those
    // of an output freed since change nothing.
    std::shared_ptr<Stream> stream;
    std::vector<StartHandler> waiting; // told the outcome of the start opening the output

    // The level block being summed: output thread only, under the mutex.
    uint64_t levelGeneration = 0;
    double blockSumL = 0;
    double blockSumR = 0;
    int blockFrames = 0;

    // Output thread only.
    std::vector<float> scratch;

    void pull(float* out, int64_t frames);
    void decodeLoop();
    bool push(const float* samples, size_t count, uint64_t gen);
    void runJob(PlaybackSegment& segment, uint64_t gen);
    void clearQueueLocked() {
        ringHead = 0;
        ringCount = 0;
    }
    bool openOutput(Stream& out, pa_usec_t deadline, std::string* error);
    void finishStart(const std::shared_ptr<Stream>& out, bool opened, const std::string& error);
};

// One start's connection and playback stream. The start's own thread (opener) connects,
// queries the output and opens the stream; the stream's callbacks run on the connection's
// loop thread with the loop's lock held. Both threads end before the GUI thread frees it.
struct PlaybackEngine::Impl::Stream {
    explicit Stream(Impl* owner) : impl(owner) {}
    ~Stream() {
        connection.cancel();
        if (opener.joinable()) {
            opener.join();
        }
        connection.stopLoop();
        if (stream) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            pa_stream_unref(stream);
        }
    }

    PulseConnection connection; // declared first: freed last
    std::thread opener;
    std::weak_ptr<Stream> self; // what reports posted to the GUI thread hold
    Impl* impl;
    pa_stream* stream = nullptr;
    StartLoss loss;      // under the lock
    bool opened = false; // the start's outcome reached the GUI thread (GUI thread only)

    // The stream or the connection failed (lock held).
    void fail(const std::string& reason) {
        if (loss.noteFailure(reason)) {
            tellLoss(reason);
        }
    }

    void tellLoss(const std::string& reason) {
        impl->lost = true;
        if (impl->observer) {
            impl->observer(kSilenceDb, kSilenceDb);
        }
        postToMain([weak = self, reason] {
            const auto out = weak.lock();
            if (out && out == out->impl->stream && out->opened && out->impl->lostObserver) {
                out->impl->lostObserver(reason);
            }
        });
    }

    // Opener thread, lock held, right after posting the outcome of an output that opened: a
    // failure since the opening is told now, after the outcome.
    void outcomePosted() {
        if (const auto kept = loss.outcomePosted()) {
            tellLoss(*kept);
        }
    }

    static void onState(pa_stream* s, void* self) {
        auto* out = static_cast<Stream*>(self);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (!PA_STREAM_IS_GOOD(state)) {
            out->fail(state == PA_STREAM_FAILED
                          ? describeStreamFailure(s, "the playback stream failed")
                          : std::string("the sound server ended the playback stream"));
        }
        out->connection.signal();
    }

    // The server asks for bytes: it gets what the decoder queued, silence for the rest.
    static void onWritable(pa_stream* s, size_t bytes, void* self) {
        auto* out = static_cast<Stream*>(self);
        const size_t frameBytes = sizeof(float) * size_t(std::max(1, out->impl->outChannels.load()));
        while (!out->loss.isLost() && bytes >= frameBytes) {
            void* data = nullptr;
            size_t n = bytes;
            if (pa_stream_begin_write(s, &data, &n) < 0 || !data) {
                out->fail(describeStreamFailure(s, "writing to the audio output failed"));
                return;
            }
            n = std::min(n, bytes) / frameBytes * frameBytes;
            if (n == 0) {
                pa_stream_cancel_write(s);
                return;
            }
            out->impl->pull(static_cast<float*>(data), int64_t(n / frameBytes));
            if (pa_stream_write(s, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                out->fail(describeStreamFailure(s, "writing to the audio output failed"));
                return;
            }
            bytes -= n;
        }
    }
};

PlaybackEngine::Impl::~Impl() {
    stream.reset(); // a start still opening gives up
    {
        std::lock_guard lock(mutex);
        quit = true;
    }
    changed.notify_all();
    if (decoder.joinable()) {
        decoder.join();
    }
}

void PlaybackEngine::Impl::pull(float* out, int64_t frames) {
    const int channels = outChannels.load();
    if (frames <= 0 || channels <= 0) {
        return;
    }
    const size_t wanted = size_t(frames * channels);
    std::fill_n(out, wanted, 0.0f);
    {
        // The levels are reported under the lock too, so that a stop's silent report always
        // comes after the last level of the audio it cleared, never before.
        std::lock_guard lock(mutex);
        const size_t n = std::min(wanted, ringCount);
        const size_t first = std::min(n, ring.size() - ringHead);
        std::memcpy(out, ring.data() + ringHead, first * sizeof(float));
        std::memcpy(out + first, ring.data(), (n - first) * sizeof(float));
        ringHead = ring.empty() ? 0 : (ringHead + n) % ring.size();
        ringCount -= n;

        if (levelGeneration != generation) { // a block begun before a stop is not reported
            levelGeneration = generation;
            blockSumL = blockSumR = 0;
            blockFrames = 0;
        }
        for (int64_t f = 0; f < frames; ++f) {
            const double l = out[size_t(f * channels)];
            const double r = channels >= 2 ? out[size_t(f * channels + 1)] : l;
            blockSumL += l * l;
            blockSumR += r * r;
            if (++blockFrames == kLevelBlockFrames) {
                if (observer) {
                    observer(levelDb(blockSumL, blockFrames), levelDb(blockSumR, blockFrames));
                }
                blockSumL = blockSumR = 0;
                blockFrames = 0;
            }
        }
    }
    changed.notify_all();
}

bool PlaybackEngine::Impl::push(const float* samples, size_t count, uint64_t gen) {
    while (count > 0) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return quit || gen != generation || ringCount < ring.size(); });
        if (quit || gen != generation) {
            return false;
        }
        const size_t n = std::min(count, ring.size() - ringCount);
        for (size_t i = 0; i < n; ++i) {
            ring[(ringHead + ringCount + i) % ring.size()] = samples[i];
        }
        ringCount += n;
        samples += n;
        count -= n;
    }
    return true;
}

void PlaybackEngine::Impl::runJob(PlaybackSegment& segment, uint64_t gen) {
    PlaybackSource& source = *segment.source;
    const double inRate = source.sampleRate();
    const int inChannels = std::max(1, source.channels());
    const int outCh = outChannels.load();
    const double rate = double(outRate.load());
    if (inRate <= 0 || rate <= 0 || outCh <= 0) {
        return;
    }
    const int work = std::min(inChannels, outCh); // channels carried through the resampler

    soxr_t resampler = nullptr;
    if (inRate != rate) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        resampler = soxr_create(inRate, rate, unsigned(work), &error, &io, &quality, nullptr);
        if (error) {
            return;
        }
    }
    std::unique_ptr<soxr, void (*)(soxr_t)> owner(resampler, soxr_delete);

    constexpr int64_t kChunk = 4096;
    std::vector<float> in(size_t(kChunk * inChannels));
    std::vector<float> narrowed(size_t(kChunk * work));
    const size_t resampledCap = size_t(double(kChunk) * rate / inRate) + 64;
    std::vector<float> resampled(resampledCap * size_t(work));
    std::vector<float> out;

    // Widens `frames` frames of `work` channels to the output's channels and queues them.
    auto deliver = [&](const float* frames, size_t count) {
        out.resize(count * size_t(outCh));
        for (size_t f = 0; f < count; ++f) {
            for (int c = 0; c < outCh; ++c) {
                out[f * size_t(outCh) + size_t(c)] = frames[f * size_t(work) + size_t(c % work)];
            }
        }
        return push(out.data(), out.size(), gen);
    };

    const int64_t silence =
        int64_t(std::llround(double(segment.leadingSilenceFrames) * rate / inRate));
    {
        std::vector<float> zeros(size_t(kChunk * outCh), 0.0f);
        for (int64_t left = silence; left > 0;) {
            const int64_t n = std::min(left, kChunk);
            if (!push(zeros.data(), size_t(n * outCh), gen)) {
                return;
            }
            left -= n;
        }
    }

    int64_t remaining = segment.frameCount;
    while (remaining > 0) {
        const int64_t got = source.read(in.data(), std::min(remaining, kChunk));
        if (got <= 0) {
            break;
        }
        remaining -= got;
        for (int64_t f = 0; f < got; ++f) {
            for (int c = 0; c < work; ++c) {
                narrowed[size_t(f * work + c)] = in[size_t(f * inChannels + c)];
            }
        }
        if (!resampler) {
            if (!deliver(narrowed.data(), size_t(got))) {
                return;
            }
            continue;
        }
        size_t offset = 0;
        while (offset < size_t(got)) {
            size_t used = 0;
            size_t made = 0;
            soxr_process(resampler, narrowed.data() + offset * size_t(work), size_t(got) - offset,
                         &used, resampled.data(), resampledCap, &made);
            offset += used;
            if (made > 0 && !deliver(resampled.data(), made)) {
                return;
            }
            if (used == 0 && made == 0) {
                break;
            }
        }
    }
    if (resampler) {
        for (;;) {
            size_t made = 0;
            soxr_process(resampler, nullptr, 0, nullptr, resampled.data(), resampledCap, &made);
            if (made == 0 || !deliver(resampled.data(), made)) {
                break;
            }
        }
    }
}

void PlaybackEngine::Impl::decodeLoop() {
    for (;;) {
        std::unique_ptr<PlaybackSegment> segment;
        uint64_t gen = 0;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return quit || (job != nullptr && outputReady); });
            if (quit) {
                return;
            }
            segment = std::move(job);
            gen = generation;
        }
        runJob(*segment, gen);
    }
}

PlaybackEngine::PlaybackEngine(Output output) : d(std::make_unique<Impl>(output)) {}

PlaybackEngine::~PlaybackEngine() = default;

void PlaybackEngine::setLevelObserver(LevelObserver observer) {
    d->observer = std::move(observer);
}

void PlaybackEngine::setOutputLostObserver(OutputLostObserver observer) {
    d->lostObserver = std::move(observer);
}

void PlaybackEngine::setOutputOpenedHook(std::function<void()> hook) {
    d->outputOpenedHook = std::move(hook);
}

// Opener thread: connects, asks for the default output, sets the queue up for its format and
// opens the stream, all before the deadline.
bool PlaybackEngine::Impl::openOutput(Stream& o, pa_usec_t deadline, std::string* error) {
    std::string why;
    if (!o.connection.connectBy("Wavestow playback", deadline, &why)) {
        *error = "The audio output could not be opened: " + why + ".";
        return false;
    }
    const auto device = queryDefaultDevice(o.connection, PulseDirection::output, deadline, &why);
    if (!device) {
        *error = why == "no audio output device" ? std::string("No audio output device is available.")
                                                 : "The audio output could not be opened: " + why + ".";
        return false;
    }
    const uint32_t rate = device->spec.rate > 0 ? device->spec.rate : 48000;
    const int channels = device->spec.channels >= 2 ? 2 : 1;
    {
        std::lock_guard lock(mutex);
        outRate = int(rate);
        outChannels = channels;
        // A quarter second of converted audio between the decoder and the output.
        ring.assign(size_t(rate / 4) * size_t(channels), 0.0f);
        clearQueueLocked();
    }

    PulseLock lock(o.connection.loop());
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate, uint8_t(channels)};
    o.stream = pa_stream_new(o.connection.context(), "Playback", &spec, nullptr);
    if (!o.stream) {
        *error = "The audio output \"" + device->description +
                 "\" could not be opened (" + o.connection.lastError() + ").";
        return false;
    }
    pa_stream_set_state_callback(o.stream, &Stream::onState, &o);
    pa_stream_set_write_callback(o.stream, &Stream::onWritable, &o);
    // About 100 ms in the output: short enough that a stop is heard at once.
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(100 * PA_USEC_PER_MSEC, &spec));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &spec));
    attr.fragsize = uint32_t(-1);
    if (pa_stream_connect_playback(o.stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) < 0 ||
        !waitStreamReady(o.connection, o.stream, deadline, &why)) {
        *error = "The audio output \"" + device->description + "\" could not be opened (" +
                 (why.empty() ? o.connection.lastError() : why) + ").";
        return false;
    }
    {
        std::lock_guard queueLock(mutex);
        outputReady = true;
    }
    changed.notify_all();
    return true;
}

void PlaybackEngine::Impl::finishStart(const std::shared_ptr<Stream>& out, bool opened,
                                       const std::string& error) {
    out->opener.join(); // it ends once this is posted and the outcome marked posted
    if (opened) {
        out->opened = true;
    } else {
        stream.reset();
    }
    const std::vector<StartHandler> told = std::move(waiting);
    waiting.clear();
    for (const auto& handler : told) {
        handler(opened, error);
    }
}

void PlaybackEngine::start(StartHandler onOutcome) {
    if (isRunning() || d->output == Output::none) {
        if (d->output == Output::none) {
            d->outRate = 48000;
            d->outChannels = 2;
            d->running = true;
        }
        if (onOutcome) {
            onOutcome(true, std::string());
        }
        return;
    }
    if (onOutcome) {
        d->waiting.push_back(std::move(onOutcome));
    }
    if (isStarting()) {
        return;
    }
    // A lost output's connection ends here, on this thread, before a fresh one is made.
    d->stream.reset();
    d->lost = false;
    {
        std::lock_guard lock(d->mutex);
        ++d->generation; // nothing decoded for the output before is played into this one
        d->job.reset();
        d->outputReady = false;
        d->clearQueueLocked();
    }
    d->changed.notify_all();
    if (!d->decoder.joinable()) {
        d->decoder = std::thread([impl = d.get()] { impl->decodeLoop(); });
    }
    auto out = std::make_shared<Impl::Stream>(d.get());
    out->self = out;
    d->stream = out;
    const pa_usec_t deadline = deadlineAfterMs(kSoundServerTimeoutMs);
    out->opener = std::thread([impl = d.get(), o = out.get(), deadline,
                               hook = d->outputOpenedHook] {
        std::string error;
        const bool opened = impl->openOutput(*o, deadline, &error);
        if (opened && hook) {
            hook();
        }
        // One hold of the loop's lock posts the outcome and makes later failures a loss: a
        // loss is posted after the outcome, to the same GUI thread's queue.
        PulseLock lock(o->connection.loop());
        postToMain([weak = o->self, opened, error] {
            const auto current = weak.lock();
            if (current && current == current->impl->stream) {
                current->impl->finishStart(current, opened, error);
            }
        });
        if (opened) {
            o->outcomePosted();
        }
    });
}

bool PlaybackEngine::isRunning() const {
    if (d->output == Output::none) {
        return d->running;
    }
    return d->stream && d->stream->opened && !d->lost;
}

bool PlaybackEngine::isStarting() const {
    return d->stream && !d->stream->opened;
}

void PlaybackEngine::play(PlaybackSegment segment) {
    {
        std::lock_guard lock(d->mutex);
        ++d->generation;
        d->clearQueueLocked();
        d->record =
            SegmentRecord{segment.startFrame, segment.frameCount, segment.leadingSilenceFrames};
        if (d->output == Output::defaultDevice && segment.source) {
            d->job = std::make_unique<PlaybackSegment>(std::move(segment));
        } else {
            d->job.reset();
        }
    }
    d->changed.notify_all();
}

void PlaybackEngine::stopPlayer() {
    {
        std::lock_guard lock(d->mutex);
        ++d->generation;
        d->clearQueueLocked();
        d->job.reset();
        d->record.reset();
        if (d->observer) {
            d->observer(kSilenceDb, kSilenceDb);
        }
    }
    d->changed.notify_all();
}

std::optional<PlaybackEngine::SegmentRecord> PlaybackEngine::currentSegment() const {
    std::lock_guard lock(d->mutex);
    return d->record;
}

int PlaybackEngine::outputSampleRate() const {
    return d->outRate;
}
int PlaybackEngine::outputChannels() const {
    return d->outChannels;
}
