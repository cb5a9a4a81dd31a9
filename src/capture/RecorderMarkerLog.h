#pragma once

// The recorder's rows in the day's marker log: markers from the playout link, with repeats of
// the last 400 accepted ones dropped, and synthetic rows handed in by other parts. Each row
// goes to the log of the local day of the moment it is written.

#include "capture/MarkerWire.h"
#include "platform/Clock.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <unordered_set>

inline constexpr size_t kMarkerDedupeWindow = 400;
// Rows that could not be appended because the disk was full are kept per log file, at most
// this many in all, the oldest dropped beyond, and tried again at the next row and every
// kMarkerRetryMs. A file that fails for another reason (a folder in its place, no
// permission) holds nothing up: its row is logged whole and let go.
inline constexpr size_t kMaxHeldMarkerRows = 10000;
inline constexpr int64_t kMarkerRetryMs = 2000;

// The keys of the markers accepted most recently, oldest first, at most kMarkerDedupeWindow.
class MarkerRepeatWindow {
public:
    // True (and remembered, the oldest forgotten beyond the window) for a key not remembered;
    // false for a repeat.
    bool accept(const std::string& key);
    bool contains(const std::string& key) const { return set_.count(key) != 0; }
    size_t size() const { return keys_.size(); }
    void clear();

private:
    std::deque<std::string> keys_;
    std::unordered_set<std::string> set_;
};

// type "|" clock time "|" label (empty when absent); duration, file and test flag are not part.
std::string markerRepeatKey(const MarkerWire& marker);

class RecorderMarkerLog {
public:
    // armWatch: called when a "mic_start" row was written (timing diagnostics on).
    using ArmWatch = std::function<void(double armedAt, const std::string& emitClockTime)>;

    // timerContext: the object on whose thread held rows are retried every few seconds
    // (none: only at the next row).
    RecorderMarkerLog(Clock& clock, ArmWatch armWatch, QObject* timerContext = nullptr);
    ~RecorderMarkerLog();
    RecorderMarkerLog(const RecorderMarkerLog&) = delete;
    RecorderMarkerLog& operator=(const RecorderMarkerLog&) = delete;

    // Main thread. Drops a repeat, appends one row, logs it (and the timing diagnostic).
    void handleIncomingMarker(const MarkerWire& marker);
    // Main thread. Appends one row as given; no repeat check, no line on success.
    void appendSyntheticMarker(const std::string& clockTime, const std::string& type,
                               const std::string& label, double durationSec = 0);
    // The repeat memory starts afresh (a source mode was applied).
    void clearRepeats() { window_.clear(); }
    const MarkerRepeatWindow& repeatWindow() const { return window_; }
    // Rows kept because their log did not take them, in all files.
    size_t heldRowCount() const { return heldCount_; }
    // Appends the held rows of every file that takes them, each file's in order (the retry
    // timer does).
    void retryHeldRows();
    // At quit: one last try for the held rows; each row still not written is logged whole,
    // so none leaves without a trace. Nothing is held afterwards.
    void writeHeldRowsForQuit();

private:
    struct HeldRow {
        uint64_t number = 0; // arrival order over all files
        std::string row;
    };
    enum class Outcome { written, held, lost };
    // Appends row after the rows of its file held before it; held when the disk is full,
    // lost (for the caller to log whole) when the file fails otherwise; error says why.
    Outcome appendOrHold(const QString& csv, std::string row, QString* error);
    // appendOrHold, and the line when the row is not written (failure leads it); true once
    // written.
    bool writeRow(const QString& csv, const std::string& row, const std::string& failure);
    // Writes what each file takes; the files still full, with the reason.
    std::map<QString, QString> appendHeldRows();
    void dropOldestHeldRow();
    void armRetry();

    Clock& clock_;
    ArmWatch armWatch_;
    QObject* timerContext_;
    MarkerRepeatWindow window_;
    std::map<QString, std::deque<HeldRow>> held_; // per log file, oldest first
    size_t heldCount_ = 0;
    uint64_t nextRowNumber_ = 0;
    size_t droppedHeldRows_ = 0; // since the rows were last all written
    ClockTimerHandle retryTimer_;
};

// A row as one log line: its text without the line feed, control characters escaped.
std::string markerRowLogText(const std::string& row);
