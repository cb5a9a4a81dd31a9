#pragma once

#include "capture/RecorderHost.h"
#include "capture/WSRecorderSourceMode.h"
#include "platform/Clock.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <optional>
#include <string>

// The capture engine: records the line input or the playout program's TCP audio into the
// current day's MP3, with its manifest and marker log. One per application, created by the
// main window controller and driven from the main thread.
class WSRecorder : public QObject {
    Q_OBJECT
public:
    explicit WSRecorder(Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~WSRecorder() override;

    // Set once, right after creation; held weakly.
    void setController(RecorderHost* host);

    // State read by the rest of the application (main thread).
    bool isRecording() const { return isRecording_; }
    // The day MP3 most recently opened for writing in this run; kept after a stop.
    const std::optional<std::string>& lastRecordingURL() const { return lastRecordingURL_; }
    WSRecorderSourceMode sourceMode() const { return sourceMode_; }
    bool isBrightdeckConnected() const { return isBrightdeckConnected_; }
    // Frames written to the current day MP3 over the recording rate; 0 when not recording.
    double currentRecordingDurationSec() const;

    // Control (main thread).
    void applySourceMode(WSRecorderSourceMode mode);
    bool toggleRecording();
    bool toggle(std::optional<WSRecorderSourceMode> source);
    void requestAutoResume();
    void appendSyntheticMarker(const std::string& clockTime, const std::string& type,
                               const std::string& label, double durationSec = 0);

private:
    Clock& clock_;
    QPointer<QObject> controllerLifetime_;
    RecorderHost* controller_ = nullptr;

    bool isRecording_ = false;
    std::optional<std::string> lastRecordingURL_;
    WSRecorderSourceMode sourceMode_ = WSRecorderSourceMode::lineInput;
    bool isBrightdeckConnected_ = false;
    std::atomic<int64_t> framesWritten_{0};
    std::atomic<double> activeSampleRate_{22050.0};
};
