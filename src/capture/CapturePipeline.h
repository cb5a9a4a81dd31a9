#pragma once

// What happens to every buffer of source audio, on the thread that delivers it: conversion to
// float mono at the day file's rate, the input level, the first-non-silent watch, and while a
// day file is open the wall-clock padding, encoding, the live waveform buckets and the drift
// report.
//
// The encoding state (converter, open day file, watch) is owned here under one mutex. The
// capture thread holds it for one buffer; the main thread holds it only to swap a converter
// or a day file in or out, and closes a swapped-out file after letting go. Nothing here ever
// waits for another thread.

#include "capture/LAMEEncoder.h"
#include "capture/PeakBuckets.h"
#include "capture/WallClockSync.h"
#include "platform/Clock.h"
#include "platform/PcmBuffer.h"
#include "platform/SampleRateConverter.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

inline constexpr float kNonSilentDbFS = -50.0f;
inline constexpr double kNonSilentWatchTimeout = 5.0;
// Least time between two log lines about the same failing MP3 writes.
inline constexpr double kWriteFailureLogIntervalSec = 10.0;
// While the day MP3's writes fail (a full disk), how often the file is tried again; also the
// least time between two fills that catch up with the clock.
inline constexpr double kOutageRetrySec = 1.0;
// A file lagging the clock by more than this gets the silence as a gap fill (written off the
// capture thread) rather than through the per-buffer padding.
inline constexpr double kCatchUpFillSec = 5.0;
// Least time between two log lines about samples of one source clipped to full scale.
inline constexpr double kClipLogIntervalSec = 10.0;

// Silence an opening leaves to be appended before the new audio. After a long outage that is
// up to a gigabyte, so it is written on a thread of its own once the file is in place; the
// buffers that arrive meanwhile are held back and written right after it, in order.
struct GapFill {
    // Appends the silence to the day file open as fd, looking at cancel between blocks; false
    // with the reason. framesIn gets the file's frames at its rate once what went in is there:
    // a fill stopped part-way (a full disk, the file closed) keeps the whole frames it wrote,
    // and they count.
    std::function<bool(int fd, const std::atomic<bool>& cancel, std::string* error,
                       int64_t* framesIn)>
        write;
    int64_t framesAfter = 0; // the file's frames at its rate once the whole gap is in
    std::string writtenText; // logged once it is written
    // The time the file's writes failed: if this fails too, the file still takes nothing.
    bool outage = false;
};
// Audio held back while a gap is written: at most this much, the oldest dropped beyond.
inline constexpr double kMaxHeldBackSec = 30.0;

struct HeldBackBuffer {
    double arrivedAt = 0;
    std::vector<float> samples; // converted, at the file's rate
};

// One open day MP3 and the state that goes with it; built by the day-file opening.
struct DayFileSink {
    DayFileSink() = default;
    ~DayFileSink(); // settles a gap fill still running
    DayFileSink(const DayFileSink&) = delete;
    DayFileSink& operator=(const DayFileSink&) = delete;

    std::unique_ptr<LAMEEncoder> encoder;
    std::string audioPath;
    uint64_t opening = 0;      // numbers the recorder's openings; the write reports name it
    double sampleRate = 22050; // encoding rate of the file, Hz
    int bitrateKbps = 24;
    int64_t framesWritten = 0;              // frames in the file at sampleRate
    std::optional<double> wallClockAnchor;  // the instant the file's first frame stands for
    std::optional<double> lastSyncCheckLog; // absent: report at the next buffer
    PeakBucketAccumulator bucket;
    // ---- Writes failing (a full disk): nothing is encoded or counted until the file takes
    // bytes again; then the time lost is filled with silence like a gap ----
    bool writeFailing = false;
    bool writeFailureReported = false; // shown to the user once per outage, until its end
    std::optional<double> lastWriteFailureLog;
    std::optional<double> lastFillTry; // when the last fill was planned (or write tried)
    // A fill failed while encoded writes went on (room for the audio, not the gap): lags are
    // left to the per-buffer padding until writes fail and come back.
    bool catchUpFillFailed = false;

    // ---- A gap still to be written (from the opening until the writing is taken in) ----
    std::optional<GapFill> gapFill;
    std::deque<HeldBackBuffer> heldBack;
    int64_t heldBackFrames = 0;
    int64_t droppedHeldBackFrames = 0; // not yet logged
    std::optional<double> lastHeldBackDropLog;

    // Starts writing the gap on a thread of its own (the pipeline does when swapped in),
    // through the encoder's own open file, never by the file's path (it may have been moved);
    // onWritten runs on that thread once the writing has ended.
    void startGapFill(std::function<void()> onWritten = {});
    // Asks a running gap fill to stop after its current block (the file was swapped out).
    void cancelGapFill();
    // True once the gap's writing has ended, well or not.
    bool gapWritten() const;
    // Takes in the ended writing (gapWritten() is true): the file's frame count and the
    // silent buckets (into finished) of what went in, the whole gap or part of it, and a log
    // line (a failed outage fill is left to the caller). False with the reason when it failed.
    bool finishGap(std::vector<float>& finished, std::string* error = nullptr);
    // For a sink no longer in a pipeline (about to be closed): waits for a gap fill, takes it
    // in and writes the audio held back right after it, so nothing received is lost.
    void settleGap();

private:
    struct GapJob;
    std::shared_ptr<GapJob> gapJob_;
};

struct NonSilentWatch {
    double armedAt = 0;
    std::string emitClockTime;
};

class CapturePipeline {
public:
    // Called on the capture thread; each must return at once (store, or post elsewhere).
    struct Reports {
        std::function<void(float db)> level;               // every converted buffer
        std::function<void(std::vector<float> rms)> peaks; // finished buckets, in file order
        // Once per outage of the day file of that opening (DayFileSink::opening).
        std::function<void(uint64_t opening, const std::string& error)> writeFailed;
        // The file takes bytes again after writeFailed.
        std::function<void(uint64_t opening)> writeRecovered;
    };

    CapturePipeline(Clock& clock, Reports reports);
    ~CapturePipeline();

    // ---- Capture thread ----
    void handleSourceBuffer(const PcmBuffer& buffer);

    // ---- Control (main thread; the server queue for a link handshake) ----
    // Line input builds a missing converter from the first buffer's own format.
    void setBuildsConverterFromBuffers(bool on);
    // The rate a converter is built for while no day file is open.
    void setTargetRate(double sampleRate);
    // Builds the converter from source to float mono at the target rate, replacing any other;
    // tag names the link connection it serves (0 for the line input). On failure logs
    // "Wavestow recorder: AVAudioConverter init failed for <format>", changes nothing and
    // returns false.
    bool buildResampler(const AudioFormat& source, uint64_t tag = 0);
    void dropResampler();
    // Drops the converter only when it serves the connection tag or an earlier one.
    void dropResamplerUpTo(uint64_t tag);
    std::optional<AudioFormat> resamplerOutFormat() const;

    // Puts sink (or nothing) in place of the open day file and returns the one it replaces,
    // still open: the caller closes it after this returns. A converter built for another rate
    // is rebuilt for the new file's rate from its own input format.
    std::unique_ptr<DayFileSink> swapSink(std::unique_ptr<DayFileSink> sink);

    void armNonSilentWatch(double armedAt, const std::string& emitClockTime);
    std::optional<NonSilentWatch> nonSilentWatch() const;

    // A gap or the silence of an outage is being written into the open day file, or has been
    // and is not yet taken in.
    bool fillRunning() const;

    // Any thread: the open file's frame count and rate (0 and the last rate when none).
    int64_t framesWritten() const { return framesWrittenMirror_.load(); }
    double activeSampleRate() const { return rateMirror_.load(); }

private:
    bool buildResamplerLocked(const AudioFormat& source, uint64_t tag);
    void clipLocked(double now);
    void holdBackLocked(DayFileSink& sink, const std::vector<float>& samples, double now);
    void startGapFillLocked(DayFileSink& sink);
    // The gap is in the file: takes it in and writes what was held back after it.
    void takeInGapLocked(DayFileSink& sink, std::vector<float>& finished, double now);
    // From a gap writer's thread: the open file's gap (when sink is still it) is written.
    void gapWritten(const DayFileSink* sink);
    // True when the buffer is not to be written now: the file's writes are failing and it is
    // not yet time to try again (the buffer's time becomes silence), or a fill of the time
    // lost (an outage, a large lag) starts, behind which the buffer is held back.
    bool fillKeepsBufferLocked(DayFileSink& sink, std::vector<float>& samples, double now,
                               std::vector<float>& finished);
    // Ends the encoder's stream ahead of silence appended behind it; a failure to write its
    // last frames begins an outage.
    void endStreamLocked(DayFileSink& sink, double now, std::vector<float>& finished);
    // A buffer that arrived at `at`: held back behind a fill, dropped or held during an
    // outage, or written.
    void placeLocked(DayFileSink& sink, std::vector<float>& samples, double at,
                     std::vector<float>& finished);
    // False when the file took nothing (the outage began or goes on).
    bool writeLocked(DayFileSink& sink, std::vector<float>& samples, double now,
                     std::vector<float>& finished);
    void reportClippedLocked(double now);
    void checkWatchLocked(float level);
    bool encodeLocked(DayFileSink& sink, const float* samples, int frames, double now);
    void reportWriteFailureLocked(DayFileSink& sink, const std::string& error, double now);
    void reportWritesBackLocked(DayFileSink& sink);

    Clock& clock_;
    Reports reports_;
    mutable std::mutex mutex_;
    std::unique_ptr<SampleRateConverter> converter_;
    CaptureTimeEstimate captureTimes_; // of the converter's source
    uint64_t converterTag_ = 0;
    bool buildsFromBuffers_ = true;
    double targetRate_ = 22050;
    std::unique_ptr<DayFileSink> sink_;
    std::optional<NonSilentWatch> watch_;
    std::vector<float> converted_;
    std::vector<float> silence_;
    // Samples beyond full scale of the current source (connection), not yet logged.
    int64_t clippedUnreported_ = 0;
    std::optional<double> lastClipLog_;
    // Lets a gap writer's thread reach this pipeline only while it exists.
    struct Handle {
        std::mutex mutex;
        CapturePipeline* pipeline = nullptr;
    };
    std::shared_ptr<Handle> handle_;
    std::atomic<int64_t> framesWrittenMirror_{0};
    std::atomic<double> rateMirror_{22050};
};
