#include "capture/RecorderMarkerLog.h"

#include "archive/Constants.h"
#include "archive/MarkerLog.h"
#include "capture/RecorderDayFiles.h"
#include "platform/IsoTime.h"
#include "platform/Log.h"

#include <QFileInfo>
#include <cmath>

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

std::string markerRepeatKey(const MarkerWire& marker) {
    return marker.type + "|" + marker.clockTime + "|" + marker.label.value_or("");
}

RecorderMarkerLog::RecorderMarkerLog(Clock& clock, ArmWatch armWatch, QObject* timerContext)
    : clock_(clock), armWatch_(std::move(armWatch)), timerContext_(timerContext) {}

RecorderMarkerLog::~RecorderMarkerLog() {
    if (retryTimer_) {
        retryTimer_->cancel();
    }
}

bool RecorderMarkerLog::appendOrHold(const QString& csv, std::string row, QString* error) {
    if (appendHeldRows(error) && appendMarkerLogRow(csv, row, error)) {
        return true;
    }
    held_.push_back(HeldRow{csv, std::move(row)});
    if (held_.size() > kMaxHeldMarkerRows) {
        held_.pop_front();
        if (droppedHeldRows_++ == 0) {
            logLine(LogPrefix::recorder, "more than " + std::to_string(kMaxHeldMarkerRows) +
                                             " marker rows wait for the log — dropping the oldest");
        }
    }
    armRetry();
    return false;
}

bool RecorderMarkerLog::appendHeldRows(QString* error) {
    size_t written = 0;
    while (!held_.empty() && appendMarkerLogRow(held_.front().csv, held_.front().row, error)) {
        held_.pop_front();
        ++written;
    }
    if (written > 0) {
        logLine(LogPrefix::recorder,
                std::to_string(written) + " held marker rows written" +
                    (held_.empty() ? std::string()
                                   : ", " + std::to_string(held_.size()) + " still wait") +
                    (droppedHeldRows_ > 0 && held_.empty()
                         ? "; " + std::to_string(droppedHeldRows_) + " older ones were dropped"
                         : std::string()));
    }
    if (held_.empty()) {
        droppedHeldRows_ = 0;
        if (retryTimer_) {
            retryTimer_->cancel();
            retryTimer_.reset();
        }
    }
    return held_.empty();
}

void RecorderMarkerLog::retryHeldRows() {
    QString error;
    if (!appendHeldRows(&error)) {
        armRetry();
    }
}

void RecorderMarkerLog::armRetry() {
    if (retryTimer_ || !timerContext_) {
        return;
    }
    retryTimer_ = clock_.startTimer(kMarkerRetryMs, timerContext_, [this] {
        retryTimer_.reset();
        retryHeldRows();
    });
}

void RecorderMarkerLog::handleIncomingMarker(const MarkerWire& marker) {
    if (!window_.accept(markerRepeatKey(marker))) {
        return;
    }
    const auto urls = makeOutputURLs(clock_.nowSec());
    if (!urls) {
        logLine(LogPrefix::recorder, "marker drop — no station folder");
        return;
    }
    const std::string row = markerLogRow(marker.clockTime, marker.type, marker.label.value_or(""),
                                         marker.durationSec.value_or(0));
    QString error;
    if (!appendOrHold(urls->csv, row, &error)) {
        logLine(LogPrefix::recorder, "marker CSV append failed: " + error.toStdString() +
                                         " — row kept, " + std::to_string(held_.size()) +
                                         " waiting");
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

void RecorderMarkerLog::appendSyntheticMarker(const std::string& clockTime, const std::string& type,
                                              const std::string& label, double durationSec) {
    const auto urls = makeOutputURLs(clock_.nowSec());
    if (!urls) {
        return;
    }
    QString error;
    if (!appendOrHold(urls->csv, markerLogRow(clockTime, type, label, durationSec), &error)) {
        logLine(LogPrefix::recorder, "synthetic marker append failed: " + error.toStdString() +
                                         " — row kept, " + std::to_string(held_.size()) +
                                         " waiting");
    }
}
