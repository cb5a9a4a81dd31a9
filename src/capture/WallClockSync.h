#pragma once

// Keeping a day MP3 in step with the wall clock, in one direction only: a file that lags the
// clock by more than the tolerance gets silence ahead of the next buffer (a bounded amount per
// buffer); a file ahead of the clock keeps every frame, and only the drift report shows it.

#include <cstdint>
#include <deque>
#include <string>

inline constexpr int64_t kPadToleranceFrames = 1100;
inline constexpr int kMaxPadFramesPerBuffer = 22050;
inline constexpr double kSyncCheckIntervalSec = 1.0;

struct PadDecision {
    int64_t expectedFrames = 0; // the clock's frame count since the anchor
    int64_t deficit = 0;        // expected minus written minus this buffer
    int pad = 0;                // silence frames to insert ahead of the buffer
};

// elapsedSec: the time of the buffer's end (its arrival, or when it was taken) minus the file's
// anchor; bufferFrames counts as written already.
PadDecision wallClockPad(double elapsedSec, double sampleRate, int64_t framesWritten,
                         int64_t bufferFrames);

// A buffer arrives some time after its frames were taken (a sound server's period, a reader's
// block, the network), and that delay swings by more than the tolerance, in patterns that take
// seconds to repeat (a reader's block beating against the server's period). The source's own
// frame count runs steadily, so the least (arrival − frames so far ÷ rate) over this many
// seconds is its delivery-free offset from the clock; a lag that lasts (a slow device clock)
// shows through it as it grows.
inline constexpr double kDeliveryJitterWindowSec = 10.0;
// Audio lost (a gap) moves every later offset up at once. When every buffer of the last
// kGapWindowSec is later than kGapLeastSec beyond the least of the longer window, that is a
// gap, far beyond any delivery's swing: it counts from then on rather than after the longer
// window. A delivery that stalls for less than the window and then catches up is no gap.
inline constexpr double kGapWindowSec = 2.0;
inline constexpr double kGapLeastSec = 0.25;

// When the audio of a source's buffers was taken, net of their delivery.
class CaptureTimeEstimate {
public:
    // A buffer of sourceFrames at sourceRate that arrived at arrivedSec and came out of the
    // converter as convertedFrames at rate: the instant its last converted frame was taken
    // (what the converter still holds is not out yet), never later than the arrival. Another
    // source rate or a clock set back starts afresh.
    double takenAt(double arrivedSec, int64_t sourceFrames, double sourceRate,
                   int64_t convertedFrames, double rate);
    // A new source or converter: nothing before it counts.
    void reset();

private:
    // The least offset of the buffers that arrived within the last windowSec.
    class LeastOffset {
    public:
        explicit LeastOffset(double windowSec) : windowSec_(windowSec) {}
        void add(double arrivedSec, double offsetSec);
        double least() const { return entries_.front().offsetSec; }
        bool empty() const { return entries_.empty(); }
        double lastArrival() const { return entries_.back().arrivedSec; }
        void clear() { entries_.clear(); }

    private:
        struct Entry {
            double arrivedSec;
            double offsetSec; // arrival minus the source's position
        };
        double windowSec_;
        std::deque<Entry> entries_; // in arrival order, offsets rising: the front is the least
    };

    double sourceRate_ = 0;
    int64_t sourceFrames_ = 0;
    double convertedSec_ = 0; // converted frames so far, in seconds
    LeastOffset jitterWindow_{kDeliveryJitterWindowSec};
    LeastOffset gapWindow_{kGapWindowSec};
};

struct DriftReport {
    double wallElapsedSec = 0;
    int64_t expectedFrames = 0;
    int64_t actualFrames = 0;
    int64_t driftMs = 0; // positive: the file lags the clock
};
DriftReport driftReport(double elapsedSec, double sampleRate, int64_t framesWritten);

// "wall_elapsed=12.000s expected_frames=264600 actual_frames=264000 drift=27ms"
std::string driftReportText(const DriftReport& report);
// "wall-clock pad — 1101 frames (0.050s) silence inserted to close gap (deficit was 1101 frames)"
std::string padReportText(const PadDecision& decision, double sampleRate);
