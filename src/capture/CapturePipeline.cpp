#include "capture/CapturePipeline.h"

#include "archive/Constants.h"
#include "capture/WallClockSync.h"
#include "platform/Log.h"
#include "platform/NumberFormat.h"
#include "platform/VectorMath.h"

#include <cmath>
#include <thread>

// ---- Day file sink: the gap written off the opening thread ----

struct DayFileSink::GapJob {
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    bool ok = false; // read once done is seen
    std::string error;
    std::thread thread;
};

DayFileSink::~DayFileSink() {
    settleGap();
}

void DayFileSink::startGapFill(std::function<void()> onWritten) {
    if (!gapFill || gapJob_ || !gapFill->write) {
        return;
    }
    auto job = std::make_shared<GapJob>();
    job->thread = std::thread([job, write = gapFill->write, onWritten = std::move(onWritten)] {
        job->ok = write(job->cancel, &job->error);
        job->done.store(true, std::memory_order_release);
        if (onWritten) {
            onWritten();
        }
    });
    gapJob_ = std::move(job);
}

void DayFileSink::cancelGapFill() {
    if (gapJob_) {
        gapJob_->cancel = true;
    }
}

bool DayFileSink::gapWritten() const {
    return gapJob_ && gapJob_->done.load(std::memory_order_acquire);
}

void DayFileSink::finishGap(std::vector<float>& finished) {
    if (!gapFill) {
        return;
    }
    if (gapJob_ && gapJob_->thread.joinable()) {
        // The writing has ended; its thread may still be on its way to report it (waiting
        // for the pipeline's lock, which the caller may hold). It keeps what it uses alive
        // and ends on its own.
        gapJob_->thread.detach();
    }
    if (gapJob_ && gapJob_->ok) {
        bucket.feedSilence(gapFill->framesAfter - framesWritten, finished);
        framesWritten = gapFill->framesAfter;
        logLine(LogPrefix::recorder, gapFill->writtenText);
    } else if (gapJob_) {
        logLine(LogPrefix::recorder, "gap fill failed: " + gapJob_->error +
                                         " — the clock padding closes the gap instead");
    }
    gapFill.reset();
    gapJob_.reset();
}

void DayFileSink::settleGap() {
    if (!gapFill) {
        return;
    }
    if (gapJob_ && gapJob_->thread.joinable()) {
        gapJob_->thread.join(); // no lock is held here: its report gets through and ends
    }
    std::vector<float> unused; // the file is about to close: its waveform is computed anew
    finishGap(unused);
    if (heldBack.empty() || !encoder) {
        return;
    }
    for (HeldBackBuffer& buffer : heldBack) {
        encoder->encodeMono(buffer.samples.data(), int(buffer.samples.size()));
        framesWritten += int64_t(buffer.samples.size());
    }
    logLine(LogPrefix::recorder, formatFixed(double(heldBackFrames) / sampleRate, 3) +
                                     "s of audio held back during the gap fill written after it");
    heldBack.clear();
    heldBackFrames = 0;
}

// ---- Pipeline ----

CapturePipeline::CapturePipeline(Clock& clock, Reports reports)
    : clock_(clock), reports_(std::move(reports)), handle_(std::make_shared<Handle>()) {
    handle_->pipeline = this;
}

CapturePipeline::~CapturePipeline() {
    {
        std::lock_guard lock(handle_->mutex);
        handle_->pipeline = nullptr;
    }
    // Closing the file waits for its gap writer, which no longer reaches this pipeline.
    swapSink(nullptr);
}

void CapturePipeline::gapWritten(const DayFileSink* written) {
    std::vector<float> finished;
    std::lock_guard lock(mutex_);
    if (!sink_ || sink_.get() != written || !sink_->gapFill) {
        return; // swapped out meanwhile (its owner settles it), or a buffer took it in first
    }
    takeInGapLocked(*sink_, finished);
    framesWrittenMirror_ = sink_->framesWritten;
    if (!finished.empty() && reports_.peaks) {
        reports_.peaks(std::move(finished));
    }
}

void CapturePipeline::takeInGapLocked(DayFileSink& sink, std::vector<float>& finished) {
    // What arrived meanwhile goes right after the gap, each buffer as it would have gone at
    // its own time.
    sink.finishGap(finished);
    std::deque<HeldBackBuffer> held;
    held.swap(sink.heldBack);
    sink.heldBackFrames = 0;
    for (HeldBackBuffer& buffer : held) {
        writeLocked(sink, buffer.samples, buffer.arrivedAt, finished);
    }
}

void CapturePipeline::setBuildsConverterFromBuffers(bool on) {
    std::lock_guard lock(mutex_);
    buildsFromBuffers_ = on;
}

void CapturePipeline::setTargetRate(double sampleRate) {
    std::lock_guard lock(mutex_);
    targetRate_ = sampleRate;
    if (!sink_) {
        rateMirror_ = sampleRate;
    }
}

bool CapturePipeline::buildResampler(const AudioFormat& source, uint64_t tag) {
    std::lock_guard lock(mutex_);
    return buildResamplerLocked(source, tag);
}

bool CapturePipeline::buildResamplerLocked(const AudioFormat& source, uint64_t tag) {
    auto converter = SampleRateConverter::create(source, targetRate_);
    if (!converter) {
        logLine(LogPrefix::recorder, "AVAudioConverter init failed for " + describeFormat(source));
        return false;
    }
    if (tag != converterTag_ || !converter_) {
        // Another source (a new connection): what the last one sent is told now.
        reportClippedLocked(clock_.nowSec());
        lastClipLog_.reset();
    }
    converter_ = std::move(converter);
    converterTag_ = tag;
    return true;
}

void CapturePipeline::clipLocked(double now) {
    clippedUnreported_ += clipToFullScale(converted_);
    if (clippedUnreported_ > 0 && (!lastClipLog_ || now - *lastClipLog_ >= kClipLogIntervalSec)) {
        reportClippedLocked(now);
    }
}

void CapturePipeline::reportClippedLocked(double now) {
    if (clippedUnreported_ == 0) {
        return;
    }
    logLine(LogPrefix::recorder, "source audio beyond full scale — " +
                                     std::to_string(clippedUnreported_) +
                                     " samples clipped to ±1.0");
    clippedUnreported_ = 0;
    lastClipLog_ = now;
}

void CapturePipeline::dropResampler() {
    std::lock_guard lock(mutex_);
    converter_.reset();
}

void CapturePipeline::dropResamplerUpTo(uint64_t tag) {
    std::lock_guard lock(mutex_);
    if (converterTag_ <= tag) {
        converter_.reset();
    }
}

std::optional<AudioFormat> CapturePipeline::resamplerOutFormat() const {
    std::lock_guard lock(mutex_);
    if (!converter_) {
        return std::nullopt;
    }
    return converter_->outputFormat();
}

std::unique_ptr<DayFileSink> CapturePipeline::swapSink(std::unique_ptr<DayFileSink> sink) {
    std::lock_guard lock(mutex_);
    if (sink) {
        targetRate_ = sink->sampleRate;
        if (converter_ && converter_->outputFormat().sampleRate != sink->sampleRate) {
            const AudioFormat source = converter_->inputFormat();
            logLine(LogPrefix::recorder,
                    "rebuilding resampler (was " +
                        std::to_string(int64_t(converter_->outputFormat().sampleRate)) + " Hz → " +
                        std::to_string(int64_t(sink->sampleRate)) + " Hz; true source " +
                        std::to_string(int64_t(source.sampleRate)) + " Hz/" +
                        std::to_string(source.channels) + "ch)");
            const uint64_t tag = converterTag_;
            converter_.reset();
            buildResamplerLocked(source, tag);
        }
        framesWrittenMirror_ = sink->framesWritten;
        rateMirror_ = sink->sampleRate;
        if (sink->gapFill) {
            sink->startGapFill([handle = handle_, written = sink.get()] {
                std::lock_guard lock(handle->mutex);
                if (handle->pipeline) {
                    handle->pipeline->gapWritten(written);
                }
            });
        }
    } else {
        framesWrittenMirror_ = 0;
    }
    std::swap(sink, sink_);
    if (sink) {
        // Its owner closes it now: a gap still being written stops after its current block.
        sink->cancelGapFill();
    }
    return sink;
}

void CapturePipeline::armNonSilentWatch(double armedAt, const std::string& emitClockTime) {
    std::lock_guard lock(mutex_);
    watch_ = NonSilentWatch{armedAt, emitClockTime};
}

std::optional<NonSilentWatch> CapturePipeline::nonSilentWatch() const {
    std::lock_guard lock(mutex_);
    return watch_;
}

void CapturePipeline::checkWatchLocked(float level) {
    if (!kVerboseTimingDiagnostics || !watch_) {
        return;
    }
    const double elapsed = clock_.nowSec() - watch_->armedAt;
    const std::string emitClock = escapeControl(watch_->emitClockTime);
    if (level <= kNonSilentDbFS) {
        if (elapsed > kNonSilentWatchTimeout) {
            logLine(LogPrefix::diag, "first_nonsilent_after_mic_start TIMEOUT (" +
                                         formatFixed(kNonSilentWatchTimeout, 1) +
                                         "s elapsed; mic_start emit_clock=" + emitClock +
                                         "; buffer still ≤ " + formatFixed(kNonSilentDbFS, 1) +
                                         " dBFS)");
            watch_.reset();
        }
        return;
    }
    logLine(
        LogPrefix::diag,
        "first_nonsilent_after_mic_start delta=" + std::to_string(std::llround(elapsed * 1000.0)) +
            "ms (mic_start emit_clock=" + emitClock + ", db=" + formatFixed(level, 1) + ")");
    watch_.reset();
}

void CapturePipeline::encodeLocked(DayFileSink& sink, const float* samples, int frames,
                                   double now) {
    if (sink.encoder->encodeMono(samples, frames)) {
        if (sink.writeFailing) {
            sink.writeFailing = false;
            logLine(LogPrefix::recorder,
                    "MP3 writes to " + escapeControl(sink.audioPath) + " succeed again");
        }
        return;
    }
    // The frames still count: the clock padding must not try to make up for lost audio.
    sink.writeFailing = true;
    const std::string error = sink.encoder->lastWriteError();
    if (!sink.lastWriteFailureLog ||
        now - *sink.lastWriteFailureLog >= kWriteFailureLogIntervalSec) {
        sink.lastWriteFailureLog = now;
        logLine(LogPrefix::recorder, "MP3 write failed: " + error + " — " +
                                         escapeControl(sink.audioPath) +
                                         "; still recording and retrying");
    }
    if (!sink.writeFailureReported) {
        sink.writeFailureReported = true;
        if (reports_.writeFailed) {
            reports_.writeFailed(error);
        }
    }
}

void CapturePipeline::holdBackLocked(DayFileSink& sink, double now) {
    sink.heldBackFrames += int64_t(converted_.size());
    sink.heldBack.push_back(HeldBackBuffer{now, converted_});
    const auto limit = int64_t(kMaxHeldBackSec * sink.sampleRate);
    while (sink.heldBackFrames > limit && sink.heldBack.size() > 1) {
        const auto dropped = int64_t(sink.heldBack.front().samples.size());
        sink.heldBackFrames -= dropped;
        sink.droppedHeldBackFrames += dropped;
        sink.heldBack.pop_front();
    }
    if (sink.droppedHeldBackFrames > 0 &&
        (!sink.lastHeldBackDropLog ||
         now - *sink.lastHeldBackDropLog >= kWriteFailureLogIntervalSec)) {
        sink.lastHeldBackDropLog = now;
        logLine(LogPrefix::recorder,
                "gap fill still running — dropped the oldest " +
                    formatFixed(double(sink.droppedHeldBackFrames) / sink.sampleRate, 3) +
                    "s of the audio held back (more than " + formatFixed(kMaxHeldBackSec, 0) +
                    "s)");
        sink.droppedHeldBackFrames = 0;
    }
}

void CapturePipeline::writeLocked(DayFileSink& sink, std::vector<float>& samples, double now,
                                  std::vector<float>& finished) {
    const int n = int(samples.size());
    const double rate = sink.sampleRate;
    if (sink.wallClockAnchor) {
        const PadDecision pad =
            wallClockPad(now - *sink.wallClockAnchor, rate, sink.framesWritten, n);
        if (pad.pad > 0) {
            if (silence_.size() < size_t(pad.pad)) {
                silence_.assign(size_t(pad.pad), 0.0f);
            }
            encodeLocked(sink, silence_.data(), pad.pad, now);
            sink.bucket.feedSilence(pad.pad, finished);
            sink.framesWritten += pad.pad;
            logLine(LogPrefix::recorder, padReportText(pad, rate));
        }
    }
    encodeLocked(sink, samples.data(), n, now);
    sink.framesWritten += n;
    sink.bucket.feed(samples, finished);
    if (sink.wallClockAnchor &&
        (!sink.lastSyncCheckLog || now - *sink.lastSyncCheckLog >= kSyncCheckIntervalSec)) {
        sink.lastSyncCheckLog = now;
        logLine(LogPrefix::sync, driftReportText(driftReport(now - *sink.wallClockAnchor, rate,
                                                             sink.framesWritten)));
    }
}

void CapturePipeline::handleSourceBuffer(const PcmBuffer& buffer) {
    // Buckets are reported under the lock, so they reach the main thread in file order even
    // across a swap of day files.
    std::vector<float> finished;
    {
        std::lock_guard lock(mutex_);
        if (!converter_ && buildsFromBuffers_) {
            buildResamplerLocked(buffer.format, 0);
        }
        if (!converter_) {
            return;
        }
        const AudioFormat input = converter_->inputFormat();
        const bool otherFormat = buffer.format.sampleRate != input.sampleRate ||
                                 buffer.format.channels != input.channels;
        if (otherFormat && buildsFromBuffers_) {
            // The line input started in another format than the device was asked about (a
            // device plugged in between): what it delivers is what counts.
            logLine(LogPrefix::recorder, "input delivers " + describeFormat(buffer.format) +
                                             ", not " + describeFormat(input) +
                                             " — converter rebuilt");
            if (!buildResamplerLocked(buffer.format, converterTag_)) {
                return;
            }
        } else if (otherFormat) {
            return; // a buffer of a link whose own converter is not built yet
        }
        std::string error;
        if (!converter_->convert(buffer, converted_, &error)) {
            logLine(LogPrefix::recorder, "resample error: " + (error.empty() ? "?" : error));
            return;
        }
        const int n = int(converted_.size());
        if (n == 0) {
            return;
        }
        // The encoder takes nothing beyond full scale (it aborts the process far beyond).
        clipLocked(clock_.nowSec());
        const float level = levelDbFS(rootMeanSquare(converted_));
        if (reports_.level) {
            reports_.level(level);
        }
        checkWatchLocked(level);
        if (!sink_ || !sink_->encoder) {
            return;
        }
        DayFileSink& sink = *sink_;
        const double now = clock_.nowSec();
        if (sink.gapFill) {
            if (!sink.gapWritten()) {
                holdBackLocked(sink, now);
                return;
            }
            takeInGapLocked(sink, finished);
        }
        writeLocked(sink, converted_, now, finished);
        framesWrittenMirror_ = sink.framesWritten;
        if (!finished.empty() && reports_.peaks) {
            reports_.peaks(std::move(finished));
        }
    }
}
