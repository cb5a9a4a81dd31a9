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
#include <string>
#include <unordered_set>

inline constexpr size_t kMarkerDedupeWindow = 400;
// Rows that could not be appended (a full disk) are kept, at most this many, the oldest
// dropped beyond, and tried again at the next row and every kMarkerRetryMs.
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
    // Rows kept because the log did not take them, oldest first.
    size_t heldRowCount() const { return held_.size(); }
    // Appends the held rows in order, as far as the log takes them (the retry timer does).
    void retryHeldRows();

private:
    struct HeldRow {
        QString csv;
        std::string row;
    };
    // Appends row after the rows held before it; false, with the reason, when it is held.
    bool appendOrHold(const QString& csv, std::string row, QString* error);
    // True once nothing is held any more.
    bool appendHeldRows(QString* error);
    void armRetry();

    Clock& clock_;
    ArmWatch armWatch_;
    QObject* timerContext_;
    MarkerRepeatWindow window_;
    std::deque<HeldRow> held_;
    size_t droppedHeldRows_ = 0; // since the rows were last all written
    ClockTimerHandle retryTimer_;
};
