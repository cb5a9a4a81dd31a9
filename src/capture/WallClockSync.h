#pragma once

// Keeping a day MP3 in step with the wall clock, in one direction only: a file that lags the
// clock by more than the tolerance gets silence ahead of the next buffer (a bounded amount per
// buffer); a file ahead of the clock keeps every frame, and only the drift report shows it.

#include <cstdint>
#include <string>

inline constexpr int64_t kPadToleranceFrames = 1100;
inline constexpr int kMaxPadFramesPerBuffer = 22050;
inline constexpr double kSyncCheckIntervalSec = 1.0;

struct PadDecision {
    int64_t expectedFrames = 0; // the clock's frame count since the anchor
    int64_t deficit = 0;        // expected minus written minus this buffer
    int pad = 0;                // silence frames to insert ahead of the buffer
};

// elapsedSec: the wall clock minus the file's anchor; bufferFrames counts as written already.
PadDecision wallClockPad(double elapsedSec, double sampleRate, int64_t framesWritten,
                         int64_t bufferFrames);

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
