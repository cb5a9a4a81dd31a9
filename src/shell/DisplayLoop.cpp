/*
 * Runs the main window's steps on a repeating precise timer. Each tick walks the steps in the
 * order they were added. Untimed steps always run. A throttled step runs when its stamp is more
 * than its interval behind the clock, or ahead of it. connectionDotColor picks the status dot's
 * colour from the recorder's state.
 */
#include "shell/DisplayLoop.h"

#include "shell/StatusBarView.h"

#include <QTimer>
#include <optional>

DisplayLoop::DisplayLoop(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

void DisplayLoop::addStep(std::function<void()> step) {
    steps_.push_back({0, std::move(step)});
}

void DisplayLoop::addThrottledStep(double intervalSec, std::function<void()> step) {
    steps_.push_back({intervalSec, std::move(step)});
}

void DisplayLoop::addThrottledStep(double intervalSec, double& stamp, std::function<void()> step) {
    steps_.push_back({intervalSec, std::move(step), &stamp});
}

void DisplayLoop::start() {
    if (!timer_) {
        timer_ = new QTimer(this);
        // A precise timer keeps the 50 ms spacing closer than the default coarse timer would.
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setInterval(kTickIntervalMs);
        connect(timer_, &QTimer::timeout, this, &DisplayLoop::tick);
    }
    timer_->start(); // restarts a running timer
}

bool DisplayLoop::isRunning() const {
    return timer_ && timer_->isActive();
}

void DisplayLoop::tick() {
    std::optional<double> now;
    for (Step& step : steps_) {
        if (step.intervalSec <= 0) {
            step.run();
            continue;
        }
        // The clock is read lazily and only once per tick, so untimed steps cost no clock reading.
        if (!now) {
            now = clock_.nowSec();
        }
        double& stamp = step.stamp ? *step.stamp : step.ownStamp;
        const double elapsed = *now - stamp;
        // With a 1 s interval and a stamp of 100: a clock of 100.9 skips the step, while 101.05
        // runs it and sets the stamp to 101.05. A clock of 99 also runs it.
        if (elapsed > step.intervalSec || elapsed < 0) {
            stamp = *now;
            step.run();
        }
    }
}

QColor connectionDotColor(bool hasRecorder, WSRecorderSourceMode mode, bool isConnected) {
    if (!hasRecorder || mode != WSRecorderSourceMode::brightdeckTCP) {
        return kColorDotIdle;
    }
    return isConnected ? kColorSystemGreen : kColorSystemRed;
}
