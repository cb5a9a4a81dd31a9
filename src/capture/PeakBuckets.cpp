/*
 * Cuts a stream of mono samples and silent stretches into fixed-length buckets and appends each
 * finished bucket's root mean square. count_ and sum_ carry a partly filled bucket across calls,
 * so reset must come first and feeds may be split anywhere.
 */
#include "capture/PeakBuckets.h"

#include "platform/VectorMath.h"

#include <algorithm>
#include <cmath>

int peakBucketFrames(double sampleRate) {
    // 22050 × 0.25 = 5512.5 truncates to 5512; rates below 4 Hz would give 0, raised to 1.
    return std::max(1, static_cast<int>(sampleRate * kPeakBucketSec));
}

void PeakBucketAccumulator::reset(int bucketFrames, int64_t phase) {
    bucketFrames_ = std::max(1, bucketFrames);
    // With a bucket of 5512 frames and a phase of 12000, count starts at 976, so the first bucket
    // ends after 4536 more frames, at frame 16536 = 3 × 5512.
    count_ = std::max<int64_t>(0, phase) % bucketFrames_;
    sum_ = 0;
}

void PeakBucketAccumulator::finish(std::vector<float>& finished) {
    // finish is reached only when count_ equals bucketFrames_, which is at least 1, so the
    // division never sees zero.
    finished.push_back(std::sqrt(sum_ / float(count_)));
    sum_ = 0;
    count_ = 0;
}

void PeakBucketAccumulator::feed(std::span<const float> samples, std::vector<float>& finished) {
    size_t offset = 0;
    while (offset < samples.size()) {
        // take never crosses a bucket boundary, so one sum covers exactly one bucket.
        const size_t take = std::min(size_t(bucketFrames_ - count_), samples.size() - offset);
        sum_ += sumOfSquares(samples.subspan(offset, take));
        count_ += int64_t(take);
        offset += take;
        if (count_ >= bucketFrames_) {
            finish(finished);
        }
    }
}

void PeakBucketAccumulator::feedSilence(int64_t frames, std::vector<float>& finished) {
    while (frames > 0) {
        const int64_t take = std::min<int64_t>(bucketFrames_ - count_, frames);
        // Silence adds frames to the count but nothing to the sum, which lowers that bucket's mean
        // square.
        count_ += take;
        frames -= take;
        if (count_ >= bucketFrames_) {
            finish(finished);
        }
    }
}
