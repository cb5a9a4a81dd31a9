#pragma once

// The line input: the sound server's default input, read by a record stream on a connection
// of its own (one per start) and cut into buffers of 4096 float frames.

#include "platform/PcmBuffer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// What the recorder needs of a capture source; tests put a scripted one in its place.
class CaptureSource {
public:
    using BufferHandler = std::function<void(const PcmBuffer&)>;
    // Why a started source stopped delivering; called on the capture thread.
    using FailureHandler = std::function<void(const std::string& reason)>;

    virtual ~CaptureSource() = default;
    // The format start() will deliver (float, interleaved); none without an input device.
    virtual std::optional<AudioFormat> inputFormat() = 0;
    // Starts delivering buffers to onBuffer, in order, on the capture thread. False with a
    // description when the device cannot be opened.
    virtual bool start(BufferHandler onBuffer, std::string* error) = 0;
    // Stops the device; the frames still held are delivered first, and no call of onBuffer
    // runs after this returns.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Set before start(): called at most once per start when the source stops delivering
    // on its own (the device or the sound server went away, a device error, or no audio
    // for longer than kCaptureStallSec). The source stays started until stop().
    virtual void setFailureHandler(FailureHandler onFailure) = 0;
};

// A started input that delivers nothing for longer than this has failed.
inline constexpr double kCaptureStallSec = 2.0;

class CaptureInput final : public CaptureSource {
public:
    static constexpr int kBufferFrames = 4096;

    CaptureInput();
    ~CaptureInput() override; // stops

    std::optional<AudioFormat> inputFormat() override;
    bool start(BufferHandler onBuffer, std::string* error) override;
    void stop() override;
    bool isRunning() const override { return session_ != nullptr; }
    void setFailureHandler(FailureHandler onFailure) override { onFailure_ = std::move(onFailure); }

private:
    struct Session;
    FailureHandler onFailure_;
    std::optional<AudioFormat> format_; // what inputFormat() found; start() records in it
    std::unique_ptr<Session> session_;  // made by start(), ended and freed by stop()
};

// The default audio input device's display name; empty when there is none or no sound
// server answers.
std::string defaultInputDeviceName();
