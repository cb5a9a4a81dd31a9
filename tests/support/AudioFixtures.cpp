/*
 * Helpers that make, encode, read back and inspect audio for tests. The sample generators give
 * mono float buffers, which encodeToFile turns into MP3 through LAMEEncoder and encodeM4aFile into
 * AAC through FFmpeg. The byte helpers read and write whole files. listFrames and frameChainBreak
 * walk MP3 frame headers, while decodeFile and decodeReportingComplaints decode back, the latter
 * also catching whatever the decoder writes to stderr.
 */
#include "support/AudioFixtures.h"

#include "archive/MP3Frames.h"
#include "capture/LAMEEncoder.h"
#include "platform/AudioFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace fixtures {

// The frame count is rounded, so 0.5 s at 44100 Hz gives 22050 samples. Each sample's phase is
// computed from its index, so long tones build up no drift.
std::vector<float> makeTone(int sampleRate, double seconds, double frequencyHz, float amplitude) {
    const auto frames = size_t(std::llround(seconds * sampleRate));
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i) {
        out[i] = amplitude * float(std::sin(2.0 * M_PI * frequencyHz * double(i) / sampleRate));
    }
    return out;
}

// Deterministic for a given seed. Every half second (sampleRate/2 samples) it picks a new
// frequency of 120..2119 Hz and a level of 0.05..0.54. Every ninth half second (index 8, 17, ...)
// is near-silent noise at 0.001 scale. Phase accumulates across changes, so the waveform has no
// jumps. Elsewhere a sample is 0.8 of the tone plus 0.1 of Gaussian noise, times the level.
std::vector<float> makeVariedAudio(int sampleRate, double seconds, uint32_t seed) {
    const auto frames = size_t(std::llround(seconds * sampleRate));
    std::vector<float> out(frames);
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const size_t half = size_t(sampleRate / 2);
    double phase = 0;
    double frequency = 220;
    float level = 0.3f;
    for (size_t i = 0; i < frames; ++i) {
        if (i % half == 0) {
            frequency = 120.0 + double(rng() % 2000);
            level = 0.05f + float(rng() % 50) / 100.0f;
        }
        const bool quiet = (i / half) % 9 == 8;
        phase += 2.0 * M_PI * frequency / sampleRate;
        const float tone = float(std::sin(phase));
        out[i] = quiet ? 0.001f * noise(rng) : level * (0.8f * tone + 0.2f * noise(rng) * 0.5f);
    }
    return out;
}

bool encodeToFile(const std::string& path, std::span<const float> samples, int sampleRate,
                  int bitrateKbps, int blockFrames) {
    auto encoder = LAMEEncoder::create(sampleRate, 1, bitrateKbps);
    if (!encoder || !encoder->open(path)) {
        return false;
    }
    bool ok = true;
    // Feeds the encoder in blocks of blockFrames, the last one shorter: 1000 samples in blocks of
    // 384 go in as 384, 384 and 232. A failed block does not stop the loop and close still runs;
    // the result is false if any step failed.
    for (size_t at = 0; at < samples.size(); at += size_t(blockFrames)) {
        const size_t n = std::min(samples.size() - at, size_t(blockFrames));
        ok = encoder->encodeMono(samples.data() + at, int(n)) && ok;
    }
    return encoder->close() && ok;
}

bool encodeToneFile(const std::string& path, int sampleRate, int bitrateKbps, double seconds,
                    double frequencyHz) {
    return encodeToFile(path, makeTone(sampleRate, seconds, frequencyHz), sampleRate, bitrateKbps);
}

bool encodeM4aFile(const std::string& path, std::span<const float> samples, int sampleRate) {
    // No format name is passed, so the output container is chosen from the path's extension.
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVFormatContext* format = nullptr;
    if (!codec || avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str()) < 0) {
        return false;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = context && stream && frame && packet;
    if (ok) {
        // Planar float, mono, 64 kb/s, with a time base of one tick per sample, so frame
        // timestamps equal sample offsets.
        context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        context->sample_rate = sampleRate;
        av_channel_layout_default(&context->ch_layout, 1);
        context->bit_rate = 64000;
        context->time_base = AVRational{1, sampleRate};
        // Containers that want the codec setup in their header need the encoder to put it in
        // extradata rather than in the stream.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) {
            context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        ok = avcodec_open2(context, codec, nullptr) >= 0 &&
             avcodec_parameters_from_context(stream->codecpar, context) >= 0;
        stream->time_base = context->time_base;
        ok = ok && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
             avformat_write_header(format, nullptr) >= 0;
    }
    // Writes every packet the encoder has ready. Each packet's timestamps are rescaled from the
    // encoder's time base to the stream's, which the muxer may have changed when the header was
    // written.
    auto drain = [&] {
        while (avcodec_receive_packet(context, packet) == 0) {
            av_packet_rescale_ts(packet, context->time_base, stream->time_base);
            packet->stream_index = stream->index;
            ok = av_interleaved_write_frame(format, packet) >= 0 && ok;
        }
    };
    // The encoder fixes its frame size when opened, so samples go in chunks of that many, the last
    // one shorter.
    const size_t frameSize = ok ? size_t(context->frame_size) : 0;
    for (size_t at = 0; ok && at < samples.size(); at += frameSize) {
        const size_t n = std::min(frameSize, samples.size() - at);
        av_frame_unref(frame);
        frame->nb_samples = int(n);
        frame->format = context->sample_fmt;
        frame->sample_rate = sampleRate;
        av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
        ok = av_frame_get_buffer(frame, 0) >= 0;
        if (!ok) {
            break;
        }
        // Mono planar audio has a single plane, so the chunk is copied straight into data[0].
        std::copy_n(samples.data() + at, n, reinterpret_cast<float*>(frame->data[0]));
        frame->pts = int64_t(at);
        ok = avcodec_send_frame(context, frame) >= 0;
        drain();
    }
    if (ok) {
        // A null frame flushes the encoder, so its delayed packets are written before the trailer.
        avcodec_send_frame(context, nullptr);
        drain();
        ok = av_write_trailer(format) >= 0 && ok;
    }
    // Cleanup runs after success and failure alike; the output file is closed only if it was
    // opened.
    if (format && format->pb) {
        avio_closep(&format->pb);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    avformat_free_context(format);
    return ok;
}

// A file that cannot be opened reads as an empty vector.
std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writeFileBytes(const std::string& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // True only if opening and writing both succeeded.
    return bool(out);
}

// Walks frames from the offset mp3DataStartOffset gives. A byte that does not parse as a frame is
// skipped, so the walk resyncs on the next header.
std::vector<FrameRef> listFrames(std::span<const uint8_t> data) {
    std::vector<FrameRef> frames;
    size_t pos = mp3DataStartOffset(data);
    while (pos < data.size()) {
        auto info = parseMP3FrameAt(data, pos);
        if (!info) {
            ++pos;
            continue;
        }
        frames.push_back(
            {pos, info->frameSize, info->durationSec, info->samplesPerFrame, info->sampleRate});
        pos += size_t(info->frameSize);
    }
    return frames;
}

// Stricter than listFrames. The first position with no frame, or with a frame running past the
// end, stops the walk with a message giving that byte offset and the count of whole frames before
// it. An empty string means the frames chain unbroken to the last byte.
std::string frameChainBreak(std::span<const uint8_t> data) {
    size_t pos = mp3DataStartOffset(data);
    int64_t frames = 0;
    while (pos < data.size()) {
        const auto info = parseMP3FrameAt(data, pos);
        if (!info || pos + size_t(info->frameSize) > data.size()) {
            return "no whole frame at byte " + std::to_string(pos) + " after " +
                   std::to_string(frames) + " frames (" + std::to_string(data.size()) + " bytes)";
        }
        pos += size_t(info->frameSize);
        ++frames;
    }
    return {};
}

// Returns interleaved samples. On an open failure it returns empty and leaves the optional outputs
// untouched. Otherwise the buffer is trimmed to the frames actually read, or to nothing if read
// reports an error.
std::vector<float> decodeFile(const std::string& path, double* sampleRate, int* channels) {
    auto file = AudioFile::open(path);
    if (!file) {
        return {};
    }
    if (sampleRate) {
        *sampleRate = file->sampleRate();
    }
    if (channels) {
        *channels = file->channels();
    }
    std::vector<float> out(size_t(file->lengthFrames()) * size_t(file->channels()));
    const int64_t got = file->read(out.data(), file->lengthFrames());
    out.resize(size_t(std::max<int64_t>(got, 0)) * size_t(file->channels()));
    return out;
}

DecodeReport decodeReportingComplaints(std::span<const uint8_t> mp3) {
    DecodeReport report;
    // The temporary file is unlinked at once, so it disappears when its descriptor is closed.
    char name[] = "/tmp/wavestow-decoder-XXXXXX";
    const int sink = mkstemp(name);
    if (sink < 0) {
        return report;
    }
    unlink(name);
    // Pending stderr output is flushed before fd 2 is redirected, so nothing written earlier lands
    // in the sink.
    std::fflush(stderr);
    const int savedStderr = dup(2);
    dup2(sink, 2);
    {
        MP3StreamDecoder decoder(false);
        decoder.feed(mp3);
        off_t printed = 0;
        std::span<const float> samples;
        while (decoder.decodeFrame(samples) == MP3StreamDecoder::Status::frame) {
            struct stat st {};
            fstat(sink, &st);
            // Growth of the sink after a frame marks that frame, counted from 0, as one the
            // decoder complained about. A warning printed while the third frame decodes records 2.
            if (st.st_size > printed) {
                report.complaintFrames.push_back(report.frames);
                printed = st.st_size;
            }
            // The samples are interleaved, so dividing by the channel count gives frames per
            // channel; the max guards against a zero count.
            report.samples += int64_t(samples.size()) / std::max(decoder.channels(), 1);
            ++report.frames;
        }
    }
    // Pushes the decoder's output into the sink before fd 2 goes back to the saved descriptor.
    std::fflush(stderr);
    dup2(savedStderr, 2);
    close(savedStderr);
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        // pread reads from an explicit offset, so the sink is read from its start whatever the
        // file position is.
        const ssize_t n = pread(sink, buffer, sizeof buffer, at);
        if (n <= 0) {
            break;
        }
        text.append(buffer, size_t(n));
        at += n;
    }
    close(sink);
    report.complaints = text;
    return report;
}

// Root mean square level, with 0 for empty input. For {1, -1} it is 1, and a sine of amplitude A
// comes out near A divided by the square root of 2.
double rms(std::span<const float> samples) {
    if (samples.empty()) {
        return 0;
    }
    double sum = 0;
    for (float s : samples) {
        sum += double(s) * s;
    }
    return std::sqrt(sum / double(samples.size()));
}

} // namespace fixtures
