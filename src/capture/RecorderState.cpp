/*
 * Turns a RecorderState into the status line's text and outage flag, and decides which lines to
 * log for an outage that lasts. recorderStatus puts a running trouble ahead of the activity,
 * joining several into one line while recording, and otherwise picks the news, the notice or the
 * idle text. OutageLog keeps only when the outage began, its cause and when it was last logged.
 */
#include "capture/RecorderState.h"

// Without a slash, npos + 1 wraps to 0 and the whole path comes back.
std::string fileNameOf(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

// "/a/b.mp3" gives "/a"; a path without a slash gives an empty folder.
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

namespace {

std::string recordingText(WSRecorderSourceMode source, const std::string& fileName) {
    return (source == WSRecorderSourceMode::lineInput ? "Recording (line input) → "
                                                      : "Recording (Brightdeck TCP) → ") +
           fileName;
}

// Troubles are joined with single spaces in a fixed order: lost input, then the day file (its
// folder or the file itself), then a failed write.
std::string troublesWhileRecording(const RecorderState& state) {
    std::string text;
    const auto add = [&text](const std::string& sentence) {
        text += (text.empty() ? "" : " ") + sentence;
    };
    if (state.inputAway) {
        add("Line input lost — retrying…");
    }
    if (state.dayFile && state.dayFile->folder) {
        add("Recording — the recordings folder could not be created (" + state.dayFile->error +
            "). Still trying — " + folderOf(state.dayFile->path));
    } else if (state.dayFile) {
        add("Recording — " + fileNameOf(state.dayFile->path) + " could not be opened (" +
            state.dayFile->error + "). Still trying.");
    }
    if (state.writeFailure) {
        add("Recording — writing " + fileNameOf(state.lastRecordingPath.value_or("")) +
            " failed: " + *state.writeFailure + ". Still trying.");
    }
    return text;
}

// A day-file trouble outranks a missing input; the input's reason is named only when no day-file
// trouble is set.
std::string waitText(const RecorderState& state) {
    if (state.dayFile && state.dayFile->folder) {
        return "The recordings folder could not be created (" + state.dayFile->error +
               "). Still trying — " + folderOf(state.dayFile->path);
    }
    if (state.dayFile) {
        return fileNameOf(state.dayFile->path) + " could not be created (" + state.dayFile->error +
               "). Still trying.";
    }
    return "Line input unavailable — " + state.inputAway.value_or("") + "; trying again…";
}

std::string newsText(const RecorderState& state, const std::string& fileName) {
    switch (state.news) {
    case RecordingNews::inputBack:
        return "Line input back — recording (line input) → " + fileName;
    case RecordingNews::linkReconnected:
        return "Recording (Brightdeck TCP) — reconnected";
    case RecordingNews::rolledOver:
        return "Rolled over → " + fileName;
    case RecordingNews::none:
        break;
    }
    return recordingText(state.source, fileName);
}

} // namespace

RecorderStatus recorderStatus(const RecorderState& state) {
    using Activity = RecorderState::Activity;
    // A trouble outranks news and notices; idle is left out because troubleRuns is false there.
    if (state.troubleRuns()) {
        return {state.isRecording() ? troublesWhileRecording(state) : waitText(state), true};
    }
    switch (state.activity) {
    case Activity::recording:
        return {newsText(state, fileNameOf(state.lastRecordingPath.value_or(""))), false};
    case Activity::idle:
        // A non-empty notice wins over the waiting text.
        if (state.notice.empty() && state.waitingForLink()) {
            return {"Auto-resume armed — waiting for Brightdeck…", false};
        }
        return {state.notice, false};
    case Activity::starting:
        return {state.notice, false};
    case Activity::waitingToRecord: // always with its trouble
        break;
    }
    return {};
}

// With kReminderSec 600: a first failure at 0 gives first; the same cause at 300 gives none, at
// 600 reminder; a new cause at 700 gives causeChanged and restarts the reminder count there.
// since_ is set only by the first call, so lastedSec spans cause changes.
OutageLog::Line OutageLog::note(const std::string& cause, double now) {
    if (!since_) {
        since_ = now;
        lastLog_ = now;
        cause_ = cause;
        return Line::first;
    }
    if (cause != cause_) {
        cause_ = cause;
        lastLog_ = now;
        return Line::causeChanged;
    }
    if (now - lastLog_ >= kReminderSec) {
        lastLog_ = now;
        return Line::reminder;
    }
    return Line::none;
}

// lastLog_ stays as is; the next first note overwrites it.
void OutageLog::end() {
    since_.reset();
    cause_.clear();
}
