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
    virtual void setStatusText(const QString& text) = 0;
    virtual void setRecordingFlag(bool isRecording) = 0;
    virtual void appendLivePeak(float rms, double bucketSec) = 0;
    virtual void showAlert(const QString& title, const QString& informativeText) = 0;

    // Any thread: the capture thread meters every buffer.
    virtual void setRecordingInputDb(float db) = 0;
};
