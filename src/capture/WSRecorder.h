#pragma once

#include "capture/CapturePipeline.h"
#include "capture/RecorderDayFiles.h"
#include "capture/RecorderHost.h"
#include "capture/RecorderMarkerLog.h"
#include "capture/RecorderState.h"
#include "capture/WSRecorderSourceMode.h"
#include "platform/CaptureInput.h"
#include "platform/Clock.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class WSAudioServer;
class WSMarkerServer;

// What a recorder is built with; the defaults are the application's.
struct WSRecorderOptions {
    static constexpr uint16_t kAudioPort = 9171;
    static constexpr uint16_t kMarkerPort = 9172;

    Clock* clock = &Clock::system();
    uint16_t audioPort = kAudioPort;   // 0: a free port (tests)
    uint16_t markerPort = kMarkerPort; // 0: a free port (tests)
    // The line input; the default opens the computer's default audio input.
    std::function<std::unique_ptr<CaptureSource>()> makeCaptureSource;
    // The day files' encoder; the default is LAMEEncoder::create.
    std::function<std::unique_ptr<LAMEEncoder>(int sampleRate, int channels, int bitrateKbps)>
        makeEncoder;
};

// The capture engine: records the line input or the playout program's TCP audio into the
// current day's MP3, with its manifest and marker log. One per application, created by the
// main window controller and driven from the main thread.
//
// Threads: control, markers, the midnight timer and every report to the host run on the main
// thread. Audio buffers are handled on the thread that delivers them (the audio link's queue,
// the line input's thread) by the CapturePipeline, which owns the encoding state. Reports
// posted by a link server that has since been replaced, or about a connection that is no
// longer the current one, change nothing.
//
// What it is doing is one RecorderState: every event changes it, then the status line shows
// what recorderStatus() gives for it, so a running outage is never covered by other news.
class WSRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultBitrateKbps = 48;
    static constexpr double kDefaultSampleRate = 22050;

    explicit WSRecorder(Clock& clock = Clock::system(), QObject* parent = nullptr);
    explicit WSRecorder(WSRecorderOptions options, QObject* parent = nullptr);
    ~WSRecorder() override; // stops the links and the line input; flushes an open day file

    // Set once, right after creation; held weakly.
    void setController(RecorderHost* host);

    // State read by the rest of the application (main thread).
    bool isRecording() const { return state_.isRecording(); }
    // The day MP3 most recently opened for writing in this run; kept after a stop.
    const std::optional<std::string>& lastRecordingURL() const { return state_.lastRecordingPath; }
    WSRecorderSourceMode sourceMode() const { return state_.source; }
    bool isBrightdeckConnected() const { return state_.linkConnected; }
    // Frames written to the current day MP3 over the recording rate; 0 when not recording.
    double currentRecordingDurationSec() const;
    bool isAutoResumeArmed() const { return state_.autoResumeArmed; }
    double activeSampleRate() const { return activeSampleRate_; }
    int activeBitrateKbps() const { return activeBitrateKbps_; }
    int currentPeakBucketFrames() const { return peakBucketFrames(activeSampleRate_); }
    bool isMidnightTimerArmed() const { return midnightTimer_ != nullptr; }
    // A day file that cannot be opened yet (a start's, or the new day's at midnight), or a
    // manifest or marker-log header that the disk did not take, is tried again this often until
    // it is in place.
    static constexpr int64_t kDayFileRetryMs = 1000;
    bool isDayFileRetryArmed() const { return dayFileRetry_ != nullptr; }
    // A lost line input is reopened with a delay that doubles from 1 s up to 5 s: a failed
    // try costs nothing, and a returning sound server is used again within seconds.
    static constexpr int64_t kLineInputFirstRetryMs = 1000;
    static constexpr int64_t kLineInputMaxRetryMs = 5000;
    bool isLineInputRetryArmed() const { return lineInputRetry_ != nullptr; }
    // The delay before the line input's next try (0 before its first failure).
    int64_t lineInputRetryDelayMs() const { return lineInputRetryMs_; }
    // A start that failed for a reason that can pass (no sound server or input device yet, a
    // day file that cannot be made) waits to record: the line input is tried again with the
    // back-off above, the day file every second, and recording begins by itself once a try
    // works. A toggle, a source change or the recorder's end gives the wait up.
    bool isWaitingToRecord() const { return state_.isWaitingToRecord(); }
    // A start is under way: its input opens or it waits to record. A toggle now stops it.
    bool isStartUnderway() const { return state_.startUnderway(); }
    // The listeners' ports while the link mode is applied (0 otherwise).
    uint16_t audioListenerPort() const;
    uint16_t markerListenerPort() const;

    // Control (main thread). A line-input start returns before the input has opened (the
    // sound server is never waited for): isRecording() turns true, the start waits to record,
    // or the status line says why it did not start, when the opening reports back. A toggle
    // meanwhile gives the start up.
    void applySourceMode(WSRecorderSourceMode mode);
    bool toggleRecording();
    // What a toggle does when nothing is under way, or when something is; each does nothing
    // otherwise. They return isRecording().
    bool start();
    bool stop();
    bool toggle(std::optional<WSRecorderSourceMode> source);
    void requestAutoResume();
    void appendSyntheticMarker(const std::string& clockTime, const std::string& type,
                               const std::string& label, double durationSec = 0);

private:
    RecorderHost* host() const;
    // The status line from the state; notice or news: the passing message about this event
    // (none: the last one is over).
    void show(std::string notice = {});
    void show(RecordingNews news);
    void sendStatus();
    void setHostRecordingFlag(bool on);
    void setHostInputLevel(float db);

    void tearDownSource();
    void startTCPListener();
    void handleTCPHandshake(const AudioFormat& format, bool converterBuilt, uint64_t tag);
    void handleTCPDisconnect(uint64_t tag);
    void startRecording();
    void stopRecording();
    void armMidnightTimer();
    void cancelMidnightTimer();
    void handleMidnightRollover();

    // Opens the day's file and swaps it in; on failure why says what went wrong (and
    // fileOpenError the system's reason when the file itself could not be opened). The sink
    // that was open before (a rollover) is handed back still open when previous is given.
    // lostSince: see DayFileRequest.
    bool openMP3File(const OutputURLs& urls, const AudioFormat& sourceFormat, double now,
                     std::unique_ptr<DayFileSink>* previous, QString* why,
                     std::optional<double> lostSince = std::nullopt,
                     std::string* fileOpenError = nullptr);
    void finalizeEncoder(); // closes the open day file, logs "stopped → <path>"
    void closeSink(std::unique_ptr<DayFileSink> sink);
    void cancelEncoderAfterAbortedStart();
    // Takes over the files an opening could not write; one last try for earlier ones.
    void keepMissingDayFiles(MissingDayFiles missing);

    // ---- Starts ----
    void failStart(const QString& why);
    // The files of the day holding the instant, their folder made; when it cannot be, that is
    // the day file's trouble (a start waits for it, a recording tries the new day's again).
    std::optional<OutputURLs> dayFilesOrTrouble(double dayOf);
    // A start's day file: opened and recording begins (true), or the start waits for the
    // file (one that cannot be made yet) or fails (an encoder that cannot be set up).
    bool openStartDayFile(const OutputURLs& urls, const AudioFormat& format, double now);
    void beginRecording(const OutputURLs& urls);
    // Waits to record (the intent moves from auto-resume to the wait).
    void enterWaitToRecord();
    void waitForLineInput(const std::string& reason);
    // What was under way (a start, a recording) ends: its troubles, waits and tries with it;
    // idle until the caller says otherwise.
    void endActivity();

    // ---- The line input ----
    void stopLineInput();
    // Begins opening a fresh line input; lineInputOpened() goes on from its outcome.
    void startLineInput();
    // The same for a start (a first try, or a try of a wait): finishLineInputStart() goes on.
    void openInputForStart();
    void lineInputOpened(uint64_t generation, const CaptureStart& outcome);
    // A recording's start once its input opened (or did not): the day file, the status.
    void finishLineInputStart(const CaptureStart& outcome, bool usable, const std::string& error);
    void handleLineInputLost(uint64_t generation, const std::string& reason);
    void retryLineInput();
    // The next try of the line input: 1 s after it went or a start first failed; again: after
    // a failed try, the delay doubles up to kLineInputMaxRetryMs.
    void armLineInputRetry(bool again);
    // The same for a try that failed; logged when the outage begins, its cause changes, or
    // as a reminder now and then.
    void retryLineInputLater(const std::string& reason, bool again);
    // "line input opened … after …" once an outage ends.
    void logLineInputBack(const char* what, const AudioFormat& format);

    // ---- Day files that cannot be opened yet ----
    // A day file (a start's, which then waits to record, or the new day's) or its folder
    // cannot be made: named on the status line and tried every second.
    void dayFileMissing(const DayFileTrouble& trouble, double now);
    // The new day's file (or its folder) at midnight could not be made: the old day's file
    // ends, recording goes on and the new day's is tried.
    void keepTryingNewDayFile(const DayFileTrouble& trouble, double lostSince);
    void armDayFileRetry();
    void cancelDayFileRetry();
    void retryDayFiles();
    // The every-second try of a day file that cannot be opened yet.
    void retryMissingDayFile();
    void openNewDayFile(const OutputURLs& urls, const AudioFormat& format);
    void startWithDayFile(const OutputURLs& urls, double now);
    void endDayFileTrouble();
    // Something still needs the every-second tries of day files.
    bool dayFileRetryNeeded() const;

    WSRecorderOptions options_;
    Clock& clock_;
    QPointer<QObject> controllerLifetime_;
    RecorderHost* controller_ = nullptr;
    // The host as the capture thread meters into it: cleared when the host goes away.
    std::shared_ptr<std::atomic<RecorderHost*>> levelHost_;

    std::shared_ptr<CapturePipeline> pipeline_;
    RecorderMarkerLog markerLog_;
    std::unique_ptr<CaptureSource> capture_;
    std::unique_ptr<WSAudioServer> audioServer_;
    std::unique_ptr<WSMarkerServer> markerServer_;
    ClockTimerHandle midnightTimer_;

    RecorderState state_;
    OutageLog dayFileLog_;
    MissingDayFiles missingDayFiles_;
    ClockTimerHandle dayFileRetry_;

    // The line input's start: raised whenever it is started or stopped, so a failure report
    // of an earlier one changes nothing.
    uint64_t lineInputGeneration_ = 0;
    std::string lineInputDeviceName_; // for a new manifest: the name the last opening found
    ClockTimerHandle lineInputRetry_;
    int64_t lineInputRetryMs_ = 0;
    OutageLog lineInputLog_;

    // Which link servers are current: raised whenever they are replaced or dropped.
    uint64_t linkEpoch_ = 0;
    // Link connections are numbered by their handshakes, on the audio server's queue.
    std::shared_ptr<std::atomic<uint64_t>> handshakeCount_;
    uint64_t connectedTag_ = 0;

    double activeSampleRate_ = kDefaultSampleRate;
    int activeBitrateKbps_ = kDefaultBitrateKbps;
};
