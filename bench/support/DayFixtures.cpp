/*
 * Makes deterministic test audio and the MP3 fixtures built from it, cached between runs. The hour
 * is encoded from VariedAudio through LAMEEncoder in 4096-sample blocks; the day copies the hour
 * file's bytes 24 times. cached builds into a ".building" file and renames it only on success, so
 * any file under the final name counts as finished. Smoke runs shrink the lengths.
 */
#include "support/DayFixtures.h"

#include "capture/LAMEEncoder.h"
#include "support/BenchSupport.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace wavestow::bench {

namespace fs = std::filesystem;

VariedAudio::VariedAudio(int sampleRate, uint32_t seed) : sampleRate_(sampleRate), state_(seed) {}

uint32_t VariedAudio::next() {
    // xorshift32: cheap, and the same on every machine
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

float VariedAudio::noise() {
    // next() % 20001 gives 0..20000, so the result runs from -1 to 1 in steps of 0.0001.
    return float(next() % 20001) / 10000.0f - 1.0f;
}

void VariedAudio::fill(float* out, size_t frames) {
    // At 22050 Hz, half is 11025 samples, so tone and level change every half second.
    const uint64_t half = uint64_t(sampleRate_ / 2);
    for (size_t i = 0; i < frames; ++i, ++index_) {
        if (index_ % half == 0) {
            // Frequencies fall in 120..2119 Hz and levels in 0.05..0.54.
            frequency_ = 120.0 + double(next() % 2000);
            level_ = 0.05f + float(next() % 50) / 100.0f;
        }
        // Each ninth half-second (blocks 8, 17, 26, ...) is near-silent noise, so the signal has
        // quiet stretches.
        const bool quiet = (index_ / half) % 9 == 8;
        // fmod keeps the phase within one turn so its precision does not fall as the hour's
        // samples add up.
        phase_ = std::fmod(phase_ + 2.0 * M_PI * frequency_ / sampleRate_, 2.0 * M_PI);
        out[i] =
            quiet ? 0.001f * noise() : level_ * (0.8f * float(std::sin(phase_)) + 0.1f * noise());
    }
}

namespace {

// Builds the file at path through a temporary, so an interrupted build leaves nothing.
template <typename Build> std::string cached(const std::string& name, Build build) {
    const fs::path path = fs::path(fixtureCacheDir()) / name;
    // Any file already at the final name is taken as built; nothing checks its content.
    if (fs::exists(path)) {
        return path.string();
    }
    const fs::path temp = path.string() + ".building";
    // Clears a leftover from an interrupted earlier build.
    fs::remove(temp);
    std::fprintf(stderr, "building benchmark fixture %s ...\n", path.c_str());
    if (!build(temp.string())) {
        fs::remove(temp);
        throw std::runtime_error("could not build " + path.string());
    }
    fs::rename(temp, path);
    return path.string();
}

} // namespace

double hourFixtureSec() {
    return benchSmokeRun() ? 2.5 : 3600.0;
}

double dayFixtureSec() {
    return 24 * hourFixtureSec();
}

std::string hourFixturePath() {
    return cached("hour-24kbps-v1.mp3", [](const std::string& temp) {
        auto encoder = LAMEEncoder::create(kDefaultInputRate, 1, kDefaultBitrateKbps);
        if (!encoder || !encoder->open(temp)) {
            return false;
        }
        VariedAudio audio(kDefaultInputRate);
        std::vector<float> block(4096);
        bool ok = true;
        // Full run: 22050 x 3600 = 79,380,000 samples; smoke run: 22050 x 2.5 = 55,125.
        for (auto left = int64_t(kDefaultInputRate * hourFixtureSec()); left > 0;) {
            const size_t n = size_t(std::min<int64_t>(left, int64_t(block.size())));
            audio.fill(block.data(), n);
            // One failed block makes ok false, but encoding continues and close still runs.
            ok = encoder->encodeMono(block.data(), int(n)) && ok;
            left -= int64_t(n);
        }
        return encoder->close() && ok;
    });
}

std::string dayFixturePath() {
    const std::string hour = hourFixturePath();
    return cached("day-24h-24kbps-v1.mp3", [&hour](const std::string& temp) {
        // The hour holds whole frames only (no tag), so repeating its bytes repeats frames.
        std::ifstream in(hour, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        // Stops as soon as the stream fails; the flush check below then reports it.
        for (int i = 0; i < 24 && out; ++i) {
            out.write(bytes.data(), std::streamsize(bytes.size()));
        }
        // An empty or unreadable hour file yields false, so cached throws rather than keep an
        // empty day.
        return !bytes.empty() && bool(out.flush());
    });
}

} // namespace wavestow::bench
