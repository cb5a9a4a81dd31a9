#pragma once

// Reading the structure of a constant-bit-rate MPEG audio Layer III stream: the frame
// header at a byte offset, and where the frames begin after a leading ID3v2 tag.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

class FileWindow;

struct MP3FrameInfo {
    int frameSize = 0;       // whole frame in bytes, header included
    double durationSec = 0;  // samplesPerFrame / sampleRate
    int bitRate = 0;         // bits per second
    int sampleRate = 0;      // Hz
    int samplesPerFrame = 0; // 1152 for MPEG-1, 576 for MPEG-2 and MPEG-2.5
};

// Layer III bit rates in kbps by the header's bit-rate index; 0 and 15 are refused before
// a lookup.
inline constexpr std::array<int, 16> kMP3BitrateV1L3 = {0,   32,  40,  48,  56,  64,  80,  96,
                                                        112, 128, 160, 192, 224, 256, 320, 0};
inline constexpr std::array<int, 16> kMP3BitrateV2L3 = {0,  8,  16, 24,  32,  40,  48,  56,
                                                        64, 80, 96, 112, 128, 144, 160, 0};
// MPEG-1 rates by sample-rate index; MPEG-2 halves them, MPEG-2.5 quarters them.
inline constexpr std::array<int, 3> kMP3SampleRates = {44100, 48000, 32000};

// The Layer III frame whose header starts at offset, or none (no sync, Layer I or II,
// reserved version, free format, bad bit-rate or sample-rate index, or fewer than four
// bytes left). Reads only the header; never allocates.
std::optional<MP3FrameInfo> parseMP3FrameAt(std::span<const uint8_t> data, size_t offset);

// Offset of the first byte after a leading ID3v2 tag, or 0 without one. Only the tag's
// ten-byte head is read; the result may lie beyond the data.
size_t mp3DataStartOffset(std::span<const uint8_t> data);

// Bytes of an ID3v1 tag at the end of a file; nothing at or after the limit is audio.
inline constexpr int64_t kID3v1TagBytes = 128;

// The walk over a day file read through a FileWindow. Audio ends at the limit: the file's
// size, or 128 bytes before it when an ID3v1 tag closes the file.
int64_t mp3AudioEndLimit(FileWindow& file);
// Where the frame search starts: after a leading ID3v2 tag when a frame header follows it,
// else 0 (a tag whose size is wrong is stepped over like any other stray bytes).
int64_t mp3DataStart(FileWindow& file);
// The last header parsed during a walk: a constant-bit-rate stream repeats its first three
// header bytes but for the padding bit, so most frames need no parsing.
struct MP3HeaderMemo {
    uint32_t key = 0; // the three bytes; 0 while nothing is remembered
    MP3FrameInfo info;
};
// The first frame whose header starts at or after pos and below limit; pos is moved onto
// it (stray bytes are stepped over one at a time). None when the limit is reached or a read
// failed (then file.failed() is set).
std::optional<MP3FrameInfo> findNextMP3Frame(FileWindow& file, int64_t& pos, int64_t limit,
                                             MP3HeaderMemo* memo = nullptr);
