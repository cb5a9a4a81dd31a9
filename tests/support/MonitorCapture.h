#pragma once

#include <QAudioFormat>
#include <memory>
#include <vector>

class QAudioSource;
class QIODevice;

// Records the default audio input (in the test sound server, the monitor of the null sink
// that is the default output) as mono float samples, for as long as it lives.
class MonitorCapture {
public:
    MonitorCapture();
    ~MonitorCapture();
    bool start();
    int sampleRate() const { return format_.sampleRate(); }
    // Every sample captured so far (the first channel), after reading what is pending.
    const std::vector<float>& samples();

private:
    void drain();
    QAudioFormat format_;
    std::unique_ptr<QAudioSource> source_;
    QIODevice* device_ = nullptr;
    std::vector<float> samples_;
};

// Amplitude of the frequency's component in samples (a sine of amplitude a gives about a).
double toneAmplitude(const float* samples, size_t count, double sampleRate, double frequencyHz);
