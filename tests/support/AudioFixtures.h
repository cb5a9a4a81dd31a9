#pragma once

// Small audio fixtures made in the test: tones and varied signals, MP3 files encoded with
// the application's own encoder, frame listings, and decoding that reports which frames the
// decoder complained about.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fixtures {

// A sine of the given frequency and peak amplitude.
std::vector<float> makeTone(int sampleRate, double seconds, double frequencyHz = 440.0,
                            float amplitude = 0.5f);
// Speech-like variety: a tone that changes every half second, noise, and a quiet stretch
// each few seconds, so neighbouring waveform buckets differ. Same seed, same samples.
std::vector<float> makeVariedAudio(int sampleRate, double seconds, uint32_t seed = 1);

// Appends one MP3 stream (the encoder opened, fed in blocks and closed) to path.
bool encodeToFile(const std::string& path, std::span<const float> samples, int sampleRate,
                  int bitrateKbps, int blockFrames = 4096);
bool encodeToneFile(const std::string& path, int sampleRate, int bitrateKbps, double seconds,
                    double frequencyHz = 440.0);
// A mono AAC ".m4a" file, as older days were recorded.
bool encodeM4aFile(const std::string& path, std::span<const float> samples, int sampleRate);

std::vector<uint8_t> readFileBytes(const std::string& path);
bool writeFileBytes(const std::string& path, std::span<const uint8_t> bytes);

struct FrameRef {
    size_t offset = 0;
    int size = 0;
    double durationSec = 0;
    int samplesPerFrame = 0;
    int sampleRate = 0;
};
// Every frame from the data start on, stepping over stray bytes; a last frame cut short by
// the end of the data is listed too.
std::vector<FrameRef> listFrames(std::span<const uint8_t> data);

// Empty when every frame header from the data start on is followed by the next one and the
// last frame ends with the data; else where the chain breaks.
std::string frameChainBreak(std::span<const uint8_t> data);

// Every sample of an audio file through AudioFile (interleaved); empty when it fails.
std::vector<float> decodeFile(const std::string& path, double* sampleRate = nullptr,
                              int* channels = nullptr);

struct DecodeReport {
    int frames = 0;                   // frames the decoder delivered
    int64_t samples = 0;              // samples per channel
    std::vector<int> complaintFrames; // indices of frames during which it printed a complaint
    std::string complaints;           // what it printed
};
// Decodes MP3 bytes frame by frame with the decoder's own diagnostics switched on.
DecodeReport decodeReportingComplaints(std::span<const uint8_t> mp3);

double rms(std::span<const float> samples);

} // namespace fixtures
