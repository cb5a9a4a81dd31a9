#pragma once

// The main window's 20 Hz heartbeat: a list of steps run in order on every tick, some of
// them throttled to a least spacing in seconds.

#include "capture/WSRecorderSourceMode.h"
#include "platform/Clock.h"

#include <QColor>
#include <QObject>
#include <functional>
#include <vector>

class QTimer;

class DisplayLoop : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickIntervalMs = 50;

    explicit DisplayLoop(Clock& clock = Clock::system(), QObject* parent = nullptr);

    // A step that runs on every tick.
    void addStep(std::function<void()> step);
    // A step that runs when strictly more than intervalSec have passed since it last ran
    // (its stamp starts at 0, so it runs on the first tick). The stamp is set to the tick's
    // time before the step runs. All throttled steps of one tick share one clock reading,
    // taken when the first of them is reached. A clock set back before the stamp counts as
    // due, so a clock change never holds a step back for the time it was set back by.
    void addThrottledStep(double intervalSec, std::function<void()> step);
    // The same with its stamp kept by the owner (seconds since 1970; 0 means never run).
    void addThrottledStep(double intervalSec, double& stamp, std::function<void()> step);

    // Starts (or restarts) the repeating timer; there is never more than one.
    void start();
    bool isRunning() const;
    // One tick: every step in the order added.
    void tick();

    Clock& clock() const { return clock_; }

private:
    struct Step {
        double intervalSec; // 0: every tick
        std::function<void()> run;
        double* stamp = nullptr; // the owner's, or ownStamp
        double ownStamp = 0;
    };
    Clock& clock_;
    std::vector<Step> steps_;
    QTimer* timer_ = nullptr;
};

// The connection dot: green while the Brightdeck source is connected, red while it waits
// for its client, grey without a recorder or in line-input mode.
QColor connectionDotColor(bool hasRecorder, WSRecorderSourceMode mode, bool isConnected);
