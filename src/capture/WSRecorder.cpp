#include "capture/WSRecorder.h"

#include "capture/DayFileOpening.h"
#include "capture/QualityLevel.h"
#include "capture/WSAudioServer.h"
#include "capture/WSMarkerServer.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/NumberFormat.h"
#include "platform/VectorMath.h"

#include <QFile>
#include <cmath>

namespace {

WSRecorderOptions withClock(Clock& clock) {
    WSRecorderOptions options;
    options.clock = &clock;
    return options;
}

void logRecorder(const std::string& text) {
    logLine(LogPrefix::recorder, text);
}

std::string sourceName(WSRecorderSourceMode mode) {
    return mode == WSRecorderSourceMode::lineInput ? "line input" : "Brightdeck TCP";
}

} // namespace

WSRecorder::WSRecorder(Clock& clock, QObject* parent) : WSRecorder(withClock(clock), parent) {}

WSRecorder::WSRecorder(WSRecorderOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), clock_(*options_.clock),
      levelHost_(std::make_shared<std::atomic<RecorderHost*>>(nullptr)),
      markerLog_(
          clock_,
          [this](double armedAt, const std::string& emitClockTime) {
              pipeline_->armNonSilentWatch(armedAt, emitClockTime);
          },
          this),
      handshakeCount_(std::make_shared<std::atomic<uint64_t>>(0)) {
    if (!options_.makeCaptureSource) {
        options_.makeCaptureSource = [] { return std::make_unique<CaptureInput>(); };
    }
    CapturePipeline::Reports reports;
    reports.level = [levelHost = levelHost_](float db) {
        if (RecorderHost* host = levelHost->load()) {
            host->setRecordingInputDb(db);
        }
    };
    // The capture threads are stopped before this object goes, so posting with it as the
    // context is safe from there; a post still queued when it goes is dropped.
    reports.peaks = [this](std::vector<float> rms) {
        postToMain(this, [this, rms = std::move(rms)] {
            if (RecorderHost* h = host()) {
                for (float value : rms) {
                    h->appendLivePeak(value, kPeakBucketSec);
                }
            }
        });
    };
    // A report is about the file being recorded only while that opening of it is still open:
    // one about the day before, handled after a rollover, or about the same file before a
    // stop and a new start, changes nothing.
    reports.writeFailed = [this](uint64_t opening, const std::string& error) {
        postToMain(this, [this, opening, error] {
            if (state_.isOpenDayFile(opening)) {
                state_.writeFailure = error;
                show();
            }
        });
    };
    reports.writeRecovered = [this](uint64_t opening) {
        postToMain(this, [this, opening] {
            if (state_.isOpenDayFile(opening) && state_.writeFailure) {
                state_.writeFailure.reset();
                show();
            }
            // The disk takes bytes again: what it did not take of the day's files goes now.
            // The tries go on while a day file still waits to be opened (the report may be
            // about the day before).
            if (!missingDayFiles_.empty() && missingDayFiles_.writeMissing() &&
                !dayFileRetryNeeded()) {
                cancelDayFileRetry();
            }
        });
    };
    pipeline_ = std::make_shared<CapturePipeline>(clock_, std::move(reports));

    const WSQualityLevel preset = WSQualityLevel::current();
    activeSampleRate_ = preset.sampleRate();
    activeBitrateKbps_ = preset.bitrateKbps();
    pipeline_->setTargetRate(activeSampleRate_);
}

WSRecorder::~WSRecorder() {
    cancelMidnightTimer();
    cancelDayFileRetry();
    // No thread may call into the pipeline once this object is gone.
    if (audioServer_) {
        audioServer_->stop();
    }
    if (markerServer_) {
        markerServer_->stop();
    }
    stopLineInput();
    audioServer_.reset();
    markerServer_.reset();
    // An open day file is flushed and closed with its encoder.
    pipeline_->swapSink(nullptr);
    keepMissingDayFiles({}); // one last try
    // No marker comes any more: held rows get their last try, the rest is logged whole.
    markerLog_.writeHeldRowsForQuit();
}

// ---- Host ----------------------------------------------------------------------------

void WSRecorder::setController(RecorderHost* host) {
    controller_ = host;
    controllerLifetime_ = host ? host->hostObject() : nullptr;
    levelHost_->store(controllerLifetime_ ? host : nullptr);
    if (controllerLifetime_) {
        connect(
            controllerLifetime_, &QObject::destroyed, this,
            [levelHost = levelHost_] { levelHost->store(nullptr); }, Qt::DirectConnection);
    }
}

RecorderHost* WSRecorder::host() const {
    return controllerLifetime_ ? controller_ : nullptr;
}

void WSRecorder::show(std::string notice) {
    state_.notice = std::move(notice);
    state_.news = RecordingNews::none;
    sendStatus();
}

void WSRecorder::show(RecordingNews news) {
    state_.notice.clear();
    state_.news = news;
    sendStatus();
}

void WSRecorder::sendStatus() {
    const RecorderStatus status = recorderStatus(state_);
    if (RecorderHost* h = host()) {
        h->setRecorderStatus(QString::fromStdString(status.text), status.outage);
    }
}

void WSRecorder::setHostRecordingFlag(bool on) {
    if (RecorderHost* h = host()) {
        h->setRecordingFlag(on);
    }
}

void WSRecorder::setHostInputLevel(float db) {
    if (RecorderHost* h = host()) {
        h->setRecordingInputDb(db);
    }
}

// ---- State read by others ------------------------------------------------------------

double WSRecorder::currentRecordingDurationSec() const {
    if (!state_.isRecording() || activeSampleRate_ <= 0) {
        return 0.0;
    }
    return double(pipeline_->framesWritten()) / activeSampleRate_;
}

uint16_t WSRecorder::audioListenerPort() const {
    return audioServer_ ? audioServer_->port() : 0;
}

uint16_t WSRecorder::markerListenerPort() const {
    return markerServer_ ? markerServer_->port() : 0;
}

// ---- Source modes --------------------------------------------------------------------

void WSRecorder::applySourceMode(WSRecorderSourceMode mode) {
    logRecorder("applySourceMode(" + std::string(rawValue(mode)) + ")");
    if (state_.recordingOrStarting()) {
        stopRecording();
    }
    tearDownSource();
    state_.source = mode;
    pipeline_->setBuildsConverterFromBuffers(mode == WSRecorderSourceMode::lineInput);
    if (mode == WSRecorderSourceMode::lineInput) {
        show("Source: Line Input (engine on demand)");
    } else {
        startTCPListener();
    }
}

void WSRecorder::tearDownSource() {
    stopLineInput();
    ++linkEpoch_; // whatever the old servers posted is no longer about a current link
    if (audioServer_) {
        audioServer_->stop();
        audioServer_.reset();
    }
    if (markerServer_) {
        markerServer_->stop();
        markerServer_.reset();
    }
    pipeline_->dropResampler();
    state_.linkConnected = false;
    setHostInputLevel(kSilenceDbFS);
    markerLog_.clearRepeats();
}

void WSRecorder::startTCPListener() {
    ++linkEpoch_;
    const uint64_t epoch = linkEpoch_;
    auto audio = std::make_unique<WSAudioServer>(options_.audioPort);
    auto pipeline = pipeline_;
    auto handshakes = handshakeCount_;
    // These run on the server's queue: they must never wait for the main thread.
    audio->onHandshake = [this, pipeline, handshakes, epoch](const AudioFormat& format) {
        // The converter is built here, so no buffer of the new connection is dropped
        // while the main thread catches up.
        const uint64_t tag = ++*handshakes;
        const bool built = pipeline->buildResampler(format, tag);
        postToMain(this, [this, format, built, tag, epoch] {
            if (epoch == linkEpoch_) {
                handleTCPHandshake(format, built, tag);
            }
        });
    };
    audio->onBuffer = [pipeline](const PcmBuffer& buffer) { pipeline->handleSourceBuffer(buffer); };
    audio->onDisconnect = [this, handshakes, epoch] {
        const uint64_t tag = handshakes->load();
        postToMain(this, [this, tag, epoch] {
            if (epoch == linkEpoch_) {
                handleTCPDisconnect(tag);
            }
        });
    };
    audio->start();
    audioServer_ = std::move(audio);

    auto markers = std::make_unique<WSMarkerServer>(options_.markerPort);
    markers->onMarker = [this](const MarkerWire& marker) {
        postToMain(this, [this, marker] { markerLog_.handleIncomingMarker(marker); });
    };
    markers->start();
    markerServer_ = std::move(markers);

    show("Listening for Brightdeck (audio :" + std::to_string(audioServer_->port()) +
         ", markers :" + std::to_string(markerServer_->port()) + ")…");
}

void WSRecorder::handleTCPHandshake(const AudioFormat& format, bool converterBuilt, uint64_t tag) {
    if (!converterBuilt) {
        logRecorder("handshake reject — could not build resampler from " + describeFormat(format));
        return;
    }
    state_.linkConnected = true;
    connectedTag_ = tag;
    if (state_.isRecording()) {
        show(RecordingNews::linkReconnected);
    } else if (state_.isWaitingToRecord()) {
        // The start waiting for its day file goes on, with this link's converter.
    } else if (state_.autoResumeArmed) {
        logRecorder("auto-resume firing (handshake just landed)");
        state_.autoResumeArmed = false;
        startRecording();
    } else {
        show("Brightdeck connected (" + std::to_string(static_cast<int64_t>(format.sampleRate)) +
             " Hz / " + std::to_string(format.channels) + " ch) — press Ctrl+R to record");
    }
}

void WSRecorder::handleTCPDisconnect(uint64_t tag) {
    if (!state_.linkConnected || tag < connectedTag_) {
        return; // about a connection that was already handled or replaced
    }
    state_.linkConnected = false;
    setHostInputLevel(kSilenceDbFS);
    pipeline_->dropResamplerUpTo(tag);
    if (state_.isRecording()) {
        logRecorder("Brightdeck dropped while recording — closing file, will resume on reconnect");
        stopRecording();
        state_.autoResumeArmed = true;
        show("Brightdeck dropped — recording will resume automatically on reconnect.");
    } else if (state_.isWaitingToRecord()) {
        // Without a link there is nothing to record yet: its return starts again.
        endActivity();
        state_.autoResumeArmed = true;
        logRecorder("Brightdeck dropped while waiting to record — will start on reconnect");
        show();
    } else {
        show("Brightdeck disconnected — listening for reconnect…");
    }
}

// ---- Start and stop ------------------------------------------------------------------

bool WSRecorder::toggleRecording() {
    logRecorder(std::string("toggleRecording() — current isRecording=") +
                (state_.isRecording() ? "true" : "false") +
                ", source=" + std::string(rawValue(state_.source)));
    return state_.recordingOrStarting() ? stop() : start();
}

bool WSRecorder::start() {
    if (state_.recordingOrStarting()) {
        logRecorder(std::string("start() — ") +
                    (state_.isRecording() ? "already recording" : "a start is already under way") +
                    "; nothing to start");
        return state_.isRecording();
    }
    logRecorder("start() — starting (" + sourceName(state_.source) + ")");
    // A manual start disarms only once it records: one that fails (no playout program yet)
    // leaves an armed auto-resume waiting for the handshake.
    startRecording();
    if (state_.isRecording()) {
        state_.autoResumeArmed = false;
    } else if (state_.waitingForLink()) {
        show();
    }
    return state_.isRecording();
}

bool WSRecorder::stop() {
    if (!state_.recordingOrStarting()) {
        logRecorder("stop() — nothing under way; nothing to stop");
        return state_.isRecording();
    }
    logRecorder(std::string("stop() — ") +
                (state_.isRecording() ? "stopping the recording" : "giving up the start") + " (" +
                sourceName(state_.source) + ")");
    state_.autoResumeArmed = false; // a manual stop always disarms
    stopRecording();
    return state_.isRecording();
}

bool WSRecorder::toggle(std::optional<WSRecorderSourceMode> source) {
    if (source && *source != state_.source) {
        applySourceMode(*source);
    }
    return toggleRecording();
}

void WSRecorder::requestAutoResume() {
    if (state_.recordingOrStarting()) {
        return;
    }
    state_.autoResumeArmed = true;
    logRecorder("auto-resume armed (source=" + std::string(rawValue(state_.source)) + ")");
    if (state_.source == WSRecorderSourceMode::lineInput || state_.linkConnected) {
        startRecording();
        state_.autoResumeArmed = false;
    } else {
        show();
    }
}

void WSRecorder::failStart(const QString& why) {
    endActivity();
    show("Recording did not start — " + why.toStdString() + ".");
}

void WSRecorder::startRecording() {
    if (state_.recordingOrStarting()) {
        return;
    }
    const double now = clock_.nowSec();
    const auto converterOutput = pipeline_->resamplerOutFormat();
    if (state_.source == WSRecorderSourceMode::brightdeckTCP &&
        !(state_.linkConnected && converterOutput)) {
        // Without a link there is nothing to record: said first, whatever the day's folder.
        std::string unused;
        if (const auto urls = makeOutputURLsQuietly(now, &unused)) {
            QFile::remove(urls->peaks); // like every start attempt
        }
        if (RecorderHost* h = host()) {
            h->showAlert(
                QStringLiteral("Brightdeck not connected"),
                QStringLiteral("Recording can't start until Brightdeck's audio handshake "
                               "completes. Make sure Brightdeck is running with the Wavestow "
                               "toggle on."));
        }
        return;
    }
    state_.activity = RecorderState::Activity::starting;
    const auto urls = dayFilesOrTrouble(now);
    if (!urls) {
        return;
    }
    QFile::remove(urls->peaks); // rebuilt from the file later; a failure changes nothing
    if (state_.source == WSRecorderSourceMode::lineInput) {
        openInputForStart();
        return;
    }
    openStartDayFile(*urls, *converterOutput, now);
}

bool WSRecorder::openStartDayFile(const OutputURLs& urls, const AudioFormat& format, double now) {
    // After a wait for the day file, the time since the start became lost is silence in it,
    // never reaching back before the day began.
    std::optional<double> lostSince;
    if (state_.audioLostSince) {
        lostSince = std::max(*state_.audioLostSince, startOfLocalDay(now));
    }
    QString why;
    std::string fileError;
    if (!openMP3File(urls, format, lostSince.value_or(now), nullptr, &why, lostSince, &fileError)) {
        if (!fileError.empty()) {
            dayFileMissing({urls.audio.toStdString(), fileError}, now);
        } else {
            failStart(why);
        }
        return false;
    }
    if (lostSince) {
        logRecorder("day file opened " + formatFixed(clock_.nowSec() - *lostSince, 1) +
                    " s after the start; the time before is silence");
    }
    beginRecording(urls);
    return true;
}

void WSRecorder::beginRecording(const OutputURLs& urls) {
    endActivity();
    state_.activity = RecorderState::Activity::recording;
    state_.autoResumeArmed = false;
    setHostRecordingFlag(true);
    show();
    logRecorder("started (" + sourceName(state_.source) + ") → " + urls.audio.toStdString());
    armMidnightTimer();
}

void WSRecorder::enterWaitToRecord() {
    state_.activity = RecorderState::Activity::waitingToRecord;
    state_.autoResumeArmed = false; // the wait holds the intent now
}

void WSRecorder::waitForLineInput(const std::string& reason) {
    enterWaitToRecord();
    endDayFileTrouble(); // the day file could be made: it waits for the input now
    if (state_.inputAway != reason) {
        state_.inputAway = reason;
        show();
    }
    retryLineInputLater(reason, lineInputLog_.running());
}

void WSRecorder::endActivity() {
    state_.endActivity();
    lineInputLog_.end();
    dayFileLog_.end();
    if (lineInputRetry_) {
        lineInputRetry_->cancel();
        lineInputRetry_.reset();
    }
    if (!dayFileRetryNeeded()) {
        cancelDayFileRetry();
    }
}

void WSRecorder::stopRecording() {
    const bool recording = state_.isRecording();
    if (!recording && !state_.startUnderway()) {
        return;
    }
    if (state_.source == WSRecorderSourceMode::lineInput) {
        stopLineInput(); // the frames it still holds are written first
        pipeline_->dropResampler();
    }
    if (!recording) {
        // Nothing was recorded yet: the opening and the tries are given up.
        endActivity();
        logRecorder("start given up (" + sourceName(state_.source) + ")");
        show(); // what the start waited for is no longer said
        return;
    }
    finalizeEncoder();
    endActivity();
    setHostRecordingFlag(false);
    show();
    if (!state_.linkConnected) {
        setHostInputLevel(kSilenceDbFS);
    }
    cancelMidnightTimer();
}

// ---- The line input ------------------------------------------------------------------

void WSRecorder::stopLineInput() {
    ++lineInputGeneration_; // a failure or an opening it still reports is about nothing current
    if (lineInputRetry_) {
        lineInputRetry_->cancel();
        lineInputRetry_.reset();
    }
    if (capture_) {
        capture_->stop();
        capture_.reset();
    }
}

void WSRecorder::startLineInput() {
    capture_ = options_.makeCaptureSource();
    const uint64_t generation = ++lineInputGeneration_;
    auto pipeline = pipeline_;
    // Runs on the capture thread: only posts.
    capture_->setFailureHandler([this, generation](const std::string& reason) {
        postToMain(this, [this, generation, reason] { handleLineInputLost(generation, reason); });
    });
    const auto known = capture_->start(
        [pipeline](const PcmBuffer& buffer) { pipeline->handleSourceBuffer(buffer); },
        [this, generation](const CaptureStart& outcome) { lineInputOpened(generation, outcome); });
    if (known) {
        lineInputOpened(generation, *known);
    }
}

void WSRecorder::openInputForStart() {
    state_.activity = RecorderState::Activity::starting;
    startLineInput();
}

void WSRecorder::lineInputOpened(uint64_t generation, const CaptureStart& outcome) {
    if (generation != lineInputGeneration_ || state_.source != WSRecorderSourceMode::lineInput) {
        return;
    }
    std::string error = outcome.error;
    bool usable = outcome.format.has_value();
    if (usable && !pipeline_->buildResampler(*outcome.format, 0)) {
        usable = false;
        error = "the input's audio format cannot be converted";
    }
    if (usable) {
        lineInputDeviceName_ = outcome.deviceName;
    }
    if (state_.activity == RecorderState::Activity::starting) {
        finishLineInputStart(outcome, usable, error);
        return;
    }
    if (!state_.isRecording()) {
        return;
    }
    if (usable) {
        capture_->beginDelivery();
        logLineInputBack("reopened", *outcome.format);
        state_.inputAway.reset();
        show(RecordingNews::inputBack);
        return;
    }
    stopLineInput();
    retryLineInputLater(error, true);
}

void WSRecorder::logLineInputBack(const char* what, const AudioFormat& format) {
    std::string line = std::string("line input ") + what + " (" + describeFormat(format) + ")";
    if (lineInputLog_.running()) {
        line +=
            " after " + minutesAndSecondsText(lineInputLog_.lastedSec(clock_.nowSec())) + " away";
        lineInputLog_.end();
    }
    logRecorder(line);
}

void WSRecorder::finishLineInputStart(const CaptureStart& outcome, bool usable,
                                      const std::string& error) {
    if (!usable) {
        stopLineInput();
        pipeline_->dropResampler();
        if (outcome.format) {
            // The input opened in a format that cannot be converted: waiting changes nothing.
            failStart(QString::fromStdString(error));
            return;
        }
        // No sound server yet, no input device: they may well come.
        waitForLineInput(error.empty() ? std::string("the audio input could not be started")
                                       : error);
        return;
    }
    if (lineInputLog_.running()) {
        logLineInputBack("opened", *outcome.format);
    }
    // The day is that of the moment the input opened.
    const double now = clock_.nowSec();
    const auto urls = dayFilesOrTrouble(now);
    if (!urls || !openStartDayFile(*urls, *outcome.format, now)) {
        stopLineInput();
        pipeline_->dropResampler();
        return;
    }
    capture_->beginDelivery(); // the day file is in place: the audio since the opening goes in
}

void WSRecorder::armLineInputRetry(bool again) {
    lineInputRetryMs_ =
        again ? std::min(lineInputRetryMs_ * 2, kLineInputMaxRetryMs) : kLineInputFirstRetryMs;
    lineInputRetry_ = clock_.startTimer(lineInputRetryMs_, this, [this] {
        lineInputRetry_.reset();
        retryLineInput();
    });
}

void WSRecorder::handleLineInputLost(uint64_t generation, const std::string& reason) {
    if (generation != lineInputGeneration_ || !state_.isRecording() ||
        state_.source != WSRecorderSourceMode::lineInput) {
        return;
    }
    lineInputLog_.note(reason, clock_.nowSec());
    logRecorder("line input lost — " + reason + "; retrying");
    stopLineInput(); // the day file stays open; the gap becomes silence once audio is back
    setHostInputLevel(kSilenceDbFS);
    state_.inputAway = reason;
    show();
    armLineInputRetry(false);
}

void WSRecorder::retryLineInputLater(const std::string& reason, bool again) {
    armLineInputRetry(again);
    const double now = clock_.nowSec();
    const std::string next =
        reason + "; next try in " + std::to_string(lineInputRetryMs_ / 1000) + " s";
    switch (lineInputLog_.note(reason, now)) {
    case OutageLog::Line::first:
        logRecorder("line input unavailable — " + next);
        break;
    case OutageLog::Line::causeChanged:
        logRecorder("line input still unavailable — " + next);
        break;
    case OutageLog::Line::reminder:
        logRecorder("line input still unavailable after " +
                    minutesAndSecondsText(lineInputLog_.lastedSec(now)) + " — " + next);
        break;
    case OutageLog::Line::none:
        break;
    }
}

void WSRecorder::retryLineInput() {
    if (state_.source != WSRecorderSourceMode::lineInput) {
        return;
    }
    if (state_.isWaitingToRecord()) {
        openInputForStart(); // a start again, from its input's opening
        return;
    }
    if (state_.isRecording()) {
        startLineInput(); // lineInputOpened() goes on from its outcome
    }
}

// ---- Markers -------------------------------------------------------------------------

void WSRecorder::appendSyntheticMarker(const std::string& clockTime, const std::string& type,
                                       const std::string& label, double durationSec) {
    markerLog_.appendSyntheticMarker(clockTime, type, label, durationSec);
}
