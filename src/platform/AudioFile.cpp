/*
 * Opens audio for reading by frame, always as interleaved 32-bit float. AudioFile::open first
 * checks the path with stat. It then picks an mpg123 source for a ".mp3" extension and a
 * libavformat/libavcodec source for any other name; fromSamples wraps samples already in memory.
 * Each Source keeps length, rate, channels and position, which AudioFile reads directly. AudioFile
 * clamps seeks to [0, length] and shortens reads to the frames left, so no source reads past the
 * length measured at opening. MP3StreamDecoder decodes MP3 bytes pushed in pieces, with the same
 * decoder settings as the file source.
 */
#include "platform/AudioFile.h"

#include "platform/FileWindow.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mpg123.h>
#include <mutex>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

// The base of the three decoders. position is the next frame readFrames will return, and each
// source updates it itself on seek and read.
class AudioFile::Source {
public:
    virtual ~Source() = default;
    virtual bool seekTo(int64_t frame, AudioFileError* error) = 0;
    // Up to maxFrames frames; fewer (or 0) when the audio ends first; -1 on failure.
    virtual int64_t readFrames(float* out, int64_t maxFrames, AudioFileError* error) = 0;

    int64_t length = 0;
    double rate = 0;
    int channels = 0;
    int64_t position = 0;
};

namespace {

// error may be null; the failure is then shown only by the caller's return value.
void setError(AudioFileError* error, int code, std::string description) {
    if (error) {
        error->domain = "AudioFile";
        error->code = code;
        error->description = std::move(description);
    }
}

// mpg123_init runs once per process, even when decoders are made on several threads at the same
// time.
void initMpg123() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// Every decoder of this application: no gapless trimming (the length is every frame's
// samples), float output at the stream's own rate and channel count.
void configureDecoder(mpg123_handle* mh, bool quiet) {
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    if (quiet) {
        mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    }
    // A seek decodes this many frames ahead of its target so the bit reservoir is filled.
    mpg123_param(mh, MPG123_PREFRAMES, 8, 0);
    // Clearing first leaves 32-bit float as the only encoding the decoder may pick, at any rate
    // the library lists.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) {
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
}

class Mp3Source final : public AudioFile::Source {
public:
    // The library sees the file from fromByte on.
    explicit Mp3Source(int64_t fromByte) : start_(std::max<int64_t>(fromByte, 0)) {}
    ~Mp3Source() override {
        if (mh_) {
            mpg123_close(mh_);
            mpg123_delete(mh_);
        }
    }

    // Opens the file through FileWindow, clamps start_ to the file size, then opens mpg123 on the
    // read and seek callbacks. mpg123_scan reads the whole stream so that mpg123_length gives an
    // exact frame count. A window read error at any step is reported as unreadable rather than
    // undecodable.
    bool open(const std::string& path, AudioFileError* error) {
        path_ = path;
        if (!window_.open(path)) {
            setError(error, AudioFileError::unreadable,
                     audioFileUnreadableText(path, window_.errorText()));
            return false;
        }
        // A start past the end becomes the end, so the decoder sees no bytes at all.
        start_ = std::min(start_, window_.size());
        readPos_ = start_;
        initMpg123();
        int err = MPG123_OK;
        mh_ = mpg123_new(nullptr, &err);
        if (!mh_) {
            setError(error, AudioFileError::undecodable, audioFileUndecodableText(path));
            return false;
        }
        configureDecoder(mh_, true);
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        // The callbacks get this as their handle, so the object must stay at one address while mh_
        // is open; it lives behind a unique_ptr.
        if (mpg123_replace_reader_handle(mh_, &Mp3Source::readCallback, &Mp3Source::seekCallback,
                                         nullptr) != MPG123_OK ||
            mpg123_open_handle(mh_, this) != MPG123_OK ||
            mpg123_getformat(mh_, &rate, &channels, &encoding) != MPG123_OK ||
            mpg123_scan(mh_) != MPG123_OK) {
            return failOpen(error);
        }
        const off_t frames = mpg123_length(mh_);
        // window_.failed() is checked as well, because a read error inside the callbacks can look
        // to mpg123 like a short stream.
        if (frames <= 0 || rate <= 0 || channels <= 0 || window_.failed()) {
            return failOpen(error);
        }
        length = frames;
        this->rate = double(rate);
        this->channels = channels;
        return true;
    }

    // mpg123_seek counts in sample frames and returns the frame reached, which becomes position.
    bool seekTo(int64_t frame, AudioFileError* error) override {
        const off_t result = mpg123_seek(mh_, off_t(frame), SEEK_SET);
        if (result < 0) {
            setError(error, AudioFileError::decodeFailed,
                     "Seeking in " + path_ + " failed: " + mpg123_strerror(mh_));
            return false;
        }
        position = result;
        return true;
    }

    int64_t readFrames(float* out, int64_t maxFrames, AudioFileError* error) override {
        // mpg123 reads bytes, so frames become bytes: 2 channels and 1024 frames want 2 * 4 * 1024
        // = 8192 bytes.
        const size_t frameBytes = size_t(channels) * sizeof(float);
        size_t wanted = size_t(maxFrames) * frameBytes;
        auto* dest = reinterpret_cast<unsigned char*>(out);
        size_t got = 0;
        while (got < wanted) {
            size_t done = 0;
            const int result = mpg123_read(mh_, dest + got, wanted - got, &done);
            got += done;
            if (result == MPG123_DONE) {
                break;
            }
            // MPG123_NEW_FORMAT can come once the stream starts; the output is already fixed to
            // float, so reading just goes on.
            if (result == MPG123_NEW_FORMAT || result == MPG123_OK) {
                continue;
            }
            if (window_.failed()) {
                setError(error, AudioFileError::unreadable,
                         audioFileUnreadableText(path_, window_.errorText()));
            } else {
                setError(error, AudioFileError::decodeFailed,
                         "Decoding " + path_ + " failed: " + mpg123_strerror(mh_));
            }
            return -1;
        }
        // Bytes are turned back into whole frames; the loop ends early only on MPG123_DONE.
        const int64_t frames = int64_t(got / frameBytes);
        position += frames;
        return frames;
    }

private:
    bool failOpen(AudioFileError* error) {
        if (window_.failed()) {
            setError(error, AudioFileError::unreadable,
                     audioFileUnreadableText(path_, window_.errorText()));
        } else {
            setError(error, AudioFileError::undecodable, audioFileUndecodableText(path_));
        }
        return false;
    }

    // The library reads through our window: one positioned read per megabyte instead of
    // one system call per frame, which makes the length scan of a whole day fast.
    static mpg123_ssize_t readCallback(void* handle, void* out, size_t count) {
        auto* self = static_cast<Mp3Source*>(handle);
        size_t done = 0;
        // Copies pieces from the window until count bytes are done or the file ends.
        while (done < count && self->readPos_ < self->window_.size()) {
            auto bytes = self->window_.bytesAt(self->readPos_, 1);
            if (bytes.empty()) {
                // An empty piece either passes a window failure to mpg123 as -1 or ends the read
                // short with what was copied.
                return self->window_.failed() ? -1 : mpg123_ssize_t(done);
            }
            const size_t n = std::min(count - done, bytes.size());
            std::memcpy(static_cast<char*>(out) + done, bytes.data(), n);
            done += n;
            self->readPos_ += int64_t(n);
        }
        return mpg123_ssize_t(done);
    }

    // Offsets the library gives and gets count from start_.
    static off_t seekCallback(void* handle, off_t offset, int whence) {
        auto* self = static_cast<Mp3Source*>(handle);
        // SEEK_SET counts from start_, SEEK_CUR from readPos_, and any other whence from the file
        // end. For example, start_ 1000 with SEEK_SET 200 puts readPos_ at 1200 and returns 200.
        int64_t base = whence == SEEK_SET   ? self->start_
                       : whence == SEEK_CUR ? self->readPos_
                                            : self->window_.size();
        const int64_t target = base + int64_t(offset);
        // A target before start_ is refused, so the library never sees the bytes skipped at
        // construction.
        if (target < self->start_) {
            return -1;
        }
        self->readPos_ = target;
        return off_t(target - self->start_);
    }

    std::string path_;
    FileWindow window_;
    int64_t start_ = 0;
    int64_t readPos_ = 0;
    mpg123_handle* mh_ = nullptr;
};

// av_strerror fills a zeroed buffer of the size the library defines, and the text is then copied
// out.
std::string avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The legacy ".m4a" days (and any other container the libraries know).
class AvSource final : public AudioFile::Source {
public:
    ~AvSource() override {
        swr_free(&swr_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
    }

    // Opens in order: regular-file check, container and stream info, the best audio stream with
    // its decoder, then the codec context. length comes from the stream duration in the stream's
    // time base, or else from the container duration in AV_TIME_BASE units, both rescaled to
    // sample frames. A file with neither fails as undecodable.
    bool open(const std::string& path, AudioFileError* error) {
        path_ = path;
        std::string notRegular;
        if (!isRegularFileAt(path, &notRegular)) {
            // The library's own open would wait forever on a named pipe.
            setError(error, AudioFileError::unreadable, audioFileUnreadableText(path, notRegular));
            return false;
        }
        if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format_, nullptr) < 0) {
            setError(error, AudioFileError::undecodable, audioFileUndecodableText(path));
            return false;
        }
        const AVCodec* decoder = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream_ < 0 || !decoder) {
            setError(error, AudioFileError::undecodable, audioFileUndecodableText(path));
            return false;
        }
        AVStream* stream = format_->streams[stream_];
        codec_ = avcodec_alloc_context3(decoder);
        if (!codec_ || avcodec_parameters_to_context(codec_, stream->codecpar) < 0 ||
            avcodec_open2(codec_, decoder, nullptr) < 0 || codec_->sample_rate <= 0 ||
            codec_->ch_layout.nb_channels <= 0) {
            setError(error, AudioFileError::undecodable, audioFileUndecodableText(path));
            return false;
        }
        rate = codec_->sample_rate;
        channels = codec_->ch_layout.nb_channels;
        const AVRational perFrame{1, codec_->sample_rate};
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
            // A duration of 90000 in a 1/90000 time base at 44100 Hz rescales to 44100 frames.
            length = av_rescale_q(stream->duration, stream->time_base, perFrame);
        } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
            length = av_rescale_q(format_->duration, AV_TIME_BASE_Q, perFrame);
        }
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (length <= 0 || !packet_ || !frame_) {
            setError(error, AudioFileError::undecodable, audioFileUndecodableText(path));
            return false;
        }
        return true;
    }

    bool seekTo(int64_t frame, AudioFileError* error) override {
        AVStream* stream = format_->streams[stream_];
        // Start decoding a little earlier: the first frame after a seek lacks the overlap
        // of the one before it and is discarded with the rest of the pre-roll.
        const int64_t preroll = 4 * std::max(codec_->frame_size, 1024);
        const int64_t ts = av_rescale_q(std::max<int64_t>(frame - preroll, 0),
                                        AVRational{1, codec_->sample_rate}, stream->time_base);
        // AVSEEK_FLAG_BACKWARD lands at or before ts, so decoding starts no later than the
        // pre-roll point.
        if (av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD) < 0) {
            setError(error, AudioFileError::decodeFailed, "Seeking in " + path_ + " failed.");
            return false;
        }
        // Flushing drops frames decoded before the seek; skipTo_ then tells takeFrame to drop the
        // samples before frame.
        avcodec_flush_buffers(codec_);
        pending_.clear();
        pendingPos_ = 0;
        atEnd_ = false;
        skipTo_ = frame;
        position = frame;
        return true;
    }

    int64_t readFrames(float* out, int64_t maxFrames, AudioFileError* error) override {
        int64_t got = 0;
        while (got < maxFrames) {
            // pending_ holds the interleaved floats of one decoded frame. pendingPos_ counts
            // samples rather than frames, hence the division by channels.
            const size_t available = (pending_.size() - pendingPos_) / size_t(channels);
            if (available > 0) {
                const size_t n = size_t(std::min<int64_t>(int64_t(available), maxFrames - got));
                std::memcpy(out + got * channels, pending_.data() + pendingPos_,
                            n * size_t(channels) * sizeof(float));
                pendingPos_ += n * size_t(channels);
                got += int64_t(n);
                continue;
            }
            if (atEnd_) {
                break;
            }
            // decodeMore fills pending_, sets atEnd_, or fails. pending_ can come back with
            // nothing past pendingPos_, after a skip, and the loop then simply decodes again.
            if (!decodeMore(error)) {
                return -1;
            }
        }
        position += got;
        return got;
    }

private:
    // Decodes the next frame into pending_, dropping what lies before a seek target.
    bool decodeMore(AudioFileError* error) {
        // Runs the send/receive loop: take a frame if the decoder has one, and on EAGAIN read the
        // next packet and send it. At end of file a null packet drains the decoder, after which
        // receive returns AVERROR_EOF.
        pending_.clear();
        pendingPos_ = 0;
        for (;;) {
            int result = avcodec_receive_frame(codec_, frame_);
            if (result == 0) {
                return takeFrame(error);
            }
            if (result == AVERROR_EOF) {
                atEnd_ = true;
                return true;
            }
            if (result != AVERROR(EAGAIN)) {
                return fail(error, result);
            }
            result = av_read_frame(format_, packet_);
            if (result == AVERROR_EOF) {
                avcodec_send_packet(codec_, nullptr);
                continue;
            }
            if (result < 0) {
                return fail(error, result);
            }
            // Packets of other streams are freed without being decoded; result then keeps
            // av_read_frame's non-negative value.
            if (packet_->stream_index == stream_) {
                result = avcodec_send_packet(codec_, packet_);
            }
            av_packet_unref(packet_);
            // Invalid data in one packet and a full decoder input are passed over; any other send
            // error ends decoding.
            if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_INVALIDDATA) {
                return fail(error, result);
            }
        }
    }

    bool takeFrame(AudioFileError* error) {
        // The resampler is made on the first frame, from the codec's own layout, rate and sample
        // format to interleaved float, so only the sample format changes.
        if (!swr_) {
            if (swr_alloc_set_opts2(&swr_, &codec_->ch_layout, AV_SAMPLE_FMT_FLT,
                                    codec_->sample_rate, &codec_->ch_layout, codec_->sample_fmt,
                                    codec_->sample_rate, 0, nullptr) < 0 ||
                swr_init(swr_) < 0) {
                return fail(error, AVERROR(EINVAL));
            }
        }
        pending_.resize(size_t(frame_->nb_samples) * size_t(channels));
        auto* dest = reinterpret_cast<uint8_t*>(pending_.data());
        const int converted =
            swr_convert(swr_, &dest, frame_->nb_samples,
                        const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
        if (converted < 0) {
            return fail(error, converted);
        }
        // swr_convert may return fewer samples than it had room for, so pending_ is trimmed to
        // what it produced.
        pending_.resize(size_t(converted) * size_t(channels));
        if (skipTo_ >= 0) {
            // After a seek the decoder restarts at a packet before the target.
            const AVStream* stream = format_->streams[stream_];
            const int64_t pts = frame_->best_effort_timestamp;
            // Without a timestamp the frame is taken to start at the target, so nothing is
            // dropped.
            int64_t first =
                pts == AV_NOPTS_VALUE
                    ? skipTo_
                    : av_rescale_q(pts, stream->time_base, AVRational{1, codec_->sample_rate});
            // With skipTo_ 5000 and a frame that starts at 4096 with 1024 samples, drop is 904, so
            // reading starts at frame 5000. skipTo_ then clears because 4096 + 1024 > 5000. A
            // frame that ends before the target is dropped whole, and skipTo_ stays set.
            const int64_t drop = std::clamp<int64_t>(skipTo_ - first, 0, converted);
            pendingPos_ = size_t(drop) * size_t(channels);
            if (first + converted > skipTo_) {
                skipTo_ = -1;
            }
        }
        av_frame_unref(frame_);
        return true;
    }

    bool fail(AudioFileError* error, int code) {
        setError(error, AudioFileError::decodeFailed,
                 "Decoding " + path_ + " failed: " + avErrorText(code));
        return false;
    }

    std::string path_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    std::vector<float> pending_;
    size_t pendingPos_ = 0;
    int64_t skipTo_ = -1;
    bool atEnd_ = false;
};

// Serves frames from an interleaved vector. A channel count below 1 becomes 1, and trailing
// samples that do not make a whole frame are not counted.
class MemorySource final : public AudioFile::Source {
public:
    MemorySource(double sampleRate, int channelCount, std::vector<float> samples)
        : samples_(std::move(samples)) {
        rate = sampleRate;
        channels = std::max(channelCount, 1);
        length = int64_t(samples_.size() / size_t(channels));
    }

    bool seekTo(int64_t frame, AudioFileError*) override {
        position = frame;
        return true;
    }

    int64_t readFrames(float* out, int64_t maxFrames, AudioFileError*) override {
        // Position stays in [0, length] because AudioFile::seek clamps it; the n frames are copied
        // with one memcpy.
        const int64_t n = std::min(maxFrames, length - position);
        std::memcpy(out, samples_.data() + position * channels,
                    size_t(n) * size_t(channels) * sizeof(float));
        position += n;
        return n;
    }

private:
    std::vector<float> samples_;
};

} // namespace

// The match ignores case, so "day.MP3" counts; a path with no extension gives false.
bool hasMP3Extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".mp3";
}

std::string audioFileUnreadableText(const std::string& path, const std::string& reason) {
    return "The audio file " + path + " could not be read: " + reason + ".";
}

std::string audioFileUndecodableText(const std::string& path) {
    return "The audio file " + path + " holds no audio that can be decoded.";
}

// stat follows symbolic links. ENOENT or ENOTDIR means missing, and any other failure is
// unreadable with the system's text. A directory reports EISDIR's text and other non-regular files
// a fixed reason. A zero-size file is reported as empty before any decoder is tried.
bool checkAudioFileReadable(const std::string& path, AudioFileError* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            setError(error, AudioFileError::missing, "The audio file " + path + " does not exist.");
        } else {
            setError(error, AudioFileError::unreadable,
                     audioFileUnreadableText(path, std::strerror(errno)));
        }
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        setError(error, AudioFileError::unreadable,
                 audioFileUnreadableText(path, S_ISDIR(st.st_mode) ? std::strerror(EISDIR)
                                                                   : "Not a regular file"));
        return false;
    }
    if (st.st_size == 0) {
        setError(error, AudioFileError::empty, "The audio file " + path + " is empty.");
        return false;
    }
    return true;
}

AudioFile::AudioFile(std::unique_ptr<Source> source) : source_(std::move(source)) {}
AudioFile::~AudioFile() = default;

// The extension alone chooses the decoder: a ".mp3" file that fails in mpg123 is not retried with
// the other libraries. mp3FromByte matters only for ".mp3" files.
std::unique_ptr<AudioFile> AudioFile::open(const std::string& path, AudioFileError* error,
                                           int64_t mp3FromByte) {
    if (!checkAudioFileReadable(path, error)) {
        return nullptr;
    }
    if (hasMP3Extension(path)) {
        auto source = std::make_unique<Mp3Source>(mp3FromByte);
        if (!source->open(path, error)) {
            return nullptr;
        }
        return std::unique_ptr<AudioFile>(new AudioFile(std::move(source)));
    }
    auto source = std::make_unique<AvSource>();
    if (!source->open(path, error)) {
        return nullptr;
    }
    return std::unique_ptr<AudioFile>(new AudioFile(std::move(source)));
}

std::unique_ptr<AudioFile> AudioFile::fromSamples(double sampleRate, int channels,
                                                  std::vector<float> interleaved) {
    return std::unique_ptr<AudioFile>(new AudioFile(
        std::make_unique<MemorySource>(sampleRate, channels, std::move(interleaved))));
}

int64_t AudioFile::lengthFrames() const {
    return source_->length;
}
double AudioFile::sampleRate() const {
    return source_->rate;
}
int AudioFile::channels() const {
    return source_->channels;
}
int64_t AudioFile::framePosition() const {
    return source_->position;
}

bool AudioFile::seek(int64_t frame, AudioFileError* error) {
    // seek(-5) goes to 0, and seek(length + 10) goes to length, where read then returns 0.
    return source_->seekTo(std::clamp<int64_t>(frame, 0, source_->length), error);
}

int64_t AudioFile::read(float* out, int64_t maxFrames, AudioFileError* error) {
    // Never past the length taken at opening, even when the file has grown since.
    const int64_t n = std::min(maxFrames, source_->length - source_->position);
    if (n <= 0) {
        return 0;
    }
    return source_->readFrames(out, n, error);
}

// Opens the handle in feed mode. On any setup failure handle_ stays null, and feed, decodeFrame
// and errorText then report failure.
MP3StreamDecoder::MP3StreamDecoder(bool quiet) {
    initMpg123();
    int err = MPG123_OK;
    handle_ = mpg123_new(nullptr, &err);
    if (!handle_) {
        return;
    }
    configureDecoder(handle_, quiet);
    if (mpg123_open_feed(handle_) != MPG123_OK) {
        mpg123_delete(handle_);
        handle_ = nullptr;
    }
}

MP3StreamDecoder::~MP3StreamDecoder() {
    if (handle_) {
        mpg123_close(handle_);
        mpg123_delete(handle_);
    }
}

// Queues bytes for decodeFrame; returns false when there is no handle or when mpg123 refuses them.
bool MP3StreamDecoder::feed(std::span<const uint8_t> bytes) {
    return handle_ && mpg123_feed(handle_, bytes.data(), bytes.size()) == MPG123_OK;
}

// Returns one decoded frame at a time. samples points into memory owned by mpg123 and counts
// floats across all channels. A format change updates sampleRate_ and channels_, and one that
// brings no audio loops on to the next frame.
MP3StreamDecoder::Status MP3StreamDecoder::decodeFrame(std::span<const float>& samples) {
    if (!handle_) {
        return Status::failed;
    }
    for (;;) {
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(handle_, &frameNumber, &audio, &bytes);
        if (result == MPG123_NEW_FORMAT) {
            int encoding = 0;
            mpg123_getformat(handle_, &sampleRate_, &channels_, &encoding);
            if (bytes == 0) {
                continue;
            }
        } else if (result == MPG123_NEED_MORE) {
            return Status::needMore;
        } else if (result != MPG123_OK) {
            return Status::failed;
        }
        samples = {reinterpret_cast<const float*>(audio), bytes / sizeof(float)};
        return Status::frame;
    }
}

// mpg123's text for the last error on the handle, or a fixed text when no handle was made.
std::string MP3StreamDecoder::errorText() const {
    return handle_ ? mpg123_strerror(handle_) : "no decoder";
}
