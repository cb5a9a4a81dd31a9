#include "capture/LAMEEncoder.h"

#include "archive/MP3Frames.h"
#include "platform/FileWindow.h"
#include "platform/Log.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <lame/lame.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t kInitialOutBufBytes = 65536;

lame_t newLameHandle(int sampleRate, int channels, int bitrateKbps) {
    lame_t gfp = lame_init();
    if (!gfp) {
        return nullptr;
    }
    lame_set_in_samplerate(gfp, sampleRate);
    lame_set_num_channels(gfp, channels);
    lame_set_brate(gfp, bitrateKbps);
    lame_set_mode(gfp, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_quality(gfp, 5);
    // No tag frame: the day file is appended to, so every stream starts with audio.
    lame_set_bWriteVbrTag(gfp, 0);
    if (lame_init_params(gfp) < 0) {
        lame_close(gfp);
        return nullptr;
    }
    return gfp;
}
// The bytes of the whole frames at the start of an encoder's output (which begins with a
// frame); all of it when a frame header is not where one must be.
size_t wholeFramesPrefix(std::span<const uint8_t> bytes) {
    size_t pos = 0;
    while (pos + 4 <= bytes.size()) {
        const auto frame = parseMP3FrameAt(bytes, pos);
        if (!frame || frame->frameSize <= 0) {
            return bytes.size();
        }
        if (pos + size_t(frame->frameSize) > bytes.size()) {
            break;
        }
        pos += size_t(frame->frameSize);
    }
    return pos;
}
} // namespace

int64_t clipToFullScale(std::span<float> samples) {
    int64_t clipped = 0;
    for (float& s : samples) {
        if (!(std::fabs(s) <= 1.0f)) {
            s = std::isfinite(s) ? std::copysign(1.0f, s) : 0.0f;
            ++clipped;
        }
    }
    return clipped;
}

LAMEEncoder::LAMEEncoder(int sampleRate, int channels, int bitrateKbps)
    : sampleRate_(sampleRate), channels_(channels), bitrateKbps_(bitrateKbps) {}

std::unique_ptr<LAMEEncoder> LAMEEncoder::create(int sampleRate, int channels, int bitrateKbps) {
    lame_t gfp = newLameHandle(sampleRate, channels, bitrateKbps);
    if (!gfp) {
        return nullptr;
    }
    std::unique_ptr<LAMEEncoder> encoder(new LAMEEncoder(sampleRate, channels, bitrateKbps));
    encoder->gfp_ = gfp;
    encoder->outBuf_.assign(kInitialOutBufBytes, 0);
    return encoder;
}

LAMEEncoder::~LAMEEncoder() {
    std::lock_guard lock(mutex_);
    if (gfp_) {
        closeLocked();
    }
}

bool LAMEEncoder::open(const std::string& path, std::string* errorText) {
    const int fd = openRegularFile(path, O_WRONLY | O_CREAT | O_APPEND, errorText);
    if (fd < 0) {
        return false;
    }
    adoptDescriptor(fd);
    return true;
}

void LAMEEncoder::adoptDescriptor(int fd) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

int LAMEEncoder::duplicateDescriptor(std::string* error) const {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) {
        *error = "the file is not open";
        return -1;
    }
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::strerror(errno);
    }
    return fd;
}

void LAMEEncoder::ensureBuf(int frames) {
    // The library's worst case: 1.25 bytes per sample plus 7200.
    const size_t need = size_t(7200 + (5 * int64_t(frames)) / 4);
    if (outBuf_.size() < need) {
        outBuf_.assign(need + 1024, 0);
    }
}

bool LAMEEncoder::append(const uint8_t* bytes, size_t len) {
    struct stat st {};
    const off_t before = ::fstat(fd_, &st) == 0 ? st.st_size : -1;
    if (writeFully(fd_, bytes, len)) {
        return true;
    }
    lastWriteError_ = std::strerror(errno);
    // A write that stopped part-way (a full disk stops at a block boundary) leaves a cut
    // frame, which the next successful write would follow: the file goes back to what it
    // was, so it only ever holds whole frames.
    if (before >= 0 && ::fstat(fd_, &st) == 0 && st.st_size > before) {
        const int64_t cut = int64_t(st.st_size - before);
        if (::ftruncate(fd_, before) == 0) {
            logLine(LogPrefix::encoder, "cut " + std::to_string(cut) +
                                            " bytes of a partial write off the file (" +
                                            lastWriteError_ + ")");
        } else {
            logLine(LogPrefix::encoder,
                    "could not cut " + std::to_string(cut) +
                        " bytes of a partial write off the file: " + std::strerror(errno));
        }
    }
    if (logWriteFailures_) {
        logLine(LogPrefix::encoder,
                "write failed: " + lastWriteError_ + " (" + std::to_string(len) + " bytes lost)");
    }
    return false;
}

void LAMEEncoder::restartStreamLocked() {
    // The frames that follow lost bytes may take their bits from them (the bit reservoir): a
    // fresh stream starts without, at the cost of the few samples the library still held.
    pending_.clear();
    streamFrames_ = 0;
    if (lame_t fresh = newLameHandle(sampleRate_, channels_, bitrateKbps_)) {
        lame_close(gfp_);
        gfp_ = fresh;
    }
}

bool LAMEEncoder::encodeMono(const float* samples, int frames) {
    std::lock_guard lock(mutex_);
    if (!gfp_ || fd_ < 0 || frames < 1) {
        return true;
    }
    // The library aborts the process on NaN or infinity, and on finite samples far beyond
    // full scale: those become silence, these are clipped to full scale.
    const float* input = samples;
    for (int i = 0; i < frames; ++i) {
        if (!(std::fabs(samples[i]) <= 1.0f)) {
            finiteScratch_.assign(samples, samples + frames);
            clipToFullScale(finiteScratch_);
            input = finiteScratch_.data();
            break;
        }
    }
    ensureBuf(frames);
    const int n = lame_encode_buffer_ieee_float(gfp_, input, input, frames, outBuf_.data(),
                                                int(outBuf_.size()));
    if (n < 0) {
        logLine(LogPrefix::encoder, "encode error " + std::to_string(n));
        return true;
    }
    streamFrames_ += frames;
    if (n == 0) {
        return true;
    }
    // The library hands out bytes as they are final, which need not end on a frame; only
    // whole frames go to the file, the rest waits for the bytes that complete it.
    pending_.insert(pending_.end(), outBuf_.begin(), outBuf_.begin() + n);
    const size_t whole = wholeFramesPrefix(pending_);
    if (whole == 0) {
        return true;
    }
    if (append(pending_.data(), whole)) {
        pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(whole));
        return true;
    }
    restartStreamLocked();
    return false;
}

bool LAMEEncoder::endStream(int64_t* extraFrames) {
    std::lock_guard lock(mutex_);
    if (extraFrames) {
        *extraFrames = 0;
    }
    if (!gfp_ || fd_ < 0 || streamFrames_ == 0) {
        return true; // nothing given since the stream began: nothing to borrow from
    }
    const int n = lame_encode_flush(gfp_, outBuf_.data(), int(outBuf_.size()));
    if (n > 0) {
        pending_.insert(pending_.end(), outBuf_.begin(), outBuf_.begin() + n);
    }
    const int64_t outRate = lame_get_out_samplerate(gfp_);
    const int64_t outSamples = int64_t(lame_get_frameNum(gfp_)) * lame_get_framesize(gfp_);
    const int64_t given = streamFrames_;
    const bool ok = pending_.empty() || append(pending_.data(), pending_.size());
    restartStreamLocked();
    if (ok && extraFrames && outRate > 0) {
        *extraFrames = std::max<int64_t>(0, outSamples * sampleRate_ / outRate - given);
    }
    return ok;
}

bool LAMEEncoder::close() {
    std::lock_guard lock(mutex_);
    return closeLocked();
}

bool LAMEEncoder::closeLocked() {
    bool ok = true;
    if (gfp_ && fd_ >= 0) {
        const int n = lame_encode_flush(gfp_, outBuf_.data(), int(outBuf_.size()));
        if (n > 0) {
            pending_.insert(pending_.end(), outBuf_.begin(), outBuf_.begin() + n);
        }
        if (!pending_.empty()) {
            ok = append(pending_.data(), pending_.size());
            pending_.clear();
        }
        if (::close(fd_) != 0) {
            logLine(LogPrefix::encoder, "close failed: " + std::string(std::strerror(errno)));
            ok = false;
        }
        fd_ = -1;
    }
    if (gfp_) {
        lame_close(gfp_);
        gfp_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    return ok;
}

void LAMEEncoder::setLogWriteFailures(bool on) {
    std::lock_guard lock(mutex_);
    logWriteFailures_ = on;
}

std::string LAMEEncoder::lastWriteError() const {
    std::lock_guard lock(mutex_);
    return lastWriteError_;
}

size_t LAMEEncoder::outputBufferSize() const {
    std::lock_guard lock(mutex_);
    return outBuf_.size();
}
