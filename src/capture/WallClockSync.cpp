#include "capture/WallClockSync.h"

#include "platform/NumberFormat.h"

#include <algorithm>
#include <cmath>

PadDecision wallClockPad(double elapsedSec, double sampleRate, int64_t framesWritten,
                         int64_t bufferFrames) {
    PadDecision decision;
    decision.expectedFrames = static_cast<int64_t>(elapsedSec * sampleRate);
    decision.deficit = decision.expectedFrames - framesWritten - bufferFrames;
    if (decision.deficit > kPadToleranceFrames) {
        decision.pad = int(std::min<int64_t>(decision.deficit, kMaxPadFramesPerBuffer));
    }
    return decision;
}

double CaptureTimeEstimate::takenAt(double arrivedSec, int64_t sourceFrames, double sourceRate,
                                    int64_t convertedFrames, double rate) {
    if (sourceRate != sourceRate_ || (!window_.empty() && arrivedSec < window_.back().arrivedSec)) {
        reset();
        sourceRate_ = sourceRate;
    }
    sourceFrames_ += sourceFrames;
    convertedSec_ += double(convertedFrames) / rate;
    const double position = double(sourceFrames_) / sourceRate;
    const double offset = arrivedSec - position;
    while (!window_.empty() && window_.back().offsetSec >= offset) {
        window_.pop_back();
    }
    window_.push_back(Offset{arrivedSec, offset});
    while (window_.front().arrivedSec < arrivedSec - kDeliveryJitterWindowSec) {
        window_.pop_front();
    }
    // The converted output ends where the source stood that many seconds in.
    return std::min(arrivedSec, convertedSec_ + window_.front().offsetSec);
}

void CaptureTimeEstimate::reset() {
    sourceRate_ = 0;
    sourceFrames_ = 0;
    convertedSec_ = 0;
    window_.clear();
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
