#pragma once

// A day's audio file opened for playback: its exact length in sample frames, its rate and
// channel count, and decoding readers that start at any frame. A day MP3 is measured by
// walking its frame headers, never by decoding it; the walk is remembered per file (size
// and frames), so opening the day again, or again after it grew, walks only what was
// appended since. Legacy ".m4a" days are opened through the general audio reader.

#include "platform/PlaybackEngine.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Why a day file did not open: a description naming the file, and its origin for logs.
struct DayAudioError {
    std::string domain = "AudioFile";
    int code = 0;
    std::string description;
    // "<description> (<domain> error <code>)".
    std::string fullDescription() const;
};

class DayAudio {
public:
    // Opens path (".mp3" by its frame headers, anything else through the audio reader).
    static std::shared_ptr<DayAudio> open(const QString& path, DayAudioError* error = nullptr);

    DayAudio(QString path, int64_t lengthFrames, double sampleRate, int channels);
    virtual ~DayAudio() = default;

    const QString& path() const { return path_; }
    int64_t lengthFrames() const { return lengthFrames_; }
    double sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    double durationSec() const { return sampleRate_ > 0 ? double(lengthFrames_) / sampleRate_ : 0; }

    // Decoded audio from frame on (clamped to the length as measured at opening); none when
    // the file can no longer be read.
    virtual std::unique_ptr<PlaybackSource> readerAt(int64_t frame) const;

private:
    QString path_;
    int64_t lengthFrames_ = 0;
    double sampleRate_ = 0;
    int channels_ = 0;
};

// A day file's length in seconds without decoding: for an MP3 from its first frame header and
// its size (day files are constant bit rate), so the cost does not grow with the file; for
// other files from the audio reader. None when it cannot be measured.
std::optional<double> estimateDayAudioDurationSec(const QString& path);
