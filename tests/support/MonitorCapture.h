#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Records an input of the sound server (by default its default input: in the test sound
// server, the monitor of the null sink that is the default output) as mono float samples,
// on a connection of its own, for as long as it lives.
class MonitorCapture {
public:
    MonitorCapture();
    ~MonitorCapture();
    // sourceName empty: the default input.
    bool start(const std::string& sourceName = {});
    int sampleRate() const { return rate_; }
    // Every sample captured so far, after taking what arrived since the last call.
    const std::vector<float>& samples();

private:
    struct Session;
    int rate_ = 48000;
    std::unique_ptr<Session> session_;
    std::vector<float> samples_;
};

// Amplitude of the frequency's component in samples (a sine of amplitude a gives about a).
double toneAmplitude(const float* samples, size_t count, double sampleRate, double frequencyHz);
