// The recorder's status line as computed from its state, and when an outage is logged.
#include "capture/RecorderState.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using Activity = RecorderState::Activity;
using Mode = WSRecorderSourceMode;

// kDay and kNewDay differ only in their date, and the expected texts show just the file name. A
// text naming Wavestow_2025-03-15 therefore shows that the pending day file was named, not the
// last recording path.
const std::string kDay = "/station/Logs/Audio/Wavestow_2025-03-14.mp3";
const std::string kNewDay = "/station/Logs/Audio/Wavestow_2025-03-15.mp3";

// Builds a state that is recording into kDay from the given source. linkConnected is set only for
// brightdeckTCP, so a line-input case never carries a connected link into the computed status.
RecorderState recording(Mode source) {
    RecorderState s;
    s.source = source;
    s.activity = Activity::recording;
    s.linkConnected = source == Mode::brightdeckTCP;
    s.lastRecordingPath = kDay;
    return s;
}

// One row of the status table. name is printed only when a check fails, text is the expected
// status line (empty when nothing is shown) and outage is whether that status must count as an
// outage.
struct StatusCase {
    const char* name;
    RecorderState state;
    std::string text;
    bool outage;
};

// Takes the state by value, so each case changes its own copy and the base state built by
// recording() or RecorderState{} is never shared between rows.
RecorderState with(RecorderState s, const std::function<void(RecorderState&)>& change) {
    change(s);
    return s;
}

// Several rows expect this same text whether the news was inputBack or linkReconnected. That shows
// a write failure hides any news, and the input-lost row only puts its own words in front of it.
const std::string kWriteFailure =
    "Recording — writing Wavestow_2025-03-14.mp3 failed: No space left on device. Still trying.";

} // namespace

TEST(RecorderStatusOfState,
     ATroubleIsNamedWhateverElseWasSaidAndNewsOfRecordingOnlyWhileItRecords) {
    // The rows as the table fixes them: any trouble (write failure, day file or input away) is
    // shown and marks an outage, and input away goes in front of the other trouble. News shows
    // only while recording. A notice shows only while not recording. Leftover news or a write
    // failure while starting or idle gives an empty line and no outage.
    const StatusCase cases[] = {
        {"recording", recording(Mode::lineInput),
         "Recording (line input) → Wavestow_2025-03-14.mp3", false},
        {"link recording", recording(Mode::brightdeckTCP),
         "Recording (Brightdeck TCP) → Wavestow_2025-03-14.mp3", false},
        {"news while all is well",
         with(recording(Mode::lineInput),
              [](RecorderState& s) { s.news = RecordingNews::rolledOver; }),
         "Rolled over → Wavestow_2025-03-14.mp3", false},
        {"a notice that claims nothing is not shown over a recording",
         with(recording(Mode::brightdeckTCP),
              [](RecorderState& s) {
                  // The notice would be shown if the recorder were idle; here it must not displace
                  // the recording line.
                  s.notice = "Brightdeck connected (48000 Hz / 2 ch) — press Ctrl+R to record";
              }),
         "Recording (Brightdeck TCP) → Wavestow_2025-03-14.mp3", false},
        {"the input back while all is well",
         with(recording(Mode::lineInput),
              [](RecorderState& s) { s.news = RecordingNews::inputBack; }),
         "Line input back — recording (line input) → Wavestow_2025-03-14.mp3", false},
        {"writes failing with the input back",
         with(recording(Mode::lineInput),
              [](RecorderState& s) {
                  // Both are set, so the row checks that the trouble wins over the news rather
                  // than the two being joined.
                  s.writeFailure = "No space left on device";
                  s.news = RecordingNews::inputBack;
              }),
         kWriteFailure, true},
        {"writes failing with the link reconnected",
         with(recording(Mode::brightdeckTCP),
              [](RecorderState& s) {
                  s.writeFailure = "No space left on device";
                  s.news = RecordingNews::linkReconnected;
              }),
         kWriteFailure, true},
        {"writes failing with the input lost",
         with(recording(Mode::lineInput),
              [](RecorderState& s) {
                  s.writeFailure = "No space left on device";
                  s.inputAway = "sound server not answering";
              }),
         "Line input lost — retrying… " + kWriteFailure, true},
        {"the new day's file pending with the input lost",
         with(recording(Mode::lineInput),
              [](RecorderState& s) {
                  // The third DayFileTrouble field is left at its default, and the text names the
                  // file that could not be opened.
                  s.dayFile = DayFileTrouble{kNewDay, "No space left on device"};
                  s.inputAway = "sound server not answering";
              }),
         "Line input lost — retrying… Recording — Wavestow_2025-03-15.mp3 could not be opened (No "
         "space left on device). Still trying.",
         true},
        {"the new day's folder pending with the input lost",
         with(recording(Mode::lineInput),
              [](RecorderState& s) {
                  // With the third field true the text speaks of the folder and ends with the
                  // path's directory, /station/Logs/Audio, taken from kNewDay.
                  s.dayFile = DayFileTrouble{kNewDay, "Not a directory", true};
                  s.inputAway = "sound server not answering";
              }),
         "Line input lost — retrying… Recording — the recordings folder could not be created (Not "
         "a directory). Still trying — /station/Logs/Audio",
         true},
        {"a start waiting for the recordings folder",
         with(RecorderState{},
              [](RecorderState& s) {
                  // While recording, day-file trouble starts with "Recording — ". When waiting to
                  // record, the expected text has no such prefix.
                  s.activity = Activity::waitingToRecord;
                  s.dayFile = DayFileTrouble{kDay, "Not a directory", true};
              }),
         "The recordings folder could not be created (Not a directory). Still trying — "
         "/station/Logs/Audio",
         true},
        {"a waiting start that sees a handshake",
         with(RecorderState{},
              [](RecorderState& s) {
                  // A connected link does not hide the file trouble. The text is the bare creation
                  // failure with no link or source wording.
                  s.source = Mode::brightdeckTCP;
                  s.activity = Activity::waitingToRecord;
                  s.linkConnected = true;
                  s.dayFile = DayFileTrouble{kDay, "Is a directory"};
              }),
         "Wavestow_2025-03-14.mp3 could not be created (Is a directory). Still trying.", true},
        {"a start waiting for the line input",
         with(RecorderState{},
              [](RecorderState& s) {
                  s.activity = Activity::waitingToRecord;
                  s.inputAway = "no sound server (Connection refused)";
              }),
         "Line input unavailable — no sound server (Connection refused); trying again…", true},
        {"a wait's try opening the input",
         with(RecorderState{},
              [](RecorderState& s) {
                  // The starting activity gives the same unavailable-input text and outage as
                  // waitingToRecord.
                  s.activity = Activity::starting;
                  s.inputAway = "no sound server (Connection refused)";
              }),
         "Line input unavailable — no sound server (Connection refused); trying again…", true},
        {"a start's input opening keeps the last event's notice",
         with(RecorderState{},
              [](RecorderState& s) {
                  // While starting with no trouble, the notice from the last event stays the
                  // status and is not an outage.
                  s.activity = Activity::starting;
                  s.notice = "Source: Line Input (engine on demand)";
              }),
         "Source: Line Input (engine on demand)", false},
        {"armed without a link",
         with(RecorderState{},
              [](RecorderState& s) {
                  s.source = Mode::brightdeckTCP;
                  s.autoResumeArmed = true;
              }),
         "Auto-resume armed — waiting for Brightdeck…", false},
        {"armed without a link, the drop said",
         with(RecorderState{},
              [](RecorderState& s) {
                  s.source = Mode::brightdeckTCP;
                  s.autoResumeArmed = true;
                  s.notice = "Brightdeck dropped — recording will resume automatically on "
                             "reconnect.";
              }),
         "Brightdeck dropped — recording will resume automatically on reconnect.", false},
        {"idle", RecorderState{}, "", false},
        {"news left over while a start's input opens",
         with(RecorderState{},
              [](RecorderState& s) {
                  // News needs the recording activity. Starting with a last path and inputBack
                  // still yields an empty line.
                  s.activity = Activity::starting;
                  s.lastRecordingPath = kDay;
                  s.news = RecordingNews::inputBack;
              }),
         "", false},
        {"news left over once idle",
         with(RecorderState{},
              [](RecorderState& s) {
                  s.source = Mode::brightdeckTCP;
                  s.lastRecordingPath = kDay;
                  s.news = RecordingNews::linkReconnected;
              }),
         "", false},
        {"a trouble left over once idle",
         with(RecorderState{}, [](RecorderState& s) { s.writeFailure = "No space left"; }), "",
         false},
    };
    // Each row is checked on both the text and the outage flag, with the row's name attached to
    // any failure.
    for (const StatusCase& c : cases) {
        const RecorderStatus status = recorderStatus(c.state);
        EXPECT_EQ(status.text, c.text) << c.name;
        EXPECT_EQ(status.outage, c.outage) << c.name;
    }
}

// note(cause, at) returns which log line is due. A new outage gives first, a different cause gives
// causeChanged, and the same cause gives a reminder only once 600 seconds have passed since the
// last line written.
TEST(OutageLogging, FirstCauseChangesAndATenMinuteReminderOnly) {
    OutageLog log;
    using Line = OutageLog::Line;
    struct Step {
        double at;
        const char* cause;
        Line line;
    };
    // Traced: first at 0, so 599 is silent and 600 is a reminder. The cause change at 605 restarts
    // the count, so 1204 is silent and 1205 (605 + 600) is the next reminder.
    const Step steps[] = {
        {0, "no sound server", Line::first},          {5, "no sound server", Line::none},
        {599, "no sound server", Line::none},         {600, "no sound server", Line::reminder},
        {605, "no input device", Line::causeChanged}, {1204, "no input device", Line::none},
        {1205, "no input device", Line::reminder},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(log.note(step.cause, step.at), step.line) << "at " << step.at;
    }
    // lastedSec measures from the outage's first note at 0, not from the latest line, so at 1300
    // it is 1300.
    EXPECT_EQ(log.lastedSec(1300), 1300);
    log.end();
    EXPECT_FALSE(log.running());
    // After end() the same cause no longer continues the old outage; at 2000 it opens a new one.
    EXPECT_EQ(log.note("no sound server", 2000), Line::first) << "a new outage";
}
