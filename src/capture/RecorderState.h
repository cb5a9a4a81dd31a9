#pragma once

// What the recorder is doing and what goes wrong while it does, kept in one place, and the
// status line's text computed from it: an outage is named for as long as it lasts, whatever
// else happens meanwhile.

#include "capture/WSRecorderSourceMode.h"

#include <optional>
#include <string>

// A day file that cannot be made or opened yet.
struct DayFileTrouble {
    std::string path;  // the day MP3's
    std::string error; // the system's reason
    bool operator==(const DayFileTrouble&) const = default;
};

struct RecorderState {
    enum class Activity {
        idle,            // nothing under way (armed in the link mode without a link: waiting
                         // for the playout link)
        starting,        // the line input opens for a start
        waitingToRecord, // a start failed for a reason that can pass and is tried again
        recording,       // the day file is written (at midnight: the new day's is tried)
    };

    WSRecorderSourceMode source = WSRecorderSourceMode::lineInput;
    Activity activity = Activity::idle;
    bool linkConnected = false;   // an accepted handshake of the playout link
    bool autoResumeArmed = false; // recording starts by itself at the next handshake
    // The day MP3 most recently opened for writing; kept after a stop.
    std::optional<std::string> lastRecordingPath;

    // The troubles. Waiting to record: what the start waits for (a day file first, as the
    // line input opens only once the file can be made). Recording: each that runs.
    std::optional<std::string> inputAway;    // the line input is unavailable or lost: why
    std::optional<DayFileTrouble> dayFile;   // a start's day file, or the new day's at midnight
    std::optional<std::string> writeFailure; // recording: the day file takes no bytes: why

    // A passing message about the last event ("Rolled over → …", "Recording did not start —
    // …"), shown in place of the state's own text, never over a running trouble.
    std::string notice;

    bool isRecording() const { return activity == Activity::recording; }
    bool isWaitingToRecord() const { return activity == Activity::waitingToRecord; }
    bool startUnderway() const {
        return activity == Activity::starting || activity == Activity::waitingToRecord;
    }
    // What a toggle stops and a start or auto-resume leaves alone.
    bool recordingOrStarting() const { return isRecording() || startUnderway(); }
    bool waitingForLink() const {
        return activity == Activity::idle && source == WSRecorderSourceMode::brightdeckTCP &&
               autoResumeArmed && !linkConnected;
    }
    bool troubleRuns() const {
        return (isRecording() || isWaitingToRecord()) && (inputAway || dayFile || writeFailure);
    }
    // The troubles end with what they were about: a stop, a new start, a source change.
    void clearTroubles() {
        inputAway.reset();
        dayFile.reset();
        writeFailure.reset();
    }
};

// The file name of a path, as the status line names a day file.
std::string fileNameOf(const std::string& path);

struct RecorderStatus {
    std::string text;
    bool outage = false; // a running trouble: the line keeps it in view
    bool operator==(const RecorderStatus&) const = default;
};

// The status line for a state: a running trouble (several run: each, in turn); else the
// passing notice; else the state's own text ("" when idle, the line as the last event left it
// while the input opens).
RecorderStatus recorderStatus(const RecorderState& state);

// When to log a trouble that lasts: its first report, each change of cause, and, while the
// cause stays the same, a reminder at most every kReminderSec saying how long it has lasted.
class OutageLog {
public:
    static constexpr double kReminderSec = 600;
    enum class Line { none, first, causeChanged, reminder };

    // A failure with its cause at now: which line (if any) to log.
    Line note(const std::string& cause, double now);
    bool running() const { return since_.has_value(); }
    // Seconds since the first failure (0 when none runs).
    double lastedSec(double now) const { return since_ ? now - *since_ : 0; }
    void end();

private:
    std::optional<double> since_;
    double lastLog_ = 0;
    std::string cause_;
};
