#pragma once

// Stand-ins for what the recorder talks to: the main window (status line, recording flag,
// level, live waveform, alerts) and the line input, whose buffers the test hands in.

#include "capture/RecorderHost.h"
#include "capture/WSRecorder.h"
#include "platform/CaptureInput.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class FakeRecorderHost : public RecorderHost {
public:
    QObject* hostObject() override { return &lifetime_; }
    void setRecorderStatus(const QString& text, bool outage) override {
        statuses.push_back(text);
        outages.push_back(outage);
    }
    void setRecordingFlag(bool on) override { recordingFlag = on; }
    void appendLivePeak(float rms, double bucketSec) override {
        peaks.push_back(rms);
        lastBucketSec = bucketSec;
    }
    void showAlert(const QString& title, const QString& informativeText) override {
        alerts.push_back({title, informativeText});
    }
    void setRecordingInputDb(float db) override { inputDb = db; }

    QString status() const { return statuses.empty() ? QString() : statuses.back(); }

    std::vector<QString> statuses;
    std::vector<bool> outages; // per status: said as an outage
    bool recordingFlag = false;
    std::vector<float> peaks;
    double lastBucketSec = 0;
    std::vector<std::pair<QString, QString>> alerts;
    std::atomic<float> inputDb{-160.0f};

private:
    QObject lifetime_;
};

// The line input as the test plays it: a format (or no device), a start that may fail, and
// buffers fed by the test on its own thread. A start's outcome is known at once, or, with
// answerLater, when the test calls answer().
struct FakeCaptureState {
    std::optional<AudioFormat> format = AudioFormat{48000, 2, true};
    std::string deviceName = "Test Line In";
    std::string startError; // non-empty: start() fails with it
    bool answerLater = false;
    int starts = 0;
    int stops = 0;
    bool running = false;
    CaptureSource::BufferHandler handler;
    CaptureSource::FailureHandler failureHandler;
    CaptureSource::StartHandler pendingStart; // a start waiting for answer()

    // The outcome of a start as the state now says.
    CaptureStart outcome() const;
    // Answers the start waiting (answerLater) as the state now says; false when none waits.
    bool answer();

    // Hands one buffer to the recorder, as the capture thread would; false when not running.
    bool feed(const PcmBuffer& buffer);
    // The device goes away as the capture thread reports it; false when not running.
    bool fail(const std::string& reason);
    // Interleaved frames of format, each channel the same sample value sequence.
    PcmBuffer buffer(const std::vector<float>& mono) const;
};

class FakeCaptureSource : public CaptureSource {
public:
    explicit FakeCaptureSource(std::shared_ptr<FakeCaptureState> state)
        : state_(std::move(state)) {}
    ~FakeCaptureSource() override { stop(); }
    std::optional<CaptureStart> start(BufferHandler onBuffer, StartHandler onStarted) override;
    void stop() override;
    bool isRunning() const override { return state_->running; }
    void setFailureHandler(FailureHandler onFailure) override { onFailure_ = std::move(onFailure); }

private:
    std::shared_ptr<FakeCaptureState> state_;
    FailureHandler onFailure_;
};

// A recorder's options for a test: its links listen on free ports, never the fixed ones a
// running station uses; the line input is the computer's own.
WSRecorderOptions freePortRecorderOptions(Clock& clock = Clock::system());
// The same with the line input played by the test through capture.
WSRecorderOptions fakeInputRecorderOptions(Clock& clock, std::shared_ptr<FakeCaptureState> capture);

// Starts the recorder and spins the event loop until its start has reported back (a line
// input opens off the GUI thread); returns whether it records.
bool startRecordingAndWait(WSRecorder& recorder, const FakeRecorderHost& host);
