// The recorder's day files: opening one and swapping it in, closing it, the manifest and
// marker-log header the disk did not take, a day file that cannot be opened yet (a start's or
// the new day's), and the midnight rollover.
#include "capture/DayFileOpening.h"
#include "capture/QualityLevel.h"
#include "capture/WSRecorder.h"
#include "platform/Log.h"
#include "platform/NumberFormat.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace {

void logRecorder(const std::string& text) {
    logLine(LogPrefix::recorder, text);
}

} // namespace

// ---- Day files -----------------------------------------------------------------------

bool WSRecorder::openMP3File(const OutputURLs& urls, const AudioFormat& sourceFormat, double now,
                             std::unique_ptr<DayFileSink>* previous, QString* why,
                             std::optional<double> lostSince, std::string* fileOpenError) {
    DayFileRequest request;
    request.urls = urls;
    request.sourceFormat = sourceFormat;
    request.now = now;
    request.sourceMode = state_.source;
    request.preset = WSQualityLevel::current();
    request.inputDeviceName = [this] { return lineInputDeviceName_; };
    request.lostSince = lostSince;
    request.makeEncoder = options_.makeEncoder;
    DayFileOpenResult result = openDayFile(request, clock_);
    if (fileOpenError && result.failure == DayFileOpenResult::Failure::fileOpen) {
        *fileOpenError = result.error;
    }
    if (!result.sink) {
        const QString name = QFileInfo(urls.audio).fileName();
        *why = result.failure == DayFileOpenResult::Failure::encoderSetUp
                   ? QStringLiteral("the MP3 encoder could not be set up for %1").arg(name)
                   : QStringLiteral("%1 could not be opened (%2)")
                         .arg(name, QString::fromStdString(result.error));
        return false;
    }
    activeSampleRate_ = result.sink->sampleRate;
    activeBitrateKbps_ = result.sink->bitrateKbps;
    result.sink->opening = ++state_.lastRecordingOpening;
    // The new file is in place before the old one is touched: no buffer goes nowhere.
    std::unique_ptr<DayFileSink> old = pipeline_->swapSink(std::move(result.sink));
    state_.lastRecordingPath = urls.audio.toStdString();
    state_.writeFailure.reset(); // a new file: what the old one did not take is over
    if (previous) {
        *previous = std::move(old);
    } else {
        closeSink(std::move(old));
    }
    keepMissingDayFiles(std::move(result.missing));
    return true;
}

void WSRecorder::keepMissingDayFiles(MissingDayFiles missing) {
    if (!missingDayFiles_.empty() && !missingDayFiles_.writeMissing()) {
        if (missing.manifest && missing.manifestPath == missingDayFiles_.manifestPath &&
            missing.audio == missingDayFiles_.audio) {
            missing.manifest = missingDayFiles_.manifest; // the earlier opening's start counts
        } else if (missingDayFiles_.manifest) {
            logRecorder("manifest never written: " +
                        escapeControl(missingDayFiles_.manifestPath.toStdString()));
        }
    }
    missingDayFiles_ = std::move(missing);
    if (!missingDayFiles_.empty()) {
        armDayFileRetry();
    }
}

void WSRecorder::closeSink(std::unique_ptr<DayFileSink> sink) {
    if (!sink || !sink->encoder) {
        return;
    }
    sink->settleGap(); // what arrived during a gap fill reaches the file before it closes
    if (!sink->encoder->close()) {
        logRecorder("closing " + escapeControl(sink->audioPath) +
                    " failed: " + sink->encoder->lastWriteError());
    }
}

void WSRecorder::finalizeEncoder() {
    const auto path = state_.lastRecordingPath;
    closeSink(pipeline_->swapSink(nullptr));
    if (path) {
        logRecorder("stopped → " + *path);
    }
}

void WSRecorder::cancelEncoderAfterAbortedStart() {
    closeSink(pipeline_->swapSink(nullptr));
    pipeline_->dropResampler();
}

// ---- Day files that cannot be opened yet ---------------------------------------------

std::optional<OutputURLs> WSRecorder::dayFilesOrTrouble(double dayOf) {
    std::string error;
    auto urls = makeOutputURLsQuietly(dayOf, &error);
    if (!urls) {
        if (!state_.dayFile) {
            logRecorder("could not resolve output folder");
        }
        dayFileMissing({dayAudioPathAt(dayOf).toStdString(), error, true}, clock_.nowSec());
    }
    return urls;
}

void WSRecorder::dayFileMissing(const DayFileTrouble& trouble, double now) {
    if (!state_.audioLostSince) {
        state_.audioLostSince = now;
    }
    const std::string what = trouble.folder ? "recordings folder" : "day file";
    const std::string said = trouble.error + " — " +
                             escapeControl(trouble.folder ? folderOf(trouble.path) : trouble.path);
    switch (dayFileLog_.note(said, now)) {
    case OutageLog::Line::first:
    case OutageLog::Line::causeChanged:
        logRecorder(what + " cannot be created yet: " + said + "; trying again every second");
        break;
    case OutageLog::Line::reminder:
        logRecorder(what + " still cannot be created after " +
                    minutesAndSecondsText(dayFileLog_.lastedSec(now)) + ": " + said +
                    "; trying again every second");
        break;
    case OutageLog::Line::none:
        break;
    }
    if (!state_.isRecording()) {
        enterWaitToRecord();
        // A start opens its input only once the file can be made. A recording keeps a lost
        // input: it is still away until it opens again.
        state_.inputAway.reset();
    }
    if (state_.dayFile != trouble) {
        state_.dayFile = trouble;
        show();
    }
    armDayFileRetry();
}

void WSRecorder::endDayFileTrouble() {
    state_.dayFile.reset();
    dayFileLog_.end();
}

void WSRecorder::keepTryingNewDayFile(const DayFileTrouble& trouble, double lostSince) {
    finalizeEncoder(); // the old day's file ends complete
    state_.writeFailure.reset();
    state_.audioLostSince = lostSince;
    dayFileMissing(trouble, clock_.nowSec());
}

void WSRecorder::armDayFileRetry() {
    if (dayFileRetry_) {
        return;
    }
    dayFileRetry_ = clock_.startTimer(kDayFileRetryMs, this, [this] {
        dayFileRetry_.reset();
        retryDayFiles();
    });
}

void WSRecorder::cancelDayFileRetry() {
    if (dayFileRetry_) {
        dayFileRetry_->cancel();
        dayFileRetry_.reset();
    }
}

bool WSRecorder::dayFileRetryNeeded() const {
    return state_.dayFile || !missingDayFiles_.empty();
}

void WSRecorder::retryDayFiles() {
    if (!missingDayFiles_.empty()) {
        missingDayFiles_.writeMissing();
    }
    if (state_.dayFile) {
        retryMissingDayFile();
    }
    if (dayFileRetryNeeded()) {
        armDayFileRetry();
    }
}

void WSRecorder::retryMissingDayFile() {
    if (state_.activity == RecorderState::Activity::starting) {
        return; // the input opens for the start: its outcome goes on
    }
    // A plain open first: while the disk stays full it fails without the opening's lines.
    // Every try makes the folder first: it may have gone and come back empty meanwhile. The
    // new day's file is that of the rollover's day; a start's, that of the day it is made on.
    const double now = clock_.nowSec();
    const bool newDay = state_.isRecording();
    const auto urls = dayFilesOrTrouble(newDay ? state_.audioLostSince.value_or(now) : now);
    if (!urls) {
        return;
    }
    std::string error;
    if (!dayFileCanBeOpened(urls->audio, &error)) {
        dayFileMissing({urls->audio.toStdString(), error}, now);
        return;
    }
    if (newDay) {
        const auto format = pipeline_->resamplerOutFormat();
        if (!format) {
            dayFileMissing({urls->audio.toStdString(), "the audio converter is not ready"}, now);
            return;
        }
        openNewDayFile(*urls, *format);
    } else {
        startWithDayFile(*urls, now);
    }
}

void WSRecorder::openNewDayFile(const OutputURLs& urls, const AudioFormat& format) {
    const double lostSince = state_.audioLostSince.value_or(clock_.nowSec());
    QString why;
    std::string openError;
    if (!openMP3File(urls, format, lostSince, nullptr, &why, lostSince, &openError)) {
        dayFileMissing(
            {urls.audio.toStdString(), openError.empty() ? why.toStdString() : openError},
            clock_.nowSec());
        return;
    }
    endDayFileTrouble();
    state_.audioLostSince.reset();
    show();
    logRecorder("rolled over → " + urls.audio.toStdString() + " (" +
                formatFixed(clock_.nowSec() - lostSince, 1) +
                " s late; the time before is silence)");
}

void WSRecorder::startWithDayFile(const OutputURLs& urls, double now) {
    QFile::remove(urls.peaks);
    if (state_.source == WSRecorderSourceMode::lineInput) {
        openInputForStart(); // the day file is opened once the input is
        return;
    }
    const auto converterOutput = pipeline_->resamplerOutFormat();
    if (!state_.linkConnected || !converterOutput) {
        endActivity();
        state_.autoResumeArmed = true;
        show();
        return;
    }
    openStartDayFile(urls, *converterOutput, now);
}

// ---- Midnight ------------------------------------------------------------------------

void WSRecorder::armMidnightTimer() {
    if (midnightTimer_) {
        midnightTimer_->cancel();
    }
    const double delay = rolloverDelaySec(clock_.nowSec());
    midnightTimer_ =
        clock_.startTimer(static_cast<int64_t>(std::ceil(delay * 1000.0)), this, [this] {
            midnightTimer_.reset();
            handleMidnightRollover();
        });
    logRecorder("midnight rollover armed in " + minutesAndSecondsText(delay));
}

void WSRecorder::cancelMidnightTimer() {
    if (midnightTimer_) {
        midnightTimer_->cancel();
        midnightTimer_.reset();
    }
}

void WSRecorder::handleMidnightRollover() {
    logRecorder("midnight rollover firing");
    if (!state_.isRecording()) {
        return;
    }
    const double now = clock_.nowSec();
    if (state_.lastRecordingPath == dayAudioPathAt(now).toStdString()) {
        // The clock was set back: still the same day.
        logRecorder("midnight rollover skipped — the clock still reads " +
                    isoDateString(now).toStdString());
        armMidnightTimer();
        return;
    }
    endDayFileTrouble(); // a day file still being tried gives way to the new day's
    state_.audioLostSince.reset();
    const auto format = pipeline_->resamplerOutFormat();
    if (!format) {
        // Nothing can be recorded into the new day: the old day's file ends complete.
        logRecorder("rollover failed — pipeline not ready");
        stopRecording();
        show("Recording stopped at midnight — the audio converter was not ready.");
        armMidnightTimer();
        return;
    }
    // Like a full disk, whatever stands in the way of the new day's file (its folder, the file,
    // its encoder): recording goes on, the file is tried again every second, and the time until
    // it opens is silence in it.
    std::string folderError;
    const auto urls = makeOutputURLsQuietly(now, &folderError);
    if (!urls) {
        logRecorder("rollover failed — the recordings folder could not be made");
        keepTryingNewDayFile({dayAudioPathAt(now).toStdString(), folderError, true}, now);
        armMidnightTimer();
        return;
    }
    QFile::remove(urls->peaks);
    QString why;
    std::string openError;
    std::unique_ptr<DayFileSink> previous;
    if (openMP3File(*urls, *format, now, &previous, &why, std::nullopt, &openError)) {
        if (previous) {
            // None when the day before never got its file open.
            const std::string oldPath = previous->audioPath;
            closeSink(std::move(previous));
            logRecorder("stopped → " + oldPath);
        }
        show(RecordingNews::rolledOver);
        logRecorder("rolled over → " + urls->audio.toStdString());
        armMidnightTimer();
        return;
    }
    logRecorder("rollover failed to open new MP3");
    keepTryingNewDayFile(
        {urls->audio.toStdString(), openError.empty() ? why.toStdString() : openError}, now);
    armMidnightTimer();
}
