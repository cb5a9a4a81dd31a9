/*
 * Stands in for the line input in recorder tests. FakeCaptureSource keeps only its failure
 * handler; start() and stop() write into a FakeCaptureState shared with the test, which reads
 * starts, stops and running there and pushes data in through feed() and fail(). A start's outcome
 * comes from outcome(), either at once or, with answerLater, when the test calls answer(). A
 * failed outcome clears both handlers, so later feeds and failures return false. The option
 * helpers build recorder options on free ports, with or without this fake input.
 */
#include "support/RecorderFakes.h"

#include "support/Wait.h"

bool FakeCaptureState::feed(const PcmBuffer& buffer) {
    // A stopped or never-started source refuses the buffer; when running, the handler runs on the
    // caller's thread, as a capture thread's call would.
    if (!running || !handler) {
        return false;
    }
    handler(buffer);
    return true;
}

bool FakeCaptureState::fail(const std::string& reason) {
    if (!running || !failureHandler) {
        return false;
    }
    failureHandler(reason);
    return true;
}

// Without a format the buffer is 48 kHz mono; with the default stereo format, mono {0.5, -0.5}
// becomes {0.5, 0.5, -0.5, -0.5}.
PcmBuffer FakeCaptureState::buffer(const std::vector<float>& mono) const {
    PcmBuffer out;
    out.format = format.value_or(AudioFormat{48000, 1, true});
    out.samples.reserve(mono.size() * size_t(out.format.channels));
    for (float sample : mono) {
        for (int c = 0; c < out.format.channels; ++c) {
            out.samples.push_back(sample);
        }
    }
    return out;
}

CaptureStart FakeCaptureState::outcome() const {
    CaptureStart out;
    // A missing format is checked first, so a state with no format and a startError reports no
    // device.
    if (!format) {
        out.error = "no audio input device";
        out.noDevice = true;
    } else if (!startError.empty()) {
        out.error = startError;
    } else {
        out.format = format;
        out.deviceName = deviceName;
    }
    return out;
}

bool FakeCaptureState::answer() {
    if (!pendingStart) {
        return false;
    }
    // The pending handler is moved out and cleared before it runs, so a second answer() returns
    // false and a handler that starts again can leave a new pending start.
    auto onStarted = std::move(pendingStart);
    pendingStart = nullptr;
    const CaptureStart out = outcome();
    running = out.format.has_value();
    if (!running) {
        handler = nullptr;
        failureHandler = nullptr;
    }
    onStarted(out);
    return true;
}

std::optional<CaptureStart> FakeCaptureSource::start(BufferHandler onBuffer,
                                                     StartHandler onStarted) {
    ++state_->starts;
    state_->handler = std::move(onBuffer);
    // The failure handler is bound at each start, so one set after a start takes effect only at
    // the next start.
    state_->failureHandler = onFailure_;
    if (state_->answerLater) {
        state_->pendingStart = std::move(onStarted);
        return std::nullopt;
    }
    const CaptureStart out = state_->outcome();
    state_->running = out.format.has_value();
    if (!state_->running) {
        state_->handler = nullptr;
        state_->failureHandler = nullptr;
    }
    return out;
}

void FakeCaptureSource::stop() {
    // Only a stop of a running source counts, so the destructor's stop after the test's own stop
    // adds nothing to stops.
    if (state_->running) {
        ++state_->stops;
    }
    state_->running = false;
    state_->handler = nullptr;
    state_->failureHandler = nullptr;
    state_->pendingStart = nullptr; // a start given up never reports
}

WSRecorderOptions freePortRecorderOptions(Clock& clock) {
    WSRecorderOptions options;
    options.clock = &clock;
    // Port 0 lets the system pick a free port for each link.
    options.audioPort = 0;
    options.markerPort = 0;
    return options;
}

WSRecorderOptions fakeInputRecorderOptions(Clock& clock, std::shared_ptr<FakeCaptureState> capture) {
    WSRecorderOptions options = freePortRecorderOptions(clock);
    options.makeCaptureSource = [capture = std::move(capture)] {
        return std::make_unique<FakeCaptureSource>(capture);
    };
    return options;
}

bool startRecordingAndWait(WSRecorder& recorder, const FakeRecorderHost& host) {
    // Counting statuses before the toggle lets the wait tell a new status from an earlier one.
    const size_t said = host.statuses.size();
    if (recorder.toggleRecording()) {
        return true;
    }
    // A start that failed said so on the status line; one that succeeded set the flag.
    waitUntil([&] { return recorder.isRecording() || host.statuses.size() > said; }, 15000);
    return recorder.isRecording();
}
