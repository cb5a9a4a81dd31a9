#pragma once

// Sums and levels over blocks of float samples: the recorder's input meter and its live
// waveform buckets.

#include <cmath>
#include <cstddef>
#include <span>

// Sum of the squared samples, in float as the buckets keep it; four running sums so the
// loop vectorises without reordering being left to the compiler.
inline float sumOfSquares(std::span<const float> samples) {
    float acc[4] = {0, 0, 0, 0};
    size_t i = 0;
    const size_t n = samples.size();
    for (; i + 4 <= n; i += 4) {
        for (size_t k = 0; k < 4; ++k) {
            acc[k] += samples[i + k] * samples[i + k];
        }
    }
    float sum = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    for (; i < n; ++i) {
        sum += samples[i] * samples[i];
    }
    return sum;
}

// Root mean square; 0 for no samples.
inline float rootMeanSquare(std::span<const float> samples) {
    return samples.empty() ? 0.0f : std::sqrt(sumOfSquares(samples) / float(samples.size()));
}

// Level of a root mean square in dBFS: 20·log10(rms), -160 for silence.
inline constexpr float kSilenceDbFS = -160.0f;
inline float levelDbFS(float rms) {
    return rms > 0 ? 20.0f * std::log10(rms) : kSilenceDbFS;
}
