/*
 * Decides how much silence to insert so a day file keeps pace with the wall clock, estimates when
 * a source's buffers were actually taken, and formats the pad and drift log lines. wallClockPad
 * and driftReport share one rule: expected frames are elapsed seconds times rate, truncated.
 * CaptureTimeEstimate adds up source and converted frame totals across calls and keeps two sliding
 * minimum windows of arrival offsets, so it must see one source's buffers in order and be reset
 * when the source or converter changes.
 */
#include "capture/WallClockSync.h"

#include "platform/NumberFormat.h"

#include <algorithm>
#include <cmath>

PadDecision wallClockPad(double elapsedSec, double sampleRate, int64_t framesWritten,
                         int64_t bufferFrames) {
    PadDecision decision;
    decision.expectedFrames = static_cast<int64_t>(elapsedSec * sampleRate);
    // The incoming buffer counts as written. At 22050 Hz and 12.0 s, expected is 264600; with
    // 262400 written and a 1024-frame buffer the deficit is 1176, above the 1100 tolerance, so
    // 1176 frames are padded. A negative deficit, where the file is ahead, never pads.
    decision.deficit = decision.expectedFrames - framesWritten - bufferFrames;
    if (decision.deficit > kPadToleranceFrames) {
        // Each buffer gets at most 22050 pad frames, so a larger deficit is closed over several
        // buffers.
        decision.pad = int(std::min<int64_t>(decision.deficit, kMaxPadFramesPerBuffer));
    }
    return decision;
}

void CaptureTimeEstimate::LeastOffset::add(double arrivedSec, double offsetSec) {
    // Each later entry whose offset is not below the new one is dropped, which keeps offsets
    // rising from front to back, so the front is the window's minimum.
    while (!entries_.empty() && entries_.back().offsetSec >= offsetSec) {
        entries_.pop_back();
    }
    entries_.push_back(Entry{arrivedSec, offsetSec});
    // The entry just pushed always survives this loop, so front() stays valid.
    while (entries_.front().arrivedSec < arrivedSec - windowSec_) {
        entries_.pop_front();
    }
}

double CaptureTimeEstimate::takenAt(double arrivedSec, int64_t sourceFrames, double sourceRate,
                                    int64_t convertedFrames, double rate) {
    // The first call always resets, since sourceRate_ starts at 0.
    if (sourceRate != sourceRate_ ||
        (!jitterWindow_.empty() && arrivedSec < jitterWindow_.lastArrival())) {
        reset();
        sourceRate_ = sourceRate;
    }
    sourceFrames_ += sourceFrames;
    convertedSec_ += double(convertedFrames) / rate;
    const double offset = arrivedSec - double(sourceFrames_) / sourceRate;
    jitterWindow_.add(arrivedSec, offset);
    gapWindow_.add(arrivedSec, offset);
    double least = jitterWindow_.least();
    if (gapWindow_.least() - least > kGapLeastSec) {
        least = gapWindow_.least();
    }
    // The converted output ends where the source stood that many seconds in.
    return std::min(arrivedSec, convertedSec_ + least);
}

void CaptureTimeEstimate::reset() {
    sourceRate_ = 0;
    sourceFrames_ = 0;
    convertedSec_ = 0;
    jitterWindow_.clear();
    gapWindow_.clear();
}

DriftReport driftReport(double elapsedSec, double sampleRate, int64_t framesWritten) {
    DriftReport report;
    report.wallElapsedSec = elapsedSec;
    report.expectedFrames = static_cast<int64_t>(elapsedSec * sampleRate);
    report.actualFrames = framesWritten;
    report.driftMs =
        std::llround(double(report.expectedFrames - framesWritten) / sampleRate * 1000.0);
    return report;
}

std::string driftReportText(const DriftReport& report) {
    return "wall_elapsed=" + formatFixed(report.wallElapsedSec, 3) +
           "s expected_frames=" + std::to_string(report.expectedFrames) +
           " actual_frames=" + std::to_string(report.actualFrames) +
           " drift=" + std::to_string(report.driftMs) + "ms";
}

std::string padReportText(const PadDecision& decision, double sampleRate) {
    return "wall-clock pad — " + std::to_string(decision.pad) + " frames (" +
           formatFixed(double(decision.pad) / sampleRate, 3) +
           "s) silence inserted to close gap (deficit was " + std::to_string(decision.deficit) +
           " frames)";
}
