#pragma once

// Streaming conversion of float PCM of any rate and channel count to mono at one output
// rate: the channels are averaged, then resampled with libsoxr. The filter keeps its state
// between calls, so successive buffers come out as one continuous signal; how many frames
// one call yields need not be the input times the rate ratio.

#include "platform/PcmBuffer.h"

#include <memory>
#include <string>
#include <vector>

struct soxr;

class SampleRateConverter {
public:
    // None (with a description) when the formats cannot be converted: no channels, or a
    // rate that is not a positive finite number.
    static std::unique_ptr<SampleRateConverter> create(const AudioFormat& source, double outputRate,
                                                       std::string* error = nullptr);
    ~SampleRateConverter();

    SampleRateConverter(const SampleRateConverter&) = delete;
    SampleRateConverter& operator=(const SampleRateConverter&) = delete;

    const AudioFormat& inputFormat() const { return input_; }
    // One channel, planar, at the output rate.
    const AudioFormat& outputFormat() const { return output_; }

    // Converts one buffer of the input format (interleaved or planar) and replaces out with
    // the frames it yields (possibly none). Samples that are not finite count as 0. False
    // with a description when the buffer's rate or channel count is not the input format's
    // or the library fails.
    bool convert(const PcmBuffer& in, std::vector<float>& out, std::string* error = nullptr);

    // Forgets the filter's state (the next buffer starts a new signal).
    void reset();

private:
    SampleRateConverter(const AudioFormat& input, const AudioFormat& output);

    AudioFormat input_;
    AudioFormat output_;
    soxr* soxr_ = nullptr; // none when the rates are equal
    std::vector<float> mono_;
};

// A description of a format for log lines: "48000 Hz, 2 ch, float32, interleaved".
std::string describeFormat(const AudioFormat& format);
