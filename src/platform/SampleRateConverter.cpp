/*
 * Converts float PCM of any channel count to mono at one output rate by averaging the channels and
 * then resampling with libsoxr. create() checks the formats and builds a libsoxr filter only when
 * the rates differ. convert() downmixes each buffer into the reused mono_ vector and feeds it to
 * the filter, growing the output until all input is taken. reset() clears the filter's state.
 */
#include "platform/SampleRateConverter.h"

#include "platform/NumberFormat.h"

#include <cmath>
#include <soxr.h>

namespace {

// A null pointer means the caller wants no text.
void setError(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

// A NaN or an infinity would spread through the channel average and the filter, so it becomes
// silence.
float finiteOrZero(float sample) {
    return std::isfinite(sample) ? sample : 0.0f;
}

} // namespace

// The sample type is always written as float32, whatever the format holds.
std::string describeFormat(const AudioFormat& format) {
    return formatShortest(format.sampleRate) + " Hz, " + std::to_string(format.channels) +
           " ch, float32, " + (format.interleaved ? "interleaved" : "planar");
}

SampleRateConverter::SampleRateConverter(const AudioFormat& input, const AudioFormat& output)
    : input_(input), output_(output) {}

SampleRateConverter::~SampleRateConverter() {
    if (soxr_) {
        soxr_delete(soxr_);
    }
}

// Both rates must be finite, above 0 and at most 1e6. The output is always mono and planar. Equal
// rates leave soxr_ null, and convert() then only downmixes.
std::unique_ptr<SampleRateConverter>
SampleRateConverter::create(const AudioFormat& source, double outputRate, std::string* error) {
    auto usableRate = [](double rate) { return std::isfinite(rate) && rate > 0 && rate <= 1e6; };
    if (source.channels < 1 || !usableRate(source.sampleRate) || !usableRate(outputRate)) {
        setError(error, "cannot convert " + describeFormat(source) + " to " +
                            formatShortest(outputRate) + " Hz mono");
        return nullptr;
    }
    std::unique_ptr<SampleRateConverter> converter(
        new SampleRateConverter(source, AudioFormat{outputRate, 1, false}));
    if (source.sampleRate != outputRate) {
        // With a single channel, interleaved and planar are the same layout, so the interleaved
        // spec covers both.
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        // Medium quality: a flat pass band well beyond speech and music at the recording
        // rates, at a fraction of the high-quality filter's cost.
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t err = nullptr;
        converter->soxr_ =
            soxr_create(source.sampleRate, outputRate, 1, &err, &io, &quality, &runtime);
        // On failure the converter is freed by its unique_ptr on return.
        if (!converter->soxr_ || err) {
            setError(error, std::string("resampler set-up failed: ") + (err ? err : "?"));
            return nullptr;
        }
    }
    return converter;
}

bool SampleRateConverter::convert(const PcmBuffer& in, std::vector<float>& out,
                                  std::string* error) {
    // Cleared first, so every failure leaves out empty.
    out.clear();
    // Only the rate and channel count must match; the layout is taken from each buffer.
    if (in.format.sampleRate != input_.sampleRate || in.format.channels != input_.channels) {
        setError(error, "buffer format " + describeFormat(in.format) + " is not the converter's " +
                            describeFormat(input_));
        return false;
    }
    const int64_t frames = in.frameCount();
    if (frames == 0) {
        return true; // an empty input must not reach the library: that would end the signal
    }
    const int channels = input_.channels;
    mono_.resize(size_t(frames));
    const float* samples = in.samples.data();
    if (channels == 1) {
        for (int64_t f = 0; f < frames; ++f) {
            mono_[size_t(f)] = finiteOrZero(samples[f]);
        }
    } else {
        // For example, a stereo frame of 0.5 and -0.1 becomes (0.5 - 0.1) * 0.5 = 0.2.
        const float scale = 1.0f / float(channels);
        const bool interleaved = in.format.interleaved;
        for (int64_t f = 0; f < frames; ++f) {
            float sum = 0;
            for (int c = 0; c < channels; ++c) {
                sum +=
                    finiteOrZero(samples[interleaved ? f * channels + c : int64_t(c) * frames + f]);
            }
            mono_[size_t(f)] = sum * scale;
        }
    }
    if (!soxr_) {
        out.assign(mono_.begin(), mono_.end());
        return true;
    }
    const double ratio = output_.sampleRate / input_.sampleRate;
    size_t consumed = 0;
    size_t produced = 0;
    // A first guess with headroom: 480 frames from 48000 Hz to 16000 Hz give 160 + 1024 = 1184
    // slots.
    out.resize(size_t(double(frames) * ratio) + 1024);
    for (;;) {
        size_t idone = 0;
        size_t odone = 0;
        const soxr_error_t err =
            soxr_process(soxr_, mono_.data() + consumed, mono_.size() - consumed, &idone,
                         out.data() + produced, out.size() - produced, &odone);
        if (err) {
            out.clear();
            setError(error, std::string("resampling failed: ") + err);
            return false;
        }
        consumed += idone;
        produced += odone;
        // The loop ends only when all input has been taken and output space was left over, so the
        // filter was not limited by room; otherwise out doubles and the loop continues. The input
        // is never empty here, so the filter keeps its delay line for the next call.
        if (consumed >= mono_.size() && produced < out.size()) {
            break;
        }
        out.resize(out.size() * 2);
    }
    out.resize(produced);
    return true;
}

// Equal rates have no filter and therefore no state to forget.
void SampleRateConverter::reset() {
    if (soxr_) {
        soxr_clear(soxr_);
    }
}
