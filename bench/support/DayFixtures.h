#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wavestow::bench {

// The default recording preset: 22050 Hz mono in, 24 kbps out (the encoder writes 16 kHz).
inline constexpr int kDefaultInputRate = 22050;
inline constexpr int kDefaultBitrateKbps = 24;

// The fixtures' lengths in seconds: an hour and a 24-hour day; in a smoke run 2.5 s and one
// minute, so the day still holds 24 of the "hours".
double hourFixtureSec();
double dayFixtureSec();

// One hour of varied audio (tones that change every half second, noise, quiet stretches)
// encoded at the default preset; built once and kept in fixtureCacheDir().
std::string hourFixturePath();
// A 24-hour day file at the default preset: the hour's frames 24 times over (about 2.4
// million frames, 259 MB); built once from the hour and kept beside it.
std::string dayFixturePath();

// The varied signal itself, block by block: the same seed gives the same samples.
class VariedAudio {
public:
    explicit VariedAudio(int sampleRate, uint32_t seed = 1);
    void fill(float* out, size_t frames);

private:
    int sampleRate_;
    uint64_t index_ = 0;
    uint32_t state_;
    double phase_ = 0;
    double frequency_ = 220;
    float level_ = 0.3f;
    uint32_t next();
    float noise();
};

} // namespace wavestow::bench
