#pragma once

#include <QObject>
#include <QString>

// What the recorder reports to the main window. The main window controller implements it;
// tests implement it with a recorder-only fake. The recorder holds its host weakly (through
// hostObject()) and skips every report once the host is gone.
class RecorderHost {
public:
    virtual ~RecorderHost() = default;

    // The object whose lifetime stands for the host's; reports are dropped once it is gone.
    virtual QObject* hostObject() = 0;

    // Main thread only.
    // The recorder's own text for the status line: what it is doing now, shown at once and
    // kept by the host as the recorder's state. outage: a fault that goes on (the day file
    // does not take audio or cannot be opened, the input is lost, a start waits for the sound
    // server or its day file); its text stays in view as long as it lasts.
    virtual void setRecorderStatus(const QString& text, bool outage) = 0;
    virtual void setRecordingFlag(bool isRecording) = 0;
    virtual void appendLivePeak(float rms, double bucketSec) = 0;
    virtual void showAlert(const QString& title, const QString& informativeText) = 0;

    // Any thread: the capture thread meters every buffer.
    virtual void setRecordingInputDb(float db) = 0;
};
