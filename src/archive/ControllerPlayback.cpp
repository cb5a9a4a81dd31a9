// The controller's playback operations: the output, opening a day, playing it, the playhead,
// the day's waveform and cutting selections out of it.
#include "archive/ArchiveHelpers.h"
#include "archive/Constants.h"
#include "archive/DayAudio.h"
#include "archive/DayFiles.h"
#include "archive/FrameCopyExport.h"
#include "archive/Manifest.h"
#include "archive/PeaksCache.h"
#include "platform/FileOps.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/NumberFormat.h"
#include "platform/Settings.h"
#include "shell/WavestowViewController.h"

#include <QFileInfo>
#include <QSettings>
#include <algorithm>
#include <cmath>

namespace {

void log(const std::string& text) {
    logLine(LogPrefix::archive, text);
}

std::string shown(const QString& text) {
    return escapeControl(text.toStdString());
}

// A manifest without a source mode is logged as "?".
void logManifestLoaded(const RecordingManifest& manifest) {
    log("Loaded manifest \u2014 start_offset_sec=" + formatShortest(manifest.startOffsetSec) +
        ", source=" + escapeControl(manifest.sourceMode.value_or("?")));
}

// One constant feeds both setStatusText and endStatusNotice, so the notice that is set and the one
// that is ended carry the same text.
const QString kOutputLostStatus = QStringLiteral("Playback output lost \u2014 press play to reopen it.");
const QString kPreparingWaveformStatus = QStringLiteral("Preparing waveform\u2026");

} // namespace

void WavestowViewController::setupAudioEngine() {
    // Each channel's level in dB and the louder of the two are kept with store(), for code that
    // reads them outside this callback.
    audioEngine->setLevelObserver([this](float leftDb, float rightDb) {
        playbackLevelDbL.store(leftDb);
        playbackLevelDbR.store(rightDb);
        playbackLevelDb.store(std::max(leftDb, rightDb));
    });
    // Called on the GUI thread, only for the output of the engine's current start.
    audioEngine->setOutputLostObserver(
        [this](const std::string& reason) { playbackOutputLost(reason); });
    // Never waits for the sound server: a failure is logged when the opening reports back.
    audioEngine->start([](bool opened, const std::string& error) {
        if (!opened) {
            log("Failed to start audio engine: " + error);
        }
    });
}

// A failed opening sets an unavailable status. A successful one clears the lost flag and ends its
// notice only if the output had been lost, so a reopen is logged once.
void WavestowViewController::playbackOutputOpened(bool opened, const std::string& error) {
    if (!opened) {
        log("Failed to start audio engine: " + error);
        setStatusText(QStringLiteral("Playback output unavailable \u2014 ") +
                      QString::fromStdString(error));
        return;
    }
    if (playbackOutputLost_) {
        playbackOutputLost_ = false;
        log("Playback output reopened");
        endStatusNotice(kOutputLostStatus);
    }
}

// Raising loadGeneration_ makes any peaks computation started for the earlier day stale, so
// takePeaksComputation refuses its result.
void WavestowViewController::unloadDay() {
    loadedFile.reset();
    loadedFileURL.reset();
    loadedManifest.reset();
    manifestAwaited_ = false;
    peaksData.reset();
    isGeneratingPeaks = false;
    allMarkers.clear();
    ++loadGeneration_;
}

// Playback always stops first. On failure the day is unloaded and redrawn, and an alert appears
// unless silent. On success the generation is raised before peaks are started, so older results
// are told apart. The timeline is always a full day long, whatever the file's length.
void WavestowViewController::loadRecording(const QString& path, bool silent) {
    stopPlayback();
    DayAudioError error;
    std::shared_ptr<DayAudio> file = DayAudio::open(path, &error);
    if (!file) {
        // A silent retry (today's file while the disk is full) fails every refresh: its cause
        // is logged once, until it changes.
        const std::string failure =
            "Failed to load recording at " + shown(path) + ": " + error.fullDescription();
        // Example: a silent retry failing with the same text on every refresh is logged only the
        // first time. A non-silent load is always logged. The last text is stored in both cases.
        if (!silent || failure != lastLoadFailureLogged_) {
            log(failure);
        }
        lastLoadFailureLogged_ = failure;
        unloadDay();
        markSummaryBarForDisplay();
        renderTimeline();
        if (!silent) {
            dialogs.runAlert(
                AlertRequest{QStringLiteral("Couldn't load recording"),
                             QStringLiteral("The audio file at ") + QFileInfo(path).fileName() +
                                 QStringLiteral(" couldn't be opened. It may be empty (0-byte) or "
                                                "corrupted.\n\nDetails: ") +
                                 QString::fromStdString(error.description),
                             AlertStyle::warning,
                             {QStringLiteral("OK")}});
        }
        return;
    }
    lastLoadFailureLogged_.clear();
    ++loadGeneration_;
    loadedFile = file;
    loadedFileURL = path;
    loadedFileSampleRate = file->sampleRate();
    timelineDuration = kSecondsInDay;
    loadedManifest = loadManifest(path);
    // Set only when no manifest file exists yet, so readManifestWrittenSinceLoad can read it
    // later. A manifest file that exists but does not load is never awaited.
    manifestAwaited_ = !loadedManifest && !entryPresent(manifestURL(path));
    if (!loadedManifest) {
        log("No manifest sidecar; using fallback offset " +
            formatShortest(kRecordingStartOffsetSec) + "s");
    } else {
        logManifestLoaded(*loadedManifest);
    }
    log("Loaded recording \u2014 " + formatShortest(file->durationSec()) + "s @ " +
        formatShortest(file->sampleRate()) + "Hz from " + shown(path));
    peaksData.reset();
    isGeneratingPeaks = false;
    markSummaryBarForDisplay();
    // The playhead starts at the recording offset, which is the second where the file's first
    // frame sits on the day's timeline.
    playheadSec = currentRecordingOffsetSec();
    updatePlayheadVisuals();
    loadOrGeneratePeaks(path);
    loadMarkersForLoadedRecording();
}

// Acts only when a manifest file has appeared since a load that found none.
void WavestowViewController::readManifestWrittenSinceLoad() {
    if (!manifestAwaited_ || !loadedFileURL || !entryPresent(manifestURL(*loadedFileURL))) {
        return;
    }
    // Written whole by the recorder: one that does not read now never will.
    manifestAwaited_ = false;
    const double fallbackOffset = currentRecordingOffsetSec();
    loadedManifest = loadManifest(*loadedFileURL);
    if (!loadedManifest) {
        return;
    }
    logManifestLoaded(*loadedManifest);
    // Example: fallback offset 0 and manifest start 3600. While playing, the play start and the
    // playhead both move 3600 s later. While stopped at 0, the playhead goes to 3600. While
    // stopped anywhere else, it stays where it is.
    const double shift = loadedManifest->startOffsetSec - fallbackOffset;
    if (isPlaying) {
        // The audio heard plays on; the playhead moves with it.
        playStartFromSec += shift;
        playheadSec += shift;
    } else if (playheadSec == fallbackOffset) {
        // Still where the load put it: at the audio's start, as a fresh load puts it.
        playheadSec = loadedManifest->startOffsetSec;
    }
    updatePlayheadVisuals();
    markSummaryBarForDisplay();
    refreshEmptyStateOverlay();
}

// Needs a loaded file. The file is reopened so frames appended since the load can be reached. Its
// peaks are recomputed only when it is the recorder's file.
void WavestowViewController::startPlayback(double seconds) {
    if (!loadedFile) {
        log("No file loaded");
        return;
    }
    audioEngine->stopPlayer();
    if (loadedFileURL) {
        // A fresh opening makes audio recorded since the day was opened playable.
        if (auto fresh = DayAudio::open(*loadedFileURL)) {
            loadedFile = fresh;
            const RecorderSnapshot recorderState = recorderSnapshot();
            if (recorderState.exists && recorderState.lastRecordingPath == *loadedFileURL) {
                loadOrGeneratePeaks(*loadedFileURL);
            }
        }
    }
    const double rate = loadedFile->sampleRate();
    const int64_t length = loadedFile->lengthFrames();
    const double offset = currentRecordingOffsetSec();
    const double fileTime = std::max(0.0, seconds - offset);
    const double wanted = fileTime * rate;
    // The guard keeps the double-to-int64 conversion in range. Example: offset 3600, 44100 Hz and
    // seconds 3610 give file time 10 and frame 441000. A start past the end is clamped to the last
    // frame. An empty file clamps to frame 0, so frameCount is 0 and nothing plays.
    int64_t startFrame = wanted < 9.0e18 ? int64_t(wanted) : INT64_MAX;
    startFrame = std::max<int64_t>(std::min(startFrame, length - 1), 0);
    const int64_t frameCount = length - startFrame;
    if (frameCount <= 0) {
        log("At end of file \u2014 nothing to play");
        return;
    }
    PlaybackSegment segment;
    segment.source = loadedFile->readerAt(startFrame);
    segment.startFrame = startFrame;
    segment.frameCount = frameCount;
    // Before the day's first audio the playhead moves on from the requested second, so the
    // audio waits for it: silence until the file's first frame is due.
    if (seconds < offset) {
        // Example: offset 3600, seconds 3590 and 44100 Hz start at frame 0, after llround(10 ×
        // 44100) = 441000 frames of silence.
        segment.leadingSilenceFrames = int64_t(std::llround((offset - seconds) * rate));
    }
    if (!audioEngine->isRunning()) {
        // Returns at once: the segment plays once the output is open, and a failed opening is
        // said when it reports back.
        audioEngine->start([this](bool opened, const std::string& error) {
            playbackOutputOpened(opened, error);
        });
    }
    // The playhead follows the host clock from this instant. advancePlayhead adds the elapsed
    // clock seconds to playStartFromSec.
    playStartFromSec = seconds;
    playStartHostTime = clock.nowSec();
    playheadSec = seconds;
    audioEngine->play(std::move(segment));
    isPlaying = true;
    setPlayButtonTitle(QStringLiteral("\u23F8"));
}

void WavestowViewController::stopPlayback() {
    audioEngine->stopPlayer();
    isPlaying = false;
    setPlayButtonTitle(QStringLiteral("\u25B6"));
}

// playbackOutputLost_ is cleared only by playbackOutputOpened, when a later play reopens the
// output.
void WavestowViewController::playbackOutputLost(const std::string& reason) {
    playbackOutputLost_ = true;
    log("Playback output lost \u2014 " + reason + "; the next play reopens it");
    if (isPlaying) {
        stopPlayback();
    }
    setStatusText(kOutputLostStatus);
}

void WavestowViewController::togglePlayback() {
    if (isPlaying) {
        stopPlayback();
    } else {
        startPlayback(playheadSec);
    }
}

void WavestowViewController::jumpTo(double seconds) {
    // Clamped to 0..timelineDuration − 0.01. With a full day, a jump to 90000 lands at 86399.99.
    // When playing, playback restarts from the target.
    const double target = std::max(std::min(seconds, timelineDuration - 0.01), 0.0);
    const bool wasPlaying = isPlaying;
    playheadSec = target;
    if (wasPlaying) {
        startPlayback(target);
    }
    updatePlayheadVisuals();
}

void WavestowViewController::advancePlayhead() {
    if (!isPlaying) {
        return;
    }
    playheadSec = playStartFromSec + (clock.nowSec() - playStartHostTime);
    // Playback stops where the file's audio ends on the timeline. Example: offset 3600 with 7200 s
    // of audio stops the playhead at 10800. With no file loaded, the end is the timeline's length.
    const double end =
        loadedFile ? currentRecordingOffsetSec() + loadedFile->durationSec() : timelineDuration;
    if (playheadSec >= end) {
        playheadSec = end;
        stopPlayback();
    }
}

// A cached result is used at once. Otherwise at most one computation runs at a time. It is tagged
// with loadGeneration_ and the path, so its result can be matched to the day open when it
// finishes.
void WavestowViewController::loadOrGeneratePeaks(const QString& path) {
    const RecorderSnapshot recorderState = recorderSnapshot();
    const bool isLive = recorderState.exists && recorderState.lastRecordingPath == path;
    // The live day's cache is deleted here: it is always computed afresh.
    if (auto cached = cachedPeaksFor(path.toStdString(), isLive)) {
        peaksData = std::move(cached);
        markSummaryBarForDisplay();
        return;
    }
    if (isGeneratingPeaks) {
        return;
    }
    isGeneratingPeaks = true;
    setStatusText(kPreparingWaveformStatus);
    startPeaksComputation(
        path.toStdString(), loadGeneration_, this,
        [this](const PeaksComputation& result) { return takePeaksComputation(result); });
}

// Returns true only when peaks were taken for the open day. A stale result ends the preparing
// notice only when no other computation is running.
bool WavestowViewController::takePeaksComputation(const PeaksComputation& result) {
    // A result for a day no longer open belongs to no one.
    if (result.generation != loadGeneration_ || !loadedFileURL ||
        loadedFileURL->toStdString() != result.dayPath) {
        if (!isGeneratingPeaks) {
            endStatusNotice(kPreparingWaveformStatus);
        }
        return false;
    }
    isGeneratingPeaks = false;
    if (!result.peaks) {
        endStatusNotice(kPreparingWaveformStatus, QStringLiteral("Waveform generation failed."));
        return false;
    }
    peaksData = result.peaks;
    endStatusNotice(kPreparingWaveformStatus);
    markSummaryBarForDisplay();
    return true;
}

// Does nothing unless a day is loaded and the recorder has a file. ::appendLivePeak gets both
// paths and the clock, updates peaksData and lastLivePeakRepaint, and says whether to repaint.
void WavestowViewController::appendLivePeak(float rms, double bucketSec) {
    if (!loadedFileURL) {
        return;
    }
    const RecorderSnapshot recorderState = recorderSnapshot();
    if (!recorderState.exists || !recorderState.lastRecordingPath) {
        return;
    }
    const LivePeakOutcome outcome = ::appendLivePeak(
        peaksData, lastLivePeakRepaint, loadedFileURL->toStdString(),
        recorderState.lastRecordingPath->toStdString(), rms, bucketSec, clock.nowSec());
    if (outcome.repaint) {
        markSummaryBarForDisplay();
    }
}

std::optional<QString> WavestowViewController::chooseExportFile(SaveFileRequest panel) {
    panel.folder = defaultExportFolderURL();
    panel.nameFilter = QStringLiteral("MP3 audio (*.mp3)");
    panel.defaultSuffix = QStringLiteral("mp3");
    std::optional<QString> chosen = dialogs.chooseSaveFile(panel);
    if (chosen) {
        // Remembered before the export runs, so a failed one moves the next panel there too.
        QSettings settings = appSettings();
        // The stored folder is the chosen file's absolute directory, not the file itself.
        settings.setValue(kLastExportFolderKey, QFileInfo(*chosen).absolutePath());
    }
    return chosen;
}

void WavestowViewController::exportSelectionsToMP3(
    const std::optional<std::vector<Selection>>& ranges, const QString& outputPath,
    std::function<void(std::optional<ExportError>)> completion) {
    // Everything the export reads is taken here, on the GUI thread.
    FrameCopyExportRequest request;
    request.sourcePath = loadedFileURL ? loadedFileURL->toStdString() : std::string();
    request.startOffsetSec = currentRecordingOffsetSec();
    // Without ranges, the controller's current selections are exported. The recorder's path is
    // passed only while it is recording. An empty source path means no day is loaded.
    request.selections = ranges ? *ranges : selections;
    request.outputPath = outputPath.toStdString();
    const RecorderSnapshot recorderState = recorderSnapshot();
    if (recorderState.isRecording && recorderState.lastRecordingPath) {
        request.recordingPath = recorderState.lastRecordingPath->toStdString();
    }
    startFrameCopyExport(std::move(request), this, std::move(completion));
}
