#include "capture/WSRecorder.h"

WSRecorder::WSRecorder(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

WSRecorder::~WSRecorder() = default;

void WSRecorder::setController(RecorderHost* host) {
    controller_ = host;
    controllerLifetime_ = host ? host->hostObject() : nullptr;
}

double WSRecorder::currentRecordingDurationSec() const {
    const double rate = activeSampleRate_.load();
    return rate > 0 ? static_cast<double>(framesWritten_.load()) / rate : 0.0;
}
