#include "platform/PlaybackEngine.h"

#include "platform/SerialQueue.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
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

    Output output;
    LevelObserver observer;
    std::atomic<bool> running{false};

    // Shared between the caller's thread, the decode thread and the output's thread.
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool quit = false;
    uint64_t generation = 0;
    std::unique_ptr<PlaybackSegment> job;
    std::optional<SegmentRecord> record;
    std::vector<float> ring; // converted output samples waiting for the output
    size_t ringHead = 0;
    size_t ringCount = 0;

    std::atomic<int> outRate{0};
    std::atomic<int> outChannels{0};
    bool outFloat = true;

    std::thread decoder;
    std::unique_ptr<SerialQueue> queue; // owns the sink; the output pulls on its thread
    QAudioSink* sink = nullptr;
    QIODevice* device = nullptr;

    // Output thread only.
    std::vector<float> scratch;
    double blockSumL = 0;
    double blockSumR = 0;
    int blockFrames = 0;

    qint64 pull(char* data, qint64 maxlen);
    void decodeLoop();
    bool push(const float* samples, size_t count, uint64_t gen);
    void runJob(PlaybackSegment& segment, uint64_t gen);
    void clearQueueLocked() {
        ringHead = 0;
        ringCount = 0;
    }
};

namespace {

// The output reads from this; it never runs dry (silence fills what the decoder has not
// delivered yet).
class PullDevice final : public QIODevice {
public:
    explicit PullDevice(std::function<qint64(char*, qint64)> pull) : pull_(std::move(pull)) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override {
        return (qint64(1) << 30) + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 maxlen) override { return pull_(data, maxlen); }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::function<qint64(char*, qint64)> pull_;
};

} // namespace

PlaybackEngine::Impl::~Impl() {
    {
        std::lock_guard lock(mutex);
        quit = true;
    }
    changed.notify_all();
    if (decoder.joinable()) {
        decoder.join();
    }
    if (queue) {
        queue->sync([this] {
            if (sink) {
                sink->stop();
            }
            delete sink;
            delete device;
            sink = nullptr;
            device = nullptr;
        });
        queue.reset();
    }
}

qint64 PlaybackEngine::Impl::pull(char* data, qint64 maxlen) {
    const int channels = outChannels.load();
    const qint64 bytesPerFrame = channels * qint64(outFloat ? sizeof(float) : sizeof(int16_t));
    const qint64 frames = maxlen / bytesPerFrame;
    if (frames <= 0) {
        return 0;
    }
    const size_t wanted = size_t(frames * channels);
    scratch.assign(wanted, 0.0f);
    {
        std::lock_guard lock(mutex);
        const size_t n = std::min(wanted, ringCount);
        const size_t first = std::min(n, ring.size() - ringHead);
        std::memcpy(scratch.data(), ring.data() + ringHead, first * sizeof(float));
        std::memcpy(scratch.data() + first, ring.data(), (n - first) * sizeof(float));
        ringHead = (ringHead + n) % ring.size();
        ringCount -= n;
    }
    changed.notify_all();

    for (qint64 f = 0; f < frames; ++f) {
        const double l = scratch[size_t(f * channels)];
        const double r = channels >= 2 ? scratch[size_t(f * channels + 1)] : l;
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

    if (outFloat) {
        std::memcpy(data, scratch.data(), wanted * sizeof(float));
    } else {
        auto* out = reinterpret_cast<int16_t*>(data);
        for (size_t i = 0; i < wanted; ++i) {
            const float s = std::clamp(scratch[i], -1.0f, 1.0f);
            out[i] = int16_t(std::lrint(s * 32767.0f));
        }
    }
    return frames * bytesPerFrame;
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
            changed.wait(lock, [&] { return quit || job != nullptr; });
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

bool PlaybackEngine::start(std::string* error) {
    if (d->running) {
        return true;
    }
    if (d->output == Output::none) {
        d->outRate = 48000;
        d->outChannels = 2;
        d->running = true;
        return true;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        if (error) {
            *error = "No audio output device is available.";
        }
        return false;
    }
    const QAudioFormat preferred = device.preferredFormat();
    QAudioFormat format;
    format.setSampleRate(preferred.sampleRate() > 0 ? preferred.sampleRate() : 48000);
    format.setChannelCount(device.maximumChannelCount() >= 2 ? 2 : 1);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format)) {
        format.setSampleFormat(QAudioFormat::Int16);
    }
    d->outFloat = format.sampleFormat() == QAudioFormat::Float;
    d->outRate = format.sampleRate();
    d->outChannels = format.channelCount();
    {
        std::lock_guard lock(d->mutex);
        // A quarter second of converted audio between the decoder and the output.
        d->ring.assign(size_t(format.sampleRate() / 4 * format.channelCount()), 0.0f);
        d->clearQueueLocked();
    }
    if (!d->queue) {
        d->queue = std::make_unique<SerialQueue>(QStringLiteral("playback"));
    }
    QString failure;
    d->queue->sync([&] {
        auto* sink = new QAudioSink(device, format);
        // About 100 ms in the output: short enough that a stop is heard at once.
        sink->setBufferSize(qsizetype(format.bytesForDuration(100000)));
        auto* pullDevice = new PullDevice(
            [impl = d.get()](char* data, qint64 maxlen) { return impl->pull(data, maxlen); });
        pullDevice->open(QIODevice::ReadOnly);
        sink->start(pullDevice);
        if (sink->error() != QAudio::NoError) {
            failure = QStringLiteral("The audio output \"%1\" could not be opened (error %2).")
                          .arg(device.description())
                          .arg(int(sink->error()));
            delete sink;
            delete pullDevice;
            return;
        }
        d->sink = sink;
        d->device = pullDevice;
    });
    if (!failure.isEmpty()) {
        if (error) {
            *error = failure.toStdString();
        }
        return false;
    }
    if (!d->decoder.joinable()) {
        d->decoder = std::thread([impl = d.get()] { impl->decodeLoop(); });
    }
    d->running = true;
    return true;
}

bool PlaybackEngine::isRunning() const {
    return d->running;
}

void PlaybackEngine::play(PlaybackSegment segment) {
    {
        std::lock_guard lock(d->mutex);
        ++d->generation;
        d->clearQueueLocked();
        d->record =
            SegmentRecord{segment.startFrame, segment.frameCount, segment.leadingSilenceFrames};
        if (d->running && d->output == Output::defaultDevice && segment.source) {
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
    }
    d->changed.notify_all();
    if (d->observer) {
        d->observer(kSilenceDb, kSilenceDb);
    }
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
