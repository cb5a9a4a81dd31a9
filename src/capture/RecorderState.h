#pragma once

// What the recorder is doing and what goes wrong while it does, kept in one place, and the
// status line's text computed from it: an outage is named for as long as it lasts, whatever
// else happens meanwhile.

#include "capture/WSRecorderSourceMode.h"

#include <cstdint>
#include <optional>
#include <string>

// A day file that cannot be made or opened yet.
struct DayFileTrouble {
    std::string path;    // the day MP3's
    std::string error;   // the system's reason
    bool folder = false; // its folder (the recordings folder) is what cannot be made
    bool operator==(const DayFileTrouble&) const = default;
};

// Passing news of a recording that goes on. Each claims that the day file is written, so it
// is shown only while the recorder records with no trouble running.
enum class RecordingNews {
    none,
    inputBack,       // "Line input back — recording (line input) → <file>"
    linkReconnected, // "Recording (Brightdeck TCP) — reconnected"
    rolledOver,      // "Rolled over → <file>"
};

struct RecorderState {
    enum class Activity {
        idle,            // nothing under way (armed in the link mode without a link: waiting
                         // for the playout link)
        starting,        // a start's line input opens (its first try, or a try of a wait, whose
                         // troubles stay until the opening reports back)
        waitingToRecord, // a start failed for a reason that can pass and is tried again
        recording,       // the day file is written (at midnight: the new day's is tried)
    };

    WSRecorderSourceMode source = WSRecorderSourceMode::lineInput;
    Activity activity = Activity::idle;
    bool linkConnected = false;   // an accepted handshake of the playout link
    bool autoResumeArmed = false; // recording starts by itself at the next handshake
    // The day MP3 most recently opened for writing; kept after a stop.
    std::optional<std::string> lastRecordingPath;
    // Which opening of a day file that was: every opening counts up, so a report of an earlier
    // opening of the same file is told apart.
    uint64_t lastRecordingOpening = 0;

    // The troubles. Waiting to record: what the start waits for (a day file first, as the
    // line input opens only once the file can be made). Recording: each that runs, until its
    // own end (the input back, the file opened, a write that works) or the recording's.
    std::optional<std::string> inputAway;    // the line input is unavailable or lost: why
    std::optional<DayFileTrouble> dayFile;   // a start's day file, or the new day's at midnight
    std::optional<std::string> writeFailure; // recording: the day file takes no bytes: why
    // Since when the day's audio goes nowhere (a start's day file or the new day's could not
    // be opened); it becomes silence in the file once the file opens.
    std::optional<double> audioLostSince;

    // A passing message about the last event that claims nothing about recording ("Recording
    // did not start — …", "Brightdeck connected …"); never shown over a recording or a trouble.
    std::string notice;
    RecordingNews news = RecordingNews::none;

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
        return activity != Activity::idle && (inputAway || dayFile || writeFailure);
    }
    // A write report of the day file opened as opening is about the file being written now.
    bool isOpenDayFile(uint64_t opening) const {
        return isRecording() && !dayFile && opening == lastRecordingOpening;
    }
    // What was under way (a start, a recording) is over: its troubles go with it.
    void endActivity() {
        activity = Activity::idle;
        inputAway.reset();
        dayFile.reset();
        writeFailure.reset();
        audioLostSince.reset();
    }
};

// The file name of a path, as the status line names a day file.
std::string fileNameOf(const std::string& path);
// The folder a path is in.
std::string folderOf(const std::string& path);

struct RecorderStatus {
    std::string text;
    bool outage = false; // a running trouble: the line keeps it in view
    bool operator==(const RecorderStatus&) const = default;
};

// The status line for a state: a running trouble (several run: each, in turn); else, while
// recording, its news or "Recording (…) → <file>"; else the passing notice; else the idle
// text ("" unless waiting for the playout link). A start says nothing until its input's
// opening reports back, so while the input opens the line keeps the last event's notice.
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
