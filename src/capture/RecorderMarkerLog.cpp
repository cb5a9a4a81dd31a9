/*
 * Writes the recorder's rows into the day's marker CSV, dropping repeated incoming markers through
 * a bounded window of recent keys. Each row passes through writeRow and appendOrHold, which first
 * flush rows already held and then append. A disk-full failure keeps the row in a per-file queue
 * numbered by arrival; any other failure logs the row whole and lets it go. Held rows are retried
 * before every new row and by a single retry timer, and the destructor makes one last attempt.
 * heldCount_ always equals the rows across held_, and no file stays in held_ with an empty queue.
 */
#include "capture/RecorderMarkerLog.h"

#include "archive/Constants.h"
#include "archive/MarkerLog.h"
#include "capture/RecorderDayFiles.h"
#include "platform/FileOps.h"
#include "platform/IsoTime.h"
#include "platform/Log.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

// A repeat is refused without being moved to the newest end, so a key is forgotten 400 acceptances
// after it first entered, however often it recurs. keys_ and set_ hold the same keys: with 400
// remembered, a 401st is pushed and then the oldest leaves both.
bool MarkerRepeatWindow::accept(const std::string& key) {
    if (set_.count(key)) {
        return false;
    }
    keys_.push_back(key);
    set_.insert(key);
    if (keys_.size() > kMarkerDedupeWindow) {
        set_.erase(keys_.front());
        keys_.pop_front();
    }
    return true;
}

void MarkerRepeatWindow::clear() {
    keys_.clear();
    set_.clear();
}

// An absent label counts as empty, so a marker with no label and one with an empty label share a
// key; type mic_start at clock time T with no label gives "mic_start|T|".
std::string markerRepeatKey(const MarkerWire& marker) {
    return marker.type + "|" + marker.clockTime + "|" + marker.label.value_or("");
}

RecorderMarkerLog::RecorderMarkerLog(Clock& clock, ArmWatch armWatch, QObject* timerContext)
    : clock_(clock), armWatch_(std::move(armWatch)), timerContext_(timerContext) {}

// The retry callback captures this, so any timer still pending is cancelled after the final write.
RecorderMarkerLog::~RecorderMarkerLog() {
    writeHeldRowsForQuit(); // what an owner left held is not dropped without a trace
    if (retryTimer_) {
        retryTimer_->cancel();
    }
}

// Every trailing line feed is cut before escaping; for a row of only line feeds, find_last_not_of
// gives npos, npos + 1 wraps to 0, and the text is empty.
std::string markerRowLogText(const std::string& row) {
    return escapeControl(row.substr(0, row.find_last_not_of('\n') + 1));
}

namespace {

std::string fileNameOf(const QString& csv) {
    return escapeControl(QFileInfo(csv).fileName().toStdString());
}

} // namespace

RecorderMarkerLog::Outcome RecorderMarkerLog::appendOrHold(const QString& csv, std::string row,
                                                           QString* error) {
    // Held rows go first so each file receives its rows in arrival order; full names the files
    // still refusing them.
    const auto full = appendHeldRows();
    if (const auto it = full.find(csv); it != full.end()) {
        *error = it->second; // its earlier rows still wait: this one goes after them
    } else {
        // The row is tried directly only when its file has nothing waiting; code carries the
        // system error so a full disk is told apart from a failure that will not pass.
        int code = 0;
        if (appendMarkerLogRow(csv, row, error, &code)) {
            return Outcome::written;
        }
        if (!isNoSpaceError(code)) {
            return Outcome::lost; // it would never go in: nothing waits behind it
        }
    }
    // The arrival number orders rows across files for dropOldestHeldRow and for the quit log.
    held_[csv].push_back(HeldRow{nextRowNumber_++, std::move(row)});
    ++heldCount_;
    // Past the cap, the oldest held row over all files goes, never this newest one. Only the first
    // drop since the queue last emptied is logged; droppedHeldRows_ counts the rest for the
    // summary.
    if (heldCount_ > kMaxHeldMarkerRows) {
        dropOldestHeldRow();
        if (droppedHeldRows_++ == 0) {
            logLine(LogPrefix::recorder, "more than " + std::to_string(kMaxHeldMarkerRows) +
                                             " marker rows wait for the log — dropping the oldest");
        }
    }
    armRetry();
    return Outcome::held;
}

bool RecorderMarkerLog::writeRow(const QString& csv, const std::string& row,
                                 const std::string& failure) {
    QString error;
    switch (appendOrHold(csv, row, &error)) {
    case Outcome::written:
        return true;
    case Outcome::held:
        logLine(LogPrefix::recorder, failure + error.toStdString() + " — row kept, " +
                                         std::to_string(heldCount_) + " waiting");
        return false;
    case Outcome::lost:
        logLine(LogPrefix::recorder, failure + error.toStdString() + " — row lost from " +
                                         fileNameOf(csv) + ": " + markerRowLogText(row));
        return false;
    }
    return false;
}

// Each queue is oldest first and never empty, so the oldest row overall has the smallest front
// number; fronts 7 and 3 pick the file with 3. A file whose queue empties is removed.
void RecorderMarkerLog::dropOldestHeldRow() {
    auto oldest = held_.end();
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (oldest == held_.end() || it->second.front().number < oldest->second.front().number) {
            oldest = it;
        }
    }
    if (oldest == held_.end()) {
        return;
    }
    oldest->second.pop_front();
    --heldCount_;
    if (oldest->second.empty()) {
        held_.erase(oldest);
    }
}

// Per file, rows are written from the front until one meets a full disk: it and those behind it
// stay, and the file's reason goes into full. A row failing otherwise is logged and popped, so it
// never blocks the rows after it.
std::map<QString, QString> RecorderMarkerLog::appendHeldRows() {
    std::map<QString, QString> full;
    size_t written = 0;
    for (auto file = held_.begin(); file != held_.end();) {
        auto& rows = file->second;
        while (!rows.empty()) {
            QString error;
            int code = 0;
            if (appendMarkerLogRow(file->first, rows.front().row, &error, &code)) {
                ++written;
            } else if (isNoSpaceError(code)) {
                full[file->first] = error;
                break;
            } else {
                logLine(LogPrefix::recorder, "held marker row not written: " +
                                                 error.toStdString() + " — row lost from " +
                                                 fileNameOf(file->first) + ": " +
                                                 markerRowLogText(rows.front().row));
            }
            rows.pop_front();
            --heldCount_;
        }
        file = rows.empty() ? held_.erase(file) : std::next(file);
    }
    if (written > 0) {
        logLine(LogPrefix::recorder,
                std::to_string(written) + " held marker rows written" +
                    (heldCount_ == 0 ? std::string()
                                     : ", " + std::to_string(heldCount_) + " still wait") +
                    (droppedHeldRows_ > 0 && heldCount_ == 0
                         ? "; " + std::to_string(droppedHeldRows_) + " older ones were dropped"
                         : std::string()));
    }
    // Once nothing waits, the drop count starts over and the timer stops, so an idle log keeps no
    // timer.
    if (heldCount_ == 0) {
        droppedHeldRows_ = 0;
        if (retryTimer_) {
            retryTimer_->cancel();
            retryTimer_.reset();
        }
    }
    return full;
}

void RecorderMarkerLog::retryHeldRows() {
    appendHeldRows();
    if (heldCount_ > 0) {
        armRetry();
    }
}

void RecorderMarkerLog::writeHeldRowsForQuit() {
    if (heldCount_ == 0) {
        return;
    }
    const auto full = appendHeldRows();
    std::vector<std::pair<uint64_t, std::string>> left;
    for (const auto& [csv, rows] : held_) {
        for (const HeldRow& row : rows) {
            const auto why = full.find(csv);
            left.emplace_back(row.number, "marker row not written at quit (" +
                                              (why != full.end() ? why->second.toStdString()
                                                                 : std::string("no space")) +
                                              ") — " + fileNameOf(csv) + ": " +
                                              markerRowLogText(row.row));
        }
    }
    // Sorting on arrival numbers logs the rows in the order they came across files, not grouped by
    // path.
    std::sort(left.begin(), left.end());
    for (const auto& [number, line] : left) {
        logLine(LogPrefix::recorder, line);
    }
    // With nothing kept, the destructor's own call after an explicit one finds heldCount_ zero and
    // returns at once.
    held_.clear();
    heldCount_ = 0;
    if (retryTimer_) {
        retryTimer_->cancel();
        retryTimer_.reset();
    }
}

void RecorderMarkerLog::armRetry() {
    if (retryTimer_ || !timerContext_) {
        return;
    }
    retryTimer_ = clock_.startTimer(kMarkerRetryMs, timerContext_, [this] {
        // The handle is cleared before retrying so retryHeldRows can arm a fresh timer; were it
        // still set, armRetry would return early and retries would stop.
        retryTimer_.reset();
        retryHeldRows();
    });
}

void RecorderMarkerLog::handleIncomingMarker(const MarkerWire& marker) {
    // The key is remembered before any write, so a marker whose row was not written is still
    // dropped as a repeat when it comes again.
    if (!window_.accept(markerRepeatKey(marker))) {
        return;
    }
    // The file is chosen by the current time, not by the marker's clock time.
    const auto urls = makeOutputURLs(clock_.nowSec());
    if (!urls) {
        logLine(LogPrefix::recorder, "marker drop — no station folder");
        return;
    }
    const std::string row = markerLogRow(marker.clockTime, marker.type, marker.label.value_or(""),
                                         marker.durationSec.value_or(0));
    if (!writeRow(urls->csv, row, "marker CSV append failed: ")) {
        return;
    }
    const std::string type = escapeControl(marker.type);
    const std::string clockTime = escapeControl(marker.clockTime);
    logLine(LogPrefix::recorder, "marker [" + type + " @ " + clockTime + "]" +
                                     (marker.testMode.value_or(false) ? " (test_mode)" : "") +
                                     " → " + QFileInfo(urls->csv).fileName().toStdString());
    if (!kVerboseTimingDiagnostics) {
        return;
    }
    const double recvNow = clock_.nowSec();
    std::string delta = "unparseable";
    // The delta is receipt time minus the sender's stamp in milliseconds: receipt at 100.250 s for
    // a stamp of 100.000 s gives 250ms.
    if (const auto sent = parseIso8601WithFraction(marker.wallClockIso8601)) {
        delta = std::to_string(std::llround((recvNow - *sent) * 1000.0)) + "ms";
    }
    logLine(LogPrefix::diag, "recv " + type + " emit_clock=" + clockTime + " recv_wall=" +
                                 formatLocalClockMillis(recvNow) + " recv-emit_delta=" + delta);
    if (marker.type == "mic_start") {
        if (armWatch_) {
            armWatch_(recvNow, marker.clockTime);
        }
        logLine(LogPrefix::diag,
                "armed first-non-silent watch (mic_start emit_clock=" + clockTime + ")");
    }
}

// No repeat check; without a station folder the row is skipped without a line, and a failed append
// is logged by writeRow.
void RecorderMarkerLog::appendSyntheticMarker(const std::string& clockTime, const std::string& type,
                                              const std::string& label, double durationSec) {
    const auto urls = makeOutputURLs(clock_.nowSec());
    if (!urls) {
        return;
    }
    writeRow(urls->csv, markerLogRow(clockTime, type, label, durationSec),
             "synthetic marker append failed: ");
}
