#include "capture/LAMEEncoder.h"

#include "platform/FileWindow.h"
#include "platform/Log.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <lame/lame.h>
#include <unistd.h>

namespace {
constexpr size_t kInitialOutBufBytes = 65536;
}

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
    std::unique_ptr<LAMEEncoder> encoder(new LAMEEncoder(sampleRate, channels, bitrateKbps));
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

void LAMEEncoder::ensureBuf(int frames) {
    // The library's worst case: 1.25 bytes per sample plus 7200.
    const size_t need = size_t(7200 + (5 * int64_t(frames)) / 4);
    if (outBuf_.size() < need) {
        outBuf_.assign(need + 1024, 0);
    }
}

bool LAMEEncoder::append(const uint8_t* bytes, size_t len) {
    if (writeFully(fd_, bytes, len)) {
        return true;
    }
    lastWriteError_ = std::strerror(errno);
    if (logWriteFailures_) {
        logLine(LogPrefix::encoder,
                "write failed: " + lastWriteError_ + " (" + std::to_string(len) + " bytes lost)");
    }
    return false;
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
    return n == 0 || append(outBuf_.data(), size_t(n));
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
            ok = append(outBuf_.data(), size_t(n));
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
