#pragma once

// The line input: the sound server's default input, read by a record stream on a connection
// of its own (one per start) and cut into buffers of 4096 float frames.

#include "platform/PcmBuffer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// What opening the line input came to.
struct CaptureStart {
    std::optional<AudioFormat> format; // the input is open and delivers this format
    std::string deviceName;            // the device's display name (when open)
    std::string error;                 // why it did not open
    bool noDevice = false;             // the server answered: it has no input device
};

// What the recorder needs of a capture source; tests put a scripted one in its place.
class CaptureSource {
public:
    using BufferHandler = std::function<void(const PcmBuffer&)>;
    // Why a started source stopped delivering; called on a thread of the source's own.
    using FailureHandler = std::function<void(const std::string& reason)>;
    using StartHandler = std::function<void(const CaptureStart&)>;

    virtual ~CaptureSource() = default;
    // Begins opening the default input, without waiting for the sound server: the outcome
    // comes once, later, to onStarted on the GUI thread (the caller never waits). A source
    // that knows it at once returns it instead, and onStarted is not called. Once open, it
    // delivers buffers (float, interleaved) to onBuffer, in order, on the capture thread.
    virtual std::optional<CaptureStart> start(BufferHandler onBuffer, StartHandler onStarted) = 0;
    // Once the owner is ready for buffers (its converter and file in place): what the source
    // took since it opened is delivered first, then everything as it comes. Until then an
    // open source holds its buffers, so the start's first audio is not lost while its
    // outcome travels to the GUI thread. GUI thread.
    virtual void beginDelivery() {}
    // Stops the device, or gives up a start still opening (its outcome never comes); the
    // frames still held are delivered first, and no call of onBuffer runs after this returns.
    virtual void stop() = 0;
    // Open and delivering (a start still opening is not running).
    virtual bool isRunning() const = 0;
    // Set before start(): called at most once per successful start when the source stops
    // delivering on its own (the device or the sound server went away, a device error, or no
    // audio for longer than kCaptureStallSec), never before its outcome. The source stays
    // started until stop().
    virtual void setFailureHandler(FailureHandler onFailure) = 0;
};

// A started input that delivers nothing for longer than this has failed.
inline constexpr double kCaptureStallSec = 2.0;

class CaptureInput final : public CaptureSource {
public:
    static constexpr int kBufferFrames = 4096;

    CaptureInput();
    ~CaptureInput() override; // stops

    // One connection per start serves the device query and the record stream; it is made
    // and waited for on a thread of the start's own, within kSoundServerTimeoutMs in all.
    std::optional<CaptureStart> start(BufferHandler onBuffer, StartHandler onStarted) override;
    void beginDelivery() override;
    void stop() override;
    bool isRunning() const override;
    void setFailureHandler(FailureHandler onFailure) override { onFailure_ = std::move(onFailure); }
    // For tests: runs on a start's own thread once its stream has opened and before its
    // outcome is posted, where a server lost meanwhile is still this start's loss. Set before
    // start().
    void setStreamOpenedHook(std::function<void()> hook) { streamOpenedHook_ = std::move(hook); }

private:
    struct Session;
    FailureHandler onFailure_;
    std::function<void()> streamOpenedHook_;
    std::shared_ptr<Session> session_; // made by start(), ended and freed by stop(), GUI thread
};
