#pragma once

// Reading audio files as 32-bit float frames: MP3 through libmpg123 (no gapless trimming,
// so the length is every decoded frame's samples), other formats (the legacy ".m4a" days)
// through libavformat/libavcodec.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct mpg123_handle_struct;

// Why an audio file could not be opened or read.
struct AudioFileError {
    enum Code { missing = 1, empty = 2, unreadable = 3, undecodable = 4, decodeFailed = 5 };
    std::string domain = "AudioFile";
    int code = 0;
    std::string description;
};

// True when the path's extension is ".mp3" in any case: such a file is read as MP3.
bool hasMP3Extension(const std::string& path);

// Tells a missing, empty or unreadable file (a folder is unreadable) apart before anything
// decodes it: false, with a description naming the file, for one of those.
bool checkAudioFileReadable(const std::string& path, AudioFileError* error = nullptr);
// "The audio file <path> could not be read: <reason>."
std::string audioFileUnreadableText(const std::string& path, const std::string& reason);
// "The audio file <path> holds no audio that can be decoded."
std::string audioFileUndecodableText(const std::string& path);

class AudioFile {
public:
    class Source;

    // Opens path for reading. A missing, empty, unreadable or undecodable file gives none and
    // a description naming the file. The length is taken at this moment: audio appended later
    // needs a fresh opening. An MP3 is decoded from the byte mp3FromByte on, as if the file
    // began there: given its first frame, a leading tag that misstates its size hides nothing.
    static std::unique_ptr<AudioFile> open(const std::string& path,
                                           AudioFileError* error = nullptr,
                                           int64_t mp3FromByte = 0);
    // Audio held in memory (interleaved), read like a file.
    static std::unique_ptr<AudioFile> fromSamples(double sampleRate, int channels,
                                                  std::vector<float> interleaved);
    ~AudioFile();

    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    int64_t lengthFrames() const;
    double sampleRate() const;
    int channels() const;
    // The frame the next read starts at.
    int64_t framePosition() const;

    // Moves the read position to frame (clamped to 0..length).
    bool seek(int64_t frame, AudioFileError* error = nullptr);

    // Reads up to maxFrames frames (channels() floats each, interleaved) into out and
    // advances the position; returns the frames read, 0 at the end, -1 on failure.
    int64_t read(float* out, int64_t maxFrames, AudioFileError* error = nullptr);

private:
    explicit AudioFile(std::unique_ptr<Source> source);
    std::unique_ptr<Source> source_;
};

// Decodes MPEG audio bytes handed to it, one frame at a time, into float samples: used to
// decode a stretch of a day file on its own (the first frames prime the decoder).
class MP3StreamDecoder {
public:
    // quiet: the library prints nothing about damaged frames.
    explicit MP3StreamDecoder(bool quiet = true);
    ~MP3StreamDecoder();
    MP3StreamDecoder(const MP3StreamDecoder&) = delete;
    MP3StreamDecoder& operator=(const MP3StreamDecoder&) = delete;

    bool isValid() const { return handle_ != nullptr; }
    bool feed(std::span<const uint8_t> bytes);

    enum class Status { frame, needMore, failed };
    // The next frame's samples (interleaved, channels() per frame), valid until the next call.
    Status decodeFrame(std::span<const float>& samples);
    int channels() const { return channels_; }
    long sampleRate() const { return sampleRate_; }
    std::string errorText() const;

private:
    mpg123_handle_struct* handle_ = nullptr;
    int channels_ = 0;
    long sampleRate_ = 0;
};
