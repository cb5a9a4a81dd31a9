#pragma once

// The exact length of a day MP3 from its frame headers, without decoding, and where decoding
// may start to reach a given sample. Each file's walk is remembered (with the file's size
// and modification time), so measuring it again costs nothing and measuring it after it grew
// walks only the bytes appended since. A replaced or shortened file is walked afresh. Safe
// to use from any thread.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

struct MP3StreamLength {
    int64_t frames = 0;      // whole frames (one cut short at the end is not counted)
    int64_t samples = 0;     // sample frames: every whole frame's samples
    int sampleRate = 0;      // of the first frame
    int channels = 0;        // of the first frame
    int samplesPerFrame = 0; // of the first frame
    int64_t endOfFrames = 0; // the byte after the last whole frame
};

// None, with the reason, when the file cannot be read; a file without frames gives 0 frames.
std::optional<MP3StreamLength> measureMP3Frames(const QString& path, std::string* error = nullptr);

// A frame boundary at least primingFrames frames before sample (or the first frame), from
// which a decoder reaches sample with its bit reservoir filled.
struct MP3SeekPoint {
    int64_t byteOffset = 0;
    int64_t firstSample = 0; // the sample that frame begins with
};
std::optional<MP3SeekPoint> mp3SeekPoint(const QString& path, int64_t sample, int primingFrames);

// A frame of a remembered walk: its number from the first frame, where its header starts,
// and its start time as a walk from the first frame finds it (the frames' durations in
// seconds added one by one from 0, so the sum is exactly the walk's, rounding included).
struct MP3WalkPoint {
    int64_t frame = 0;
    int64_t byteOffset = 0;
    double timeSec = 0;
};
// The last of every 64th frame whose start time is not after timeSec, from the walk of path
// when one is remembered (brought up to date first); none when path has not been measured
// since its walk was forgotten, or when it cannot be read. Never walks a file it does not
// remember.
std::optional<MP3WalkPoint> rememberedMP3WalkPoint(const QString& path, double timeSec);

// Forgets every remembered walk.
void forgetMP3FrameWalks();
