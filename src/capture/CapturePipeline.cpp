#include "capture/CapturePipeline.h"

#include "archive/Constants.h"
#include "capture/DayFileOpening.h"
#include "capture/WallClockSync.h"
#include "platform/Log.h"
#include "platform/NumberFormat.h"
#include "platform/VectorMath.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>
#include <unistd.h>

// ---- Day file sink: the gap written off the opening thread ----

struct DayFileSink::GapJob {
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    bool ok = false; // these three are read once done is seen
    int64_t framesIn = -1;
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
    std::string noFile = "no encoder";
    const int fd = encoder ? encoder->duplicateDescriptor(&noFile) : -1;
    job->thread =
        std::thread([job, fd, noFile, write = gapFill->write, onWritten = std::move(onWritten)] {
            if (fd < 0) {
                job->error = noFile;
            } else {
                job->ok = write(fd, job->cancel, &job->error, &job->framesIn);
                if (::close(fd) != 0 && job->ok) {
                    job->error = std::strerror(errno);
                    job->ok = false;
                }
            }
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

bool DayFileSink::finishGap(std::vector<float>& finished, std::string* error) {
    if (!gapFill) {
        return true;
    }
    if (gapJob_ && gapJob_->thread.joinable()) {
        // The writing has ended; its thread may still be on its way to report it (waiting
        // for the pipeline's lock, which the caller may hold). It keeps what it uses alive
        // and ends on its own.
        gapJob_->thread.detach();
    }
    const bool ok = gapJob_ && gapJob_->ok;
    const int64_t framesIn = !gapJob_ ? -1 : ok && gapJob_->framesIn < 0 ? gapFill->framesAfter
                                                                         : gapJob_->framesIn;
    if (framesIn > framesWritten) {
        // What went in counts, all of the gap or the whole frames of it a full disk let in.
        const int64_t in = framesIn - framesWritten;
        bucket.feedSilence(in, finished);
        framesWritten = framesIn;
        if (!ok) {
            logLine(LogPrefix::recorder, "gap fill stopped part-way — " +
                                             formatFixed(double(in) / sampleRate, 3) +
                                             "s of silence went in (" + gapJob_->error + ")");
        }
    }
    if (ok) {
        logLine(LogPrefix::recorder, gapFill->writtenText);
    } else if (gapJob_) {
        if (error) {
            *error = gapJob_->error;
        }
        if (!gapFill->outage) {
            logLine(LogPrefix::recorder, "gap fill failed: " + gapJob_->error +
                                             " — the clock padding closes the gap instead");
        }
    }
    gapFill.reset();
    gapJob_.reset();
    return ok;
}

void DayFileSink::settleGap() {
    if (!gapFill) {
        return;
    }
    if (gapJob_ && gapJob_->thread.joinable()) {
        gapJob_->thread.join(); // no lock is held here: its report gets through and ends
    }
    const bool outage = gapFill->outage;
    std::vector<float> unused; // the file is about to close: its waveform is computed anew
    const bool filled = finishGap(unused);
    std::deque<HeldBackBuffer> held;
    held.swap(heldBack);
    heldBackFrames = 0;
    if (held.empty() || !encoder || (outage && !filled)) {
        return; // a file that still takes nothing gets nothing more
    }
    int64_t written = 0;
    for (HeldBackBuffer& buffer : held) {
        if (!encoder->encodeMono(buffer.samples.data(), int(buffer.samples.size()))) {
            break;
        }
        written += int64_t(buffer.samples.size());
    }
    framesWritten += written;
    logLine(LogPrefix::recorder, formatFixed(double(written) / sampleRate, 3) +
                                     "s of audio held back during the gap fill written after it");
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
    if (!sink_ || sink_.get() != written || !sink_->gapFill || !sink_->gapWritten()) {
        // Swapped out meanwhile (its owner settles it), or a buffer took it in first (and a
        // later fill of the same file, still running, reports itself).
        return;
    }
    takeInGapLocked(*sink_, finished, clock_.nowSec());
    framesWrittenMirror_ = sink_->framesWritten;
    if (!finished.empty() && reports_.peaks) {
        reports_.peaks(std::move(finished));
    }
}

void CapturePipeline::takeInGapLocked(DayFileSink& sink, std::vector<float>& finished, double now) {
    const bool outage = sink.gapFill && sink.gapFill->outage;
    std::string error;
    const bool filled = sink.finishGap(finished, &error);
    std::deque<HeldBackBuffer> held;
    held.swap(sink.heldBack);
    sink.heldBackFrames = 0;
    if (outage) {
        if (!filled) {
            // Still failing: what was held back becomes part of the time lost.
            reportWriteFailureLocked(sink, error, now);
            return;
        }
        sink.writeFailing = false;
        reportWritesBackLocked(sink);
    } else if (!filled) {
        sink.catchUpFillFailed = true;
    }
    // What arrived meanwhile goes right after the gap, each buffer as it would have gone at
    // its own time (behind a further fill when the gap went in long after it was planned).
    for (HeldBackBuffer& buffer : held) {
        placeLocked(sink, buffer.samples, buffer.arrivedAt, finished);
    }
}

void CapturePipeline::placeLocked(DayFileSink& sink, std::vector<float>& samples, double at,
                                  std::vector<float>& finished) {
    if (sink.gapFill) {
        holdBackLocked(sink, samples, at);
    } else if (!fillKeepsBufferLocked(sink, samples, at, finished)) {
        writeLocked(sink, samples, at, finished);
    }
}

void CapturePipeline::startGapFillLocked(DayFileSink& sink) {
    sink.startGapFill([handle = handle_, written = &sink] {
        std::lock_guard lock(handle->mutex);
        if (handle->pipeline) {
            handle->pipeline->gapWritten(written);
        }
    });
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
    captureTimes_.reset();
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

bool CapturePipeline::fillRunning() const {
    std::lock_guard lock(mutex_);
    return sink_ && sink_->gapFill;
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
            startGapFillLocked(*sink);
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

void CapturePipeline::endStreamLocked(DayFileSink& sink, double now,
                                      std::vector<float>& finished) {
    // Silence goes behind a running stream only once it has ended: otherwise the frames after
    // the silence take bits from it (and decode muted), and the samples the encoder still
    // holds would land after the gap. What the ending adds (the encoder's delay and last
    // frame's padding) counts, so the silence and the new stream's delay leave no longer hole
    // than the gap itself.
    int64_t extra = 0;
    if (!sink.encoder->endStream(&extra)) {
        sink.writeFailing = true;
        reportWriteFailureLocked(sink, sink.encoder->lastWriteError(), now);
        return;
    }
    sink.bucket.feedSilence(extra, finished);
    sink.framesWritten += extra;
}

bool CapturePipeline::encodeLocked(DayFileSink& sink, const float* samples, int frames,
                                   double now) {
    if (sink.encoder->encodeMono(samples, frames)) {
        if (sink.writeFailureReported) {
            reportWritesBackLocked(sink);
        }
        return true;
    }
    // Nothing of it counts (the encoder left the file as it was): once the file takes bytes
    // again, the time lost is filled with silence and the audio is back at its own time.
    sink.writeFailing = true;
    sink.lastFillTry = now;
    reportWriteFailureLocked(sink, sink.encoder->lastWriteError(), now);
    return false;
}

void CapturePipeline::reportWriteFailureLocked(DayFileSink& sink, const std::string& error,
                                               double now) {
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
            reports_.writeFailed(sink.opening, error);
        }
    }
}

void CapturePipeline::reportWritesBackLocked(DayFileSink& sink) {
    sink.writeFailureReported = false;
    sink.catchUpFillFailed = false;
    sink.lastWriteFailureLog.reset(); // a new outage is logged at once
    logLine(LogPrefix::recorder,
            "MP3 writes to " + escapeControl(sink.audioPath) + " succeed again");
    if (reports_.writeRecovered) {
        reports_.writeRecovered(sink.opening);
    }
}

bool CapturePipeline::fillKeepsBufferLocked(DayFileSink& sink, std::vector<float>& samples,
                                            double now, std::vector<float>& finished) {
    const auto frames = int64_t(samples.size());
    const bool due =
        !sink.lastFillTry || now < *sink.lastFillTry || now - *sink.lastFillTry >= kOutageRetrySec;
    if (sink.writeFailing) {
        if (!due) {
            return true; // dropped: its time becomes part of the silence
        }
    } else {
        // A lag the per-buffer padding would take long to close (a fill that went in long
        // after it was planned, audio held back beyond the limit) is filled like a gap.
        if (!due || !sink.wallClockAnchor || sink.catchUpFillFailed ||
            wallClockPad(now - *sink.wallClockAnchor, sink.sampleRate, sink.framesWritten, frames)
                    .deficit <= int64_t(kCatchUpFillSec * sink.sampleRate)) {
            return false;
        }
        endStreamLocked(sink, now, finished);
    }
    sink.lastFillTry = now;
    if (sink.wallClockAnchor) {
        // While writes fail, the try is the silence for the time lost, written off this
        // thread; while the disk is still full it stops at its first block.
        // Up to where this buffer, written right after it, begins.
        const double upToSec = now - *sink.wallClockAnchor - double(frames) / sink.sampleRate;
        if (auto fill =
                planSilenceFill(upToSec, sink.framesWritten, sink.sampleRate, sink.bitrateKbps)) {
            fill->outage = sink.writeFailing;
            sink.gapFill = std::move(*fill);
            startGapFillLocked(sink);
            holdBackLocked(sink, samples, now);
            return true;
        }
    }
    sink.writeFailing = false; // nothing to fill: the buffer itself is the try
    return false;
}

void CapturePipeline::holdBackLocked(DayFileSink& sink, const std::vector<float>& samples,
                                     double now) {
    sink.heldBackFrames += int64_t(samples.size());
    sink.heldBack.push_back(HeldBackBuffer{now, samples});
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

bool CapturePipeline::writeLocked(DayFileSink& sink, std::vector<float>& samples, double now,
                                  std::vector<float>& finished) {
    if (sink.writeFailing) {
        return false; // its time is filled with silence once the file takes bytes again
    }
    const int n = int(samples.size());
    const double rate = sink.sampleRate;
    if (sink.wallClockAnchor) {
        const PadDecision pad =
            wallClockPad(now - *sink.wallClockAnchor, rate, sink.framesWritten, n);
        if (pad.pad > 0) {
            if (silence_.size() < size_t(pad.pad)) {
                silence_.assign(size_t(pad.pad), 0.0f);
            }
            if (!encodeLocked(sink, silence_.data(), pad.pad, now)) {
                return false;
            }
            sink.bucket.feedSilence(pad.pad, finished);
            sink.framesWritten += pad.pad;
            logLine(LogPrefix::recorder, padReportText(pad, rate));
        }
    }
    if (!encodeLocked(sink, samples.data(), n, now)) {
        return false;
    }
    sink.framesWritten += n;
    sink.bucket.feed(samples, finished);
    if (sink.wallClockAnchor &&
        (!sink.lastSyncCheckLog || now - *sink.lastSyncCheckLog >= kSyncCheckIntervalSec)) {
        sink.lastSyncCheckLog = now;
        logLine(LogPrefix::sync, driftReportText(driftReport(now - *sink.wallClockAnchor, rate,
                                                             sink.framesWritten)));
    }
    return true;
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
        // A buffer stands for the time its audio was taken, not its arrival: the delivery's
        // jitter never pads the file.
        const double now = clock_.nowSec();
        const double takenAt =
            captureTimes_.takenAt(now, buffer.frameCount(), buffer.format.sampleRate,
                                  int64_t(converted_.size()), converter_->outputFormat().sampleRate);
        const int n = int(converted_.size());
        if (n == 0) {
            return;
        }
        // The encoder takes nothing beyond full scale (it aborts the process far beyond).
        clipLocked(now);
        const float level = levelDbFS(rootMeanSquare(converted_));
        if (reports_.level) {
            reports_.level(level);
        }
        checkWatchLocked(level);
        if (!sink_ || !sink_->encoder) {
            return;
        }
        DayFileSink& sink = *sink_;
        if (sink.gapFill && sink.gapWritten()) {
            takeInGapLocked(sink, finished, now);
        }
        placeLocked(sink, converted_, takenAt, finished);
        framesWrittenMirror_ = sink.framesWritten;
        if (!finished.empty() && reports_.peaks) {
            reports_.peaks(std::move(finished));
        }
    }
}
