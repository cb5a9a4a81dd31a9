#include "support/MonitorCapture.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>
#include <cmath>
#include <numbers>

MonitorCapture::MonitorCapture() = default;

MonitorCapture::~MonitorCapture() {
    if (source_) {
        source_->stop();
    }
}

bool MonitorCapture::start() {
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        return false;
    }
    format_.setSampleRate(
        device.preferredFormat().sampleRate() > 0 ? device.preferredFormat().sampleRate() : 48000);
    format_.setChannelCount(1);
    format_.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format_)) {
        format_.setSampleFormat(QAudioFormat::Int16);
    }
    source_ = std::make_unique<QAudioSource>(device, format_);
    source_->setBufferSize(format_.bytesForDuration(50000));
    device_ = source_->start();
    return device_ != nullptr && source_->error() == QAudio::NoError;
}

void MonitorCapture::drain() {
    if (!device_) {
        return;
    }
    const QByteArray bytes = device_->readAll();
    if (format_.sampleFormat() == QAudioFormat::Float) {
        const auto* f = reinterpret_cast<const float*>(bytes.constData());
        samples_.insert(samples_.end(), f, f + bytes.size() / qsizetype(sizeof(float)));
    } else {
        const auto* s = reinterpret_cast<const int16_t*>(bytes.constData());
        for (qsizetype i = 0; i < bytes.size() / 2; ++i) {
            samples_.push_back(float(s[i]) / 32768.0f);
        }
    }
}

const std::vector<float>& MonitorCapture::samples() {
    drain();
    return samples_;
}

double toneAmplitude(const float* samples, size_t count, double sampleRate, double frequencyHz) {
    if (count == 0) {
        return 0;
    }
    const double w = 2 * std::numbers::pi * frequencyHz / sampleRate;
    double re = 0;
    double im = 0;
    for (size_t n = 0; n < count; ++n) {
        re += samples[n] * std::cos(w * double(n));
        im -= samples[n] * std::sin(w * double(n));
    }
    return 2.0 * std::hypot(re, im) / double(count);
}
