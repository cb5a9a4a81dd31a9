#pragma once

// The main window controller as tests drive it: a manual clock, scripted dialogs, an engine
// without output, and the recorder's state set by the test instead of a recorder.

#include "shell/WavestowViewController.h"
#include "support/ScriptedDialogs.h"
#include "support/StationFixture.h"

#include <QThreadPool>
#include <memory>
#include <string>
#include <vector>

class TestController : public WavestowViewController {
public:
    TestController(ManualClock& clock, ScriptedDialogs& dialogs,
                   PlaybackEngine::Output output = PlaybackEngine::Output::none,
                   CordwireClientImpl* cordwire = nullptr)
        : WavestowViewController(Environment{&clock, &dialogs, output, cordwire}) {}

    RecorderSnapshot recorder_; // what the controller sees of the recorder
    RecorderSnapshot recorderSnapshot() const override { return recorder_; }

    // The synthetic marker rows handed to the recorder, in order.
    struct SyntheticMarker {
        std::string clockTime, type, label;
        double durationSec = 0;
    };
    std::vector<SyntheticMarker> syntheticMarkers_;
    void appendSyntheticMarkerThroughRecorder(const std::string& clockTime, const std::string& type,
                                              const std::string& label,
                                              double durationSec) override {
        syntheticMarkers_.push_back({clockTime, type, label, durationSec});
    }
};

// A station with a controller made on demand (after the test has written its days). Work a
// controller left running in the background (a waveform computation) finishes before the
// next controller is made and before the station goes, so its log lines and files never
// reach what comes after.
struct ControllerStation : StationFixture {
    ScriptedDialogs dialogs;
    std::unique_ptr<TestController> controller;

    ControllerStation() = default;
    ~ControllerStation() { QThreadPool::globalInstance()->waitForDone(); }
    ControllerStation(const ControllerStation&) = delete;
    ControllerStation& operator=(const ControllerStation&) = delete;

    TestController& make() {
        QThreadPool::globalInstance()->waitForDone();
        controller = std::make_unique<TestController>(clock, dialogs);
        return *controller;
    }
};
