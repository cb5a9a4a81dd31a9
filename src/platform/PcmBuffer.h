#pragma once

// Float PCM audio as it travels between a source, the converter and the recorder.

#include <cstddef>
#include <cstdint>
#include <vector>

// Rate and layout of 32-bit float PCM.
struct AudioFormat {
    double sampleRate = 0; // Hz
    int channels = 0;
    bool interleaved = true; // false: planar, all frames of channel 0, then channel 1, ...

    bool operator==(const AudioFormat&) const = default;
};

// A run of frames in one format; samples holds frameCount() × channels values.
struct PcmBuffer {
    AudioFormat format;
    std::vector<float> samples;

    int64_t frameCount() const {
        return format.channels > 0 ? static_cast<int64_t>(samples.size()) / format.channels : 0;
    }

    float sample(int64_t frame, int channel) const {
        const auto index =
            format.interleaved ? frame * format.channels + channel : channel * frameCount() + frame;
        return samples[static_cast<size_t>(index)];
    }
};
