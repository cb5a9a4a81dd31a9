#pragma once

// The live waveform of the day being recorded: the file's audio cut into buckets of a whole
// number of frames (the recording rate × 0.25, truncated), each reported by its root mean
// square as it fills. Buckets lie on the file's own grid: one ends at every multiple of the
// bucket length counted from the file's first frame, across silence and buffers alike.

#include <cstdint>
#include <span>
#include <vector>

inline constexpr double kPeakBucketSec = 0.25;

// Frames per bucket at a rate: 5512 at 22050 Hz; at least 1.
int peakBucketFrames(double sampleRate);

class PeakBucketAccumulator {
public:
    // An empty bucket that already holds phase frames (those before the opening count as
    // silence), so the next bucket ends on the file's grid.
    void reset(int bucketFrames, int64_t phase);

    // Adds samples; the root mean square of every bucket they finish is appended to finished.
    void feed(std::span<const float> samples, std::vector<float>& finished);
    // The same for frames of silence, without touching memory per frame.
    void feedSilence(int64_t frames, std::vector<float>& finished);

    int bucketFrames() const { return bucketFrames_; }
    int64_t sampleCount() const { return count_; }
    float squaredSum() const { return sum_; }

private:
    void finish(std::vector<float>& finished);

    int bucketFrames_ = 5512;
    int64_t count_ = 0;
    float sum_ = 0;
};
