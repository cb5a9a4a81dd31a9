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
#include <QFileInfo>
#include <cmath>

namespace {

WSRecorderOptions withClock(Clock& clock) {
    WSRecorderOptions options;
    options.clock = &clock;
    return options;
}

QString fileNameOf(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).fileName();
}

void logRecorder(const std::string& text) {
    logLine(LogPrefix::recorder, text);
}

const QString kWaitingForBrightdeckStatus =
    QStringLiteral("Auto-resume armed — waiting for Brightdeck…");

// The status line while a day file is recorded as it should be.
QString recordingStatus(WSRecorderSourceMode mode, const QString& fileName) {
    return (mode == WSRecorderSourceMode::lineInput
                ? QStringLiteral("Recording (line input) → ")
                : QStringLiteral("Recording (Brightdeck TCP) → ")) +
           fileName;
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
    reports.writeFailed = [this](const std::string& error) {
        postToMain(this, [this, error] {
            if (isRecording_ && lastRecordingURL_) {
                setStatus(QStringLiteral("Recording — writing %1 failed: %2. Still trying.")
                              .arg(fileNameOf(*lastRecordingURL_), QString::fromStdString(error)),
                          true);
                statusShowsWriteFailure_ = true;
            }
        });
    };
    reports.writeRecovered = [this] {
        postToMain(this, [this] {
            if (isRecording_ && lastRecordingURL_ && statusShowsWriteFailure_ &&
                !pendingDayFile_) {
                setStatus(recordingStatus(sourceMode_, fileNameOf(*lastRecordingURL_)));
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

void WSRecorder::setStatus(const QString& text, bool outage) {
    statusShowsWriteFailure_ = false;
    if (RecorderHost* h = host()) {
        h->setRecorderStatus(text, outage);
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
    if (!isRecording_ || activeSampleRate_ <= 0) {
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
    if (isRecording_ || lineInputStarting_ || waitingStart_) {
        stopRecording();
    }
    tearDownSource();
    sourceMode_ = mode;
    pipeline_->setBuildsConverterFromBuffers(mode == WSRecorderSourceMode::lineInput);
    if (mode == WSRecorderSourceMode::lineInput) {
        setStatus(QStringLiteral("Source: Line Input (engine on demand)"));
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
    isBrightdeckConnected_ = false;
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

    setStatus(QStringLiteral("Listening for Brightdeck (audio :%1, markers :%2)…")
                  .arg(audioServer_->port())
                  .arg(markerServer_->port()));
}

void WSRecorder::handleTCPHandshake(const AudioFormat& format, bool converterBuilt, uint64_t tag) {
    if (!converterBuilt) {
        logRecorder("handshake reject — could not build resampler from " + describeFormat(format));
        return;
    }
    isBrightdeckConnected_ = true;
    connectedTag_ = tag;
    if (isRecording_) {
        setStatus(QStringLiteral("Recording (Brightdeck TCP) — reconnected"));
    } else if (waitingStart_) {
        // The start waiting for its day file goes on, with this link's converter.
    } else if (autoResumeArmed_) {
        logRecorder("auto-resume firing (handshake just landed)");
        autoResumeArmed_ = false;
        startRecording();
    } else {
        setStatus(QStringLiteral("Brightdeck connected (%1 Hz / %2 ch) — press Ctrl+R to record")
                      .arg(static_cast<qint64>(format.sampleRate))
                      .arg(format.channels));
    }
}

void WSRecorder::handleTCPDisconnect(uint64_t tag) {
    if (!isBrightdeckConnected_ || tag < connectedTag_) {
        return; // about a connection that was already handled or replaced
    }
    isBrightdeckConnected_ = false;
    setHostInputLevel(kSilenceDbFS);
    pipeline_->dropResamplerUpTo(tag);
    if (isRecording_) {
        logRecorder("Brightdeck dropped while recording — closing file, will resume on reconnect");
        stopRecording();
        autoResumeArmed_ = true;
        setStatus(QStringLiteral(
            "Brightdeck dropped — recording will resume automatically on reconnect."));
    } else if (waitingStart_) {
        // Without a link there is nothing to record yet: its return starts again.
        endWaitingStart();
        autoResumeArmed_ = true;
        logRecorder("Brightdeck dropped while waiting to record — will start on reconnect");
        setStatus(kWaitingForBrightdeckStatus);
    } else {
        setStatus(QStringLiteral("Brightdeck disconnected — listening for reconnect…"));
    }
}

// ---- Start and stop ------------------------------------------------------------------

bool WSRecorder::toggleRecording() {
    logRecorder(std::string("toggleRecording() — current isRecording=") +
                (isRecording_ ? "true" : "false") +
                ", source=" + std::string(rawValue(sourceMode_)));
    if (isRecording_ || lineInputStarting_ || waitingStart_) {
        autoResumeArmed_ = false; // a manual stop always disarms
        stopRecording();
        return isRecording_;
    }
    // A manual start disarms only once it records: one that fails (no playout program yet)
    // leaves an armed auto-resume waiting for the handshake.
    startRecording();
    if (isRecording_) {
        autoResumeArmed_ = false;
    } else if (autoResumeArmed_ && sourceMode_ == WSRecorderSourceMode::brightdeckTCP &&
               !isBrightdeckConnected_) {
        setStatus(kWaitingForBrightdeckStatus);
    }
    return isRecording_;
}

bool WSRecorder::toggle(std::optional<WSRecorderSourceMode> source) {
    if (source && *source != sourceMode_) {
        applySourceMode(*source);
    }
    return toggleRecording();
}

void WSRecorder::requestAutoResume() {
    if (isRecording_ || lineInputStarting_ || waitingStart_) {
        return;
    }
    autoResumeArmed_ = true;
    logRecorder("auto-resume armed (source=" + std::string(rawValue(sourceMode_)) + ")");
    if (sourceMode_ == WSRecorderSourceMode::lineInput || isBrightdeckConnected_) {
        startRecording();
        autoResumeArmed_ = false;
    } else {
        setStatus(kWaitingForBrightdeckStatus);
    }
}

void WSRecorder::failStart(const QString& why) {
    setStatus(QStringLiteral("Recording did not start — %1.").arg(why));
}

void WSRecorder::startRecording() {
    if (isRecording_ || lineInputStarting_ || waitingStart_) {
        return;
    }
    const double now = clock_.nowSec();
    const auto urls = startDayFilesOrWait(now);
    if (!urls) {
        return;
    }
    QFile::remove(urls->peaks); // rebuilt from the file later; a failure changes nothing

    if (sourceMode_ == WSRecorderSourceMode::lineInput) {
        // The rest follows when the input's opening reports back (lineInputOpened).
        lineInputStarting_ = true;
        startLineInput();
        return;
    }

    const auto converterOutput = pipeline_->resamplerOutFormat();
    if (isBrightdeckConnected_ && converterOutput) {
        openStartDayFile(*urls, *converterOutput, now);
        return;
    }
    if (RecorderHost* h = host()) {
        h->showAlert(QStringLiteral("Brightdeck not connected"),
                     QStringLiteral("Recording can't start until Brightdeck's audio handshake "
                                    "completes. Make sure Brightdeck is running with the Wavestow "
                                    "toggle on."));
    }
}

bool WSRecorder::openStartDayFile(const OutputURLs& urls, const AudioFormat& format, double now) {
    // After a wait for the day file, the time since the start became lost is silence in it,
    // never reaching back before the day began.
    std::optional<double> lostSince;
    if (waitingStart_ && waitingStart_->lostSince) {
        lostSince = std::max(*waitingStart_->lostSince, startOfLocalDay(now));
    }
    QString why;
    std::string fileError;
    if (!openMP3File(urls, format, lostSince.value_or(now), nullptr, &why, lostSince, &fileError)) {
        if (!fileError.empty()) {
            waitForDayFile(urls.audio, fileError, now);
        } else {
            endWaitingStart();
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
    endWaitingStart();
    isRecording_ = true;
    autoResumeArmed_ = false;
    setHostRecordingFlag(true);
    setStatus(recordingStatus(sourceMode_, QFileInfo(urls.audio).fileName()));
    logRecorder(std::string("started (") +
                (sourceMode_ == WSRecorderSourceMode::lineInput ? "line input" : "Brightdeck TCP") +
                ") → " + urls.audio.toStdString());
    armMidnightTimer();
}

bool WSRecorder::enterWaitingStart(WaitingStart::For what, const QString& text) {
    const bool again = waitingStart_ && waitingStart_->waitsFor == what;
    if (!waitingStart_) {
        waitingStart_ = WaitingStart{};
    }
    waitingStart_->waitsFor = what;
    autoResumeArmed_ = false; // the wait holds the intent now
    if (waitingStart_->shown != text) {
        waitingStart_->shown = text;
        setStatus(text, true);
    }
    return again;
}

bool WSRecorder::waitsForDayFile() const {
    return waitingStart_ && waitingStart_->waitsFor == WaitingStart::For::dayFile;
}

void WSRecorder::waitForLineInput(const std::string& reason) {
    const bool again = enterWaitingStart(WaitingStart::For::lineInput,
                                         QStringLiteral("Line input unavailable — %1; trying again…")
                                             .arg(QString::fromStdString(reason)));
    retryLineInputLater(reason, again);
}

void WSRecorder::waitForDayFile(const QString& audioPath, const std::string& reason, double now) {
    const bool again =
        enterWaitingStart(WaitingStart::For::dayFile,
                          QStringLiteral("%1 could not be created (%2). Still trying.")
                              .arg(QFileInfo(audioPath).fileName(), QString::fromStdString(reason)));
    WaitingStart& waiting = *waitingStart_;
    if (!waiting.lostSince) {
        waiting.lostSince = now;
    }
    if (!again || !waiting.lastLog || now - *waiting.lastLog >= kWriteFailureLogIntervalSec) {
        waiting.lastLog = now;
        logRecorder("day file cannot be created yet: " + reason + " — " +
                    escapeControl(audioPath.toStdString()) + "; trying again every second");
    }
    armDayFileRetry();
}

std::optional<OutputURLs> WSRecorder::startDayFilesOrWait(double now) {
    std::string error;
    auto urls = makeOutputURLsQuietly(now, &error);
    if (!urls) {
        if (!waitsForDayFile()) {
            logRecorder("could not resolve output folder");
        }
        waitForDayFile(dayAudioPathAt(now), error, now);
    }
    return urls;
}

void WSRecorder::retryWaitingDayFile() {
    if (lineInputStarting_) {
        return; // the input opens for it: its outcome goes on
    }
    const double now = clock_.nowSec();
    const auto urls = startDayFilesOrWait(now);
    if (!urls) {
        return;
    }
    std::string error;
    if (!dayFileCanBeOpened(urls->audio, &error)) {
        waitForDayFile(urls->audio, error, now);
        return;
    }
    QFile::remove(urls->peaks);
    if (sourceMode_ == WSRecorderSourceMode::lineInput) {
        lineInputStarting_ = true; // the day file is opened once the input is
        startLineInput();
        return;
    }
    const auto converterOutput = pipeline_->resamplerOutFormat();
    if (!isBrightdeckConnected_ || !converterOutput) {
        endWaitingStart();
        autoResumeArmed_ = true;
        setStatus(kWaitingForBrightdeckStatus);
        return;
    }
    openStartDayFile(*urls, *converterOutput, now);
}

void WSRecorder::endWaitingStart() {
    if (!waitingStart_) {
        return;
    }
    waitingStart_.reset();
    if (lineInputRetry_ && !isRecording_) {
        lineInputRetry_->cancel();
        lineInputRetry_.reset();
    }
    if (!dayFileRetryNeeded()) {
        cancelDayFileRetry();
    }
}

bool WSRecorder::dayFileRetryNeeded() const {
    return pendingDayFile_ || !missingDayFiles_.empty() || waitsForDayFile();
}

void WSRecorder::stopRecording() {
    if (lineInputStarting_ || waitingStart_) {
        // Nothing was recorded yet: the opening and the tries are given up.
        const bool waited = waitingStart_.has_value();
        if (sourceMode_ == WSRecorderSourceMode::lineInput) {
            stopLineInput();
            pipeline_->dropResampler();
        }
        endWaitingStart();
        logRecorder("start given up (" + std::string(rawValue(sourceMode_)) + ")");
        if (waited) {
            setStatus(QString());
        }
        return;
    }
    if (!isRecording_) {
        return;
    }
    if (sourceMode_ == WSRecorderSourceMode::lineInput) {
        stopLineInput(); // the frames it still holds are written first
        pipeline_->dropResampler();
    }
    finalizeEncoder();
    pendingDayFile_.reset();
    isRecording_ = false;
    setHostRecordingFlag(false);
    setStatus(QString());
    if (!isBrightdeckConnected_) {
        setHostInputLevel(kSilenceDbFS);
    }
    cancelMidnightTimer();
}

void WSRecorder::stopLineInput() {
    ++lineInputGeneration_; // a failure or an opening it still reports is about nothing current
    lineInputStarting_ = false;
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

void WSRecorder::lineInputOpened(uint64_t generation, const CaptureStart& outcome) {
    if (generation != lineInputGeneration_ || sourceMode_ != WSRecorderSourceMode::lineInput) {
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
    if (lineInputStarting_) {
        finishLineInputStart(outcome, usable, error);
        return;
    }
    if (!isRecording_) {
        return;
    }
    if (usable) {
        capture_->beginDelivery();
        logRecorder("line input reopened (" + describeFormat(*outcome.format) + ")");
        if (pendingDayFile_) {
            showDayFileOpenFailure(QFileInfo(pendingDayFile_->urls.audio).fileName(),
                                   pendingDayFile_->error);
        } else {
            setStatus(QStringLiteral("Line input back — recording (line input) → ") +
                      (lastRecordingURL_ ? fileNameOf(*lastRecordingURL_) : QString()));
        }
        return;
    }
    stopLineInput();
    retryLineInputLater(error, true);
}

void WSRecorder::finishLineInputStart(const CaptureStart& outcome, bool usable,
                                      const std::string& error) {
    lineInputStarting_ = false;
    if (!usable) {
        stopLineInput();
        pipeline_->dropResampler();
        if (outcome.format) {
            // The input opened in a format that cannot be converted: waiting changes nothing.
            endWaitingStart();
            failStart(QString::fromStdString(error));
            return;
        }
        // No sound server yet, no input device: they may well come.
        waitForLineInput(error.empty() ? std::string("the audio input could not be started")
                                       : error);
        return;
    }
    // The day is that of the moment the input opened.
    const double now = clock_.nowSec();
    const auto urls = startDayFilesOrWait(now);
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
    if (generation != lineInputGeneration_ || !isRecording_ ||
        sourceMode_ != WSRecorderSourceMode::lineInput) {
        return;
    }
    logRecorder("line input lost — " + reason + "; retrying");
    stopLineInput(); // the day file stays open; the gap becomes silence once audio is back
    setHostInputLevel(kSilenceDbFS);
    setStatus(QStringLiteral("Line input lost — retrying…"), true);
    armLineInputRetry(false);
}

void WSRecorder::retryLineInputLater(const std::string& reason, bool again) {
    armLineInputRetry(again);
    logRecorder(
        std::string(again ? "line input still unavailable — " : "line input unavailable — ") +
        reason + "; next try in " + std::to_string(lineInputRetryMs_ / 1000) + " s");
}

void WSRecorder::retryLineInput() {
    if (sourceMode_ != WSRecorderSourceMode::lineInput) {
        return;
    }
    if (waitingStart_) {
        lineInputStarting_ = true; // a start again, from its input's opening
        startLineInput();
        return;
    }
    if (isRecording_) {
        startLineInput(); // lineInputOpened() goes on from its outcome
    }
}

// ---- Day files -----------------------------------------------------------------------

bool WSRecorder::openMP3File(const OutputURLs& urls, const AudioFormat& sourceFormat, double now,
                             std::unique_ptr<DayFileSink>* previous, QString* why,
                             std::optional<double> lostSince, std::string* fileOpenError) {
    DayFileRequest request;
    request.urls = urls;
    request.sourceFormat = sourceFormat;
    request.now = now;
    request.sourceMode = sourceMode_;
    request.preset = WSQualityLevel::current();
    request.inputDeviceName = [this] { return lineInputDeviceName_; };
    request.lostSince = lostSince;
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
    // The new file is in place before the old one is touched: no buffer goes nowhere.
    std::unique_ptr<DayFileSink> old = pipeline_->swapSink(std::move(result.sink));
    lastRecordingURL_ = urls.audio.toStdString();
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
        if (missing.manifest && missing.manifestPath == missingDayFiles_.manifestPath) {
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

void WSRecorder::retryDayFiles() {
    if (pendingDayFile_ && !isRecording_) {
        pendingDayFile_.reset();
    }
    if (!missingDayFiles_.empty()) {
        missingDayFiles_.writeMissing();
    }
    if (pendingDayFile_) {
        retryPendingDayFile();
    }
    if (waitsForDayFile()) {
        retryWaitingDayFile();
    }
    if (dayFileRetryNeeded()) {
        armDayFileRetry();
    }
}

void WSRecorder::showDayFileOpenFailure(const QString& fileName, const std::string& error) {
    setStatus(QStringLiteral("Recording — %1 could not be opened (%2). Still trying.")
                  .arg(fileName, QString::fromStdString(error)),
              true);
    statusShowsWriteFailure_ = true;
}

void WSRecorder::keepTryingDayFile(const OutputURLs& urls, double lostSince,
                                   const std::string& error) {
    finalizeEncoder(); // the old day's file ends complete
    pendingDayFile_ = PendingDayFile{urls, lostSince, error, clock_.nowSec()};
    showDayFileOpenFailure(QFileInfo(urls.audio).fileName(), error);
    armDayFileRetry();
}

bool WSRecorder::retryPendingDayFile() {
    PendingDayFile& pending = *pendingDayFile_;
    const QString name = QFileInfo(pending.urls.audio).fileName();
    // A plain open first: while the disk stays full it fails without the opening's lines.
    std::string error;
    const auto format = pipeline_->resamplerOutFormat();
    const bool canOpen = format && dayFileCanBeOpened(pending.urls.audio, &error);
    if (!format) {
        error = "the audio converter is not ready";
    }
    if (canOpen) {
        QString why;
        std::string openError;
        if (openMP3File(pending.urls, *format, pending.lostSince, nullptr, &why,
                        pending.lostSince, &openError)) {
            const double late = clock_.nowSec() - pending.lostSince;
            pendingDayFile_.reset();
            setStatus(recordingStatus(sourceMode_, name));
            logRecorder("rolled over → " + lastRecordingURL_.value_or("") + " (" +
                        formatFixed(late, 1) + " s late; the time before is silence)");
            return true;
        }
        error = openError.empty() ? why.toStdString() : openError;
    }
    const double now = clock_.nowSec();
    if (error != pending.error) {
        pending.error = error;
        showDayFileOpenFailure(name, error);
    }
    if (!pending.lastLog || now - *pending.lastLog >= kWriteFailureLogIntervalSec) {
        pending.lastLog = now;
        logRecorder("new day file still cannot be opened: " + error + " — " +
                    escapeControl(pending.urls.audio.toStdString()) + "; retrying");
    }
    return false;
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
    const auto path = lastRecordingURL_;
    closeSink(pipeline_->swapSink(nullptr));
    if (path) {
        logRecorder("stopped → " + *path);
    }
}

void WSRecorder::cancelEncoderAfterAbortedStart() {
    closeSink(pipeline_->swapSink(nullptr));
    pipeline_->dropResampler();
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
    logRecorder("midnight rollover armed in " + rolloverDelayText(delay));
}

void WSRecorder::cancelMidnightTimer() {
    if (midnightTimer_) {
        midnightTimer_->cancel();
        midnightTimer_.reset();
    }
}

void WSRecorder::endRecordingAfterFailedRollover(const QString& status) {
    pendingDayFile_.reset();
    if (sourceMode_ == WSRecorderSourceMode::lineInput) {
        stopLineInput();
        pipeline_->dropResampler();
    }
    finalizeEncoder(); // the old day's file ends complete
    isRecording_ = false;
    setHostRecordingFlag(false);
    setStatus(status);
    if (!isBrightdeckConnected_) {
        setHostInputLevel(kSilenceDbFS);
    }
}

void WSRecorder::handleMidnightRollover() {
    logRecorder("midnight rollover firing");
    if (!isRecording_) {
        return;
    }
    const double now = clock_.nowSec();
    const auto urls = makeOutputURLs(now);
    if (urls && lastRecordingURL_ && urls->audio.toStdString() == *lastRecordingURL_) {
        // The clock was set back: still the same day.
        logRecorder("midnight rollover skipped — the clock still reads " +
                    isoDateString(now).toStdString());
        armMidnightTimer();
        return;
    }
    pendingDayFile_.reset(); // a day file still being tried gives way to the new day's
    const auto format = pipeline_->resamplerOutFormat();
    if (!urls || !format) {
        logRecorder("rollover failed — pipeline not ready");
        endRecordingAfterFailedRollover(
            urls ? QStringLiteral("Recording stopped at midnight — the audio converter was not "
                                  "ready.")
                 : QStringLiteral("Recording stopped at midnight — the recordings folder could "
                                  "not be created."));
        armMidnightTimer();
        return;
    }
    QFile::remove(urls->peaks);
    std::unique_ptr<DayFileSink> previous;
    QString why;
    std::string openError;
    if (!openMP3File(*urls, *format, now, &previous, &why, std::nullopt, &openError)) {
        logRecorder("rollover failed to open new MP3");
        if (!openError.empty()) {
            // Like a full disk: recording goes on, the file is tried again every second, and
            // the time until it opens is silence in it.
            keepTryingDayFile(*urls, now, openError);
            armMidnightTimer();
            return;
        }
        endRecordingAfterFailedRollover(
            QStringLiteral("Recording stopped at midnight — %1.").arg(why));
        armMidnightTimer();
        return;
    }
    if (previous) {
        // None when the day before never got its file open.
        const std::string oldPath = previous->audioPath;
        closeSink(std::move(previous));
        logRecorder("stopped → " + oldPath);
    }
    setStatus(QStringLiteral("Rolled over → ") + QFileInfo(urls->audio).fileName());
    logRecorder("rolled over → " + urls->audio.toStdString());
    armMidnightTimer();
}

// ---- Markers -------------------------------------------------------------------------

void WSRecorder::appendSyntheticMarker(const std::string& clockTime, const std::string& type,
                                       const std::string& label, double durationSec) {
    markerLog_.appendSyntheticMarker(clockTime, type, label, durationSec);
}
