#include "support/RecorderFakes.h"

bool FakeCaptureState::feed(const PcmBuffer& buffer) {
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

bool FakeCaptureSource::start(BufferHandler onBuffer, std::string* error) {
    ++state_->starts;
    if (!state_->startError.empty()) {
        if (error) {
            *error = state_->startError;
        }
        return false;
    }
    state_->handler = std::move(onBuffer);
    state_->failureHandler = onFailure_;
    state_->running = true;
    return true;
}

void FakeCaptureSource::stop() {
    if (state_->running) {
        ++state_->stops;
    }
    state_->running = false;
    state_->handler = nullptr;
    state_->failureHandler = nullptr;
}

WSRecorderOptions freePortRecorderOptions(Clock& clock) {
    WSRecorderOptions options;
    options.clock = &clock;
    options.audioPort = 0;
    options.markerPort = 0;
    return options;
}

WSRecorderOptions fakeInputRecorderOptions(Clock& clock, std::shared_ptr<FakeCaptureState> capture) {
    WSRecorderOptions options = freePortRecorderOptions(clock);
    options.makeCaptureSource = [capture = std::move(capture)] {
        return std::make_unique<FakeCaptureSource>(capture);
    };
    options.inputDeviceName = [] { return std::string("Test Line In"); };
    return options;
}
