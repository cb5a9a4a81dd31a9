/*
 * Opens a day's audio file and hands out playback readers that start at any frame. For MP3 files,
 * open measures the frames and returns an MP3DayAudio. Its readerAt seeks to a frame boundary
 * before the wanted frame, and MP3Reader decodes forward, dropping the priming samples. Other
 * files go through the general AudioFile reader, which seeks directly. Lengths are fixed when the
 * file is opened, so audio added later needs a new open.
 */
#include "archive/DayAudio.h"

#include "archive/MP3FrameIndex.h"
#include "archive/PeaksCache.h"
#include "platform/AudioFile.h"
#include "platform/FileWindow.h"

#include <algorithm>
#include <vector>

namespace {

// Frames decoded ahead of a start and thrown away: the bit reservoir reaches back over at
// most a few frames, and the synthesis filter needs one more.
constexpr int kPrimingFrames = 10;

// Both overloads do nothing when error is null, so callers may pass none.
void setError(DayAudioError* error, int code, std::string description) {
    if (error) {
        *error = DayAudioError{"AudioFile", code, std::move(description)};
    }
}

void setError(DayAudioError* error, const AudioFileError& fileError) {
    if (error) {
        *error = DayAudioError{fileError.domain, fileError.code, fileError.description};
    }
}

// Any file through the general reader, from a frame on.
class AudioFileReader final : public PlaybackSource {
public:
    explicit AudioFileReader(std::unique_ptr<AudioFile> file) : file_(std::move(file)) {}
    double sampleRate() const override { return file_->sampleRate(); }
    int channels() const override { return file_->channels(); }
    int64_t read(float* out, int64_t maxFrames) override { return file_->read(out, maxFrames); }

private:
    std::unique_ptr<AudioFile> file_;
};

// A day MP3 decoded from a frame boundary on: the frames before the wanted sample prime the
// decoder and are dropped; nothing past the frames measured at opening is played.
class MP3Reader final : public PlaybackSource {
public:
    MP3Reader(double rate, int channels, int64_t byteOffset, int64_t endOfFrames, int64_t skip,
              int64_t frames)
        : rate_(rate), channels_(channels), pos_(byteOffset), end_(endOfFrames), skip_(skip),
          remaining_(frames) {}

    bool open(const std::string& path) { return file_.open(path) && decoder_.isValid(); }

    double sampleRate() const override { return rate_; }
    int channels() const override { return channels_; }

    // Drains pending_ first and then decodes more. It stops at maxFrames, when remaining_ reaches
    // zero, or when decoding ends. It returns the frames written, which is fewer than asked only
    // at the end.
    int64_t read(float* out, int64_t maxFrames) override {
        int64_t done = 0;
        while (done < maxFrames && remaining_ > 0) {
            if (pendingAt_ < pending_.size() / size_t(channels_)) {
                const int64_t n =
                    std::min({int64_t(pending_.size() / size_t(channels_) - pendingAt_),
                              maxFrames - done, remaining_});
                std::copy_n(pending_.begin() + int64_t(pendingAt_) * channels_, n * channels_,
                            out + done * channels_);
                pendingAt_ += size_t(n);
                done += n;
                remaining_ -= n;
                continue;
            }
            if (!decodeNext()) {
                break;
            }
        }
        return done;
    }

private:
    // The next frame's samples into pending_ (the priming ones dropped); false at the end.
    bool decodeNext() {
        // A decoded frame wholly consumed by the skip loops again. When no frame is ready, more
        // bytes are fed, unless decoding failed or pos_ has reached end_.
        for (;;) {
            std::span<const float> samples;
            const auto status = decoder_.decodeFrame(samples);
            if (status == MP3StreamDecoder::Status::frame) {
                takeFrame(samples, std::max(decoder_.channels(), 1));
                if (pendingAt_ < pending_.size() / size_t(channels_)) {
                    return true;
                }
                continue;
            }
            if (status == MP3StreamDecoder::Status::failed || pos_ >= end_) {
                return false;
            }
            auto bytes = file_.bytesAt(pos_, 1);
            if (bytes.empty()) {
                return false;
            }
            // The bytes returned at pos_ are cut to at most 64 KiB and to no byte past end_, so
            // data beyond the measured frames is never decoded.
            const size_t n =
                size_t(std::min<int64_t>({int64_t(bytes.size()), end_ - pos_, 64 * 1024}));
            if (!decoder_.feed(bytes.first(n))) {
                return false;
            }
            pos_ += int64_t(n);
        }
    }

    // Extra output channels repeat the last decoded channel, so mono fills both sides of stereo,
    // and surplus decoded channels are dropped. Example: with skip_ 2000 and 1152-frame frames,
    // the first frame is dropped whole, and the second starts at 848.
    void takeFrame(std::span<const float> samples, int decodedChannels) {
        const int64_t frames = int64_t(samples.size()) / decodedChannels;
        pending_.resize(size_t(frames * channels_));
        for (int64_t f = 0; f < frames; ++f) {
            for (int c = 0; c < channels_; ++c) {
                pending_[size_t(f * channels_ + c)] =
                    samples[size_t(f * decodedChannels + std::min(c, decodedChannels - 1))];
            }
        }
        const int64_t dropped = std::min(skip_, frames);
        skip_ -= dropped;
        pendingAt_ = size_t(dropped);
    }

    double rate_;
    int channels_;
    FileWindow file_{size_t(1) << 20};
    MP3StreamDecoder decoder_;
    int64_t pos_;
    int64_t end_;
    int64_t skip_;
    int64_t remaining_;
    std::vector<float> pending_;
    size_t pendingAt_ = 0;
};

class MP3DayAudio final : public DayAudio {
public:
    MP3DayAudio(QString path, const MP3StreamLength& length)
        : DayAudio(std::move(path), length.samples, length.sampleRate, length.channels),
          endOfFrames_(length.endOfFrames) {}

    std::unique_ptr<PlaybackSource> readerAt(int64_t frame) const override {
        // Clamped to 0..lengthFrames. The offset from the seek point's first sample becomes the
        // skip, and remaining covers the frames up to the measured length. Returns null when there
        // is no seek point or the reader cannot open.
        frame = std::clamp<int64_t>(frame, 0, lengthFrames());
        const auto seek = mp3SeekPoint(path(), frame, kPrimingFrames);
        if (!seek) {
            return nullptr;
        }
        auto reader =
            std::make_unique<MP3Reader>(sampleRate(), channels(), seek->byteOffset, endOfFrames_,
                                        frame - seek->firstSample, lengthFrames() - frame);
        if (!reader->open(path().toStdString())) {
            return nullptr;
        }
        return reader;
    }

private:
    int64_t endOfFrames_;
};

} // namespace

std::string DayAudioError::fullDescription() const {
    // Example: description "bad header", domain "AudioFile" and code 3 give "bad header (AudioFile
    // error 3)".
    return description + " (" + domain + " error " + std::to_string(code) + ")";
}

DayAudio::DayAudio(QString path, int64_t lengthFrames, double sampleRate, int channels)
    : path_(std::move(path)), lengthFrames_(lengthFrames), sampleRate_(sampleRate),
      channels_(channels) {}

// For a non-MP3, the length, rate and channels are read, and the opened file is then let go; each
// reader opens its own. For an MP3, a missing or unreadable file fails first. A measurement with
// zero frames or no positive rate counts as undecodable.
std::shared_ptr<DayAudio> DayAudio::open(const QString& path, DayAudioError* error) {
    const std::string native = path.toStdString();
    if (!hasMP3Extension(native)) {
        AudioFileError fileError;
        auto file = AudioFile::open(native, &fileError);
        if (!file) {
            setError(error, fileError);
            return nullptr;
        }
        return std::make_shared<DayAudio>(path, file->lengthFrames(), file->sampleRate(),
                                          file->channels());
    }
    // Missing, empty and unreadable files are told apart before the frames are looked at.
    if (AudioFileError fileError; !checkAudioFileReadable(native, &fileError)) {
        setError(error, fileError);
        return nullptr;
    }
    std::string why;
    const auto length = measureMP3Frames(path, &why);
    if (!length) {
        setError(error, AudioFileError::unreadable, audioFileUnreadableText(native, why));
        return nullptr;
    }
    if (length->frames == 0 || length->sampleRate <= 0) {
        setError(error, AudioFileError::undecodable, audioFileUndecodableText(native));
        return nullptr;
    }
    return std::make_shared<MP3DayAudio>(path, *length);
}

// Each call opens its own AudioFile, so readers keep separate positions. The clamp lets frame
// equal lengthFrames, the end.
std::unique_ptr<PlaybackSource> DayAudio::readerAt(int64_t frame) const {
    auto file = AudioFile::open(path_.toStdString());
    if (!file || !file->seek(std::clamp<int64_t>(frame, 0, lengthFrames_))) {
        return nullptr;
    }
    return std::make_unique<AudioFileReader>(std::move(file));
}

// Returns null when a non-MP3 does not open or its rate is not positive, so the division below
// never divides by zero. Example: 2,646,000 frames at 44,100 Hz give 60 s.
std::optional<double> estimateDayAudioDurationSec(const QString& path) {
    if (hasMP3Extension(path.toStdString())) {
        return estimateMP3DurationSec(path.toStdString());
    }
    auto file = AudioFile::open(path.toStdString());
    if (!file || file->sampleRate() <= 0) {
        return std::nullopt;
    }
    return double(file->lengthFrames()) / file->sampleRate();
}
