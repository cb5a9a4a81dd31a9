#pragma once

// The main window controller: the one object where the subsystems meet. It holds the state
// of the window's interface, the day list, the loaded day and its playback, the selections,
// the recorder's mirror values, the hub link's bookkeeping and the display loop's stamps.
// Each subsystem adds its operations in its own folder (archive/, timeline/, airchecks/,
// cordwire/); the state, construction and start-up live here. Properties are plain values:
// writing one only stores it, and the writer redraws what the change needs.
//
// GUI thread only, except the level values (atomic: written by the playback output's and
// the capture pipeline's threads) and the recorder's input level report.

#include "airchecks/ScheduledAircheckCard.h"
#include "archive/DayModel.h"
#include "archive/Manifest.h"
#include "capture/RecorderHost.h"
#include "capture/WSRecorderSourceMode.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/PlaybackEngine.h"
#include "shell/HelpWindow.h"
#include "shell/KeyResponderView.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;
class QVariant;
class QWidget;

class DayAudio;
class WSRecorder;
struct ExportError;
class CordwireClientImpl;
struct CordwireMessage;

// The shell's views and parts.
class StatusBarView;
class StatusLine;
struct PeaksComputation;
class ElidedLabel;
class ConnectionDot;
class DisplayLoop;

// Views of the shell and the timeline, built by their own builders.
class WSTabBarView;
class FlippedView;
class DateListRows;
class LaneLabelsColumnView;
class LanesInnerView;
class LevelMeterView;
class ActionBarResizeHandle;
class ScheduledAircheckCardView;
class WavestowHelpWindow;
class WSSettingsWindowController;

// What the controller reads of the recorder, in one place.
struct RecorderSnapshot {
    bool exists = false;
    bool isRecording = false;
    std::optional<QString> lastRecordingPath; // the day MP3 last opened for writing
    double currentRecordingDurationSec = 0;
    WSRecorderSourceMode sourceMode = WSRecorderSourceMode::lineInput; // the source in force
    bool isBrightdeckConnected = false;                                // a playout audio link is up
    bool isStartUnderway = false; // a start opens its input or waits to record; a toggle stops it
};

// The saved summary-area height as construction reads it: a number (or numeric text)
// above 0 is clamped to 50..180; anything else leaves the default 50.
double actionBarHeightFromSaved(const QVariant& saved);

// What the controller is given instead of reaching for process-wide services; tests hand in
// a manual clock, scripted dialogs and an engine without output.
struct ControllerEnvironment {
    Clock* clock = nullptr;     // the system clock when none
    Dialogs* dialogs = nullptr; // Qt's message box and file dialog when none
    PlaybackEngine::Output audioOutput = PlaybackEngine::Output::defaultDevice;
    CordwireClientImpl* cordwire = nullptr; // the process-wide hub client when none
};

class WavestowViewController : public QObject, public RecorderHost {
    Q_OBJECT
    // Made before the references below are bound to it.
    std::unique_ptr<Dialogs> ownDialogs_;

public:
    using Environment = ControllerEnvironment;

    explicit WavestowViewController(Environment environment = {});
    ~WavestowViewController() override;
    WavestowViewController(const WavestowViewController&) = delete;
    WavestowViewController& operator=(const WavestowViewController&) = delete;

    Clock& clock;
    Dialogs& dialogs;

    // ---- Stored state, in declaration order ------------------------------------------------

    const QPointer<KeyResponderView> rootView; // the window's content, 1480 x 920 at first
    QWidget* bannerView = nullptr;
    QPushButton* helpButton = nullptr;
    WSTabBarView* tabBar = nullptr;
    QWidget* logsTabView = nullptr;
    QWidget* airchecksTabView = nullptr;
    QLabel* airchecksSubtitleLabel = nullptr;
    QScrollArea* airchecksScrollView = nullptr;
    FlippedView* airchecksDocView = nullptr;
    double lastAirchecksSchedulerCheck = 0; // seconds since 1970
    static constexpr double kAirchecksCheckIntervalSec = 30.0;
    QString activeTab = QStringLiteral("logs");
    QWidget* logsContainerView = nullptr;
    QScrollArea* dateListScroll = nullptr;
    QPointer<DateListRows> dateListRows; // the rows of dateListScroll, once rendered
    // Scans of the recordings folder into the day list, and renders of the date list, so far
    // (a start-up does one of each).
    int dayListScanCount = 0;
    int dateListRenderCount = 0;
    QWidget* filterBarView = nullptr;
    QPushButton* voicetracksOnlyButton = nullptr;
    QLabel* vtCounterLabel = nullptr;
    std::map<QString, QAbstractButton*> filterCheckboxes;
    QScrollArea* lanesScrollView = nullptr;
    LaneLabelsColumnView* laneLabelsColumn = nullptr;
    LanesInnerView* lanesInnerView = nullptr;
    QWidget* transportView = nullptr;
    QLabel* transportTimeLabel = nullptr;
    QPushButton* playButton = nullptr;
    ElidedLabel* nowPlayingLabel = nullptr;
    QLabel* selectionInfoLabel = nullptr;
    QPushButton* exportButton = nullptr;
    std::vector<QPushButton*> zoomPresetButtons;
    std::vector<Marker> allMarkers;
    std::vector<DailyRecording> dailyRecordings;
    QString selectedDate = QStringLiteral("2026-05-08");
    double zoomMult = 1.0;
    std::vector<Selection> selections;
    std::optional<double> pendingStartSec;
    std::vector<std::vector<Selection>> undoStack;
    bool voicetracksOnly = false;
    std::set<QString> visibleLanes = {"hour", "break", "vt", "mic", "eas", "custom"};
    double timelineDuration = 86400;
    std::unique_ptr<PlaybackEngine> audioEngine; // output and player in one; never replaced
    std::shared_ptr<DayAudio> loadedFile;
    double loadedFileSampleRate = 44100;
    std::optional<QString> loadedFileURL; // a file-system path
    std::optional<RecordingManifest> loadedManifest;
    bool isPlaying = false;
    double playheadSec = 24133.0;
    double playStartHostTime = 0; // seconds since 1970
    double playStartFromSec = 0;
    std::atomic<float> playbackLevelDb{-160};
    std::atomic<float> playbackLevelDbL{-160};
    std::atomic<float> playbackLevelDbR{-160};
    LevelMeterView* vuMeterL = nullptr;
    LevelMeterView* vuMeterR = nullptr;
    QPushButton* exportSelectionsButton = nullptr;
    QLabel* zoomBarLabel = nullptr;
    QLabel* emptyStateLabel = nullptr;
    ActionBarResizeHandle* actionBarResizeHandle = nullptr;
    double actionBarHeight = 50;
    std::optional<PeaksData> peaksData;
    bool isGeneratingPeaks = false;
    bool isRecording = false;
    std::atomic<float> recordingInputDb{-160};
    bool cordwireConnectStarted = false;
    ClockTimerHandle cordwireHeartbeatTimer; // re-armed every time it fires
    QString lastCordwireRecordingState = QStringLiteral("<uninit>");
    QString lastCordwireRecordingDate;
    double lastCordwireCurrentRecPub = 0; // seconds since 1970
    std::unique_ptr<WSRecorder> recorder; // created by the start-up's second stage
    QWidget* zoomBarView = nullptr;
    StatusBarView* statusBarView = nullptr;
    StatusLine* statusBarText = nullptr; // plain text; keeps the hover hint's snapshot
    ElidedLabel* statusBarHint = nullptr;
    QLabel* statusBarSpeaker = nullptr;
    QToolButton* statusBarSettings = nullptr;
    ConnectionDot* statusBarConnectionDot = nullptr;
    DisplayLoop* displayTimer = nullptr; // the 20 Hz display loop, made when first started
    double lastLiveRowRefresh = 0;       // seconds since 1970
    static constexpr double kLiveRowRefreshIntervalSec = 2.0;
    double lastLivePeakRepaint = 0; // seconds since 1970

    // ---- Derived -------------------------------------------------------------------------

    // The loaded manifest's start offset; 0 without one.
    double currentRecordingOffsetSec() const;
    // The saved source mode ("WavestowSourceMode"); line input when absent or unknown.
    WSRecorderSourceMode sourceMode() const;
    void setSourceMode(WSRecorderSourceMode mode);

    // What the controller knows of the recorder (absent until created).
    virtual RecorderSnapshot recorderSnapshot() const;

    // ---- Start-up, recorder commands, tabs, status bar, hints, display loop (shell) -------

    void afterWindowReady();
    void toggleRecordingFromMenu();
    // Today's row menu: its item does what it said when the menu opened.
    void startRecordingFromMenu();
    void stopRecordingFromMenu();
    void openLastRecordingFromMenu();
    void setSourceLineInput();
    void setSourceBrightdeckTCP();
    // Runs after every Source choice, so the Source menu's check marks follow (the delegate
    // sets it).
    std::function<void()> onSourceModeChanged;
    // Makes the recorder in afterWindowReady; unset, the application's own (fixed ports, the
    // default audio input). Tests hand in one on free ports.
    std::function<std::unique_ptr<WSRecorder>(Clock&)> makeRecorder;
    void installGlobalKeyMonitor();
    void buildContentContainer();
    void buildStatusBar();
    void settingsClicked();
    void startDisplayLoop();
    void tickDisplay();
    void showHint(const QString& hint);
    void restoreStatus();
    // Stops a running recording so that the day file is complete; every way of quitting
    // (the menu, the last window closed, a termination signal) comes through here.
    void stopRecordingForQuit();

    // ---- Day list, repair, start-up load and deletion (archive) --------------------------

    void reloadDailyRecordings();
    // The day list after the files of one date changed (deleted, or a first recording made):
    // that day is read again, the others stay; the selection as after a scan.
    void reloadDay(const QString& date);
    std::vector<DailyRecording> scanRecordingsFolder() const;
    QString todayDateString() const;
    QString liveDurationLabel(const QString& date) const;
    // Repairs the recordings folder; true when that moved or removed an entry.
    bool recoverOrphanedRecordings();
    void loadStartupRecording();
    void loadDefaultTestRecording();
    void deleteRecording(const DailyRecording& recording);
    void selectAndLoadRecording(const QString& date);
    void loadMarkersForLoadedRecording();
    void refreshMarkerLanes();

    // ---- Playback (archive) --------------------------------------------------------------

    void setupAudioEngine();
    void loadRecording(const QString& path, bool silent = false);
    // The loaded day's manifest, once written, when the day was opened before it was (the
    // disk full at the day's start): the audio moves to its time of day, without opening the
    // day again. Until then one look for the file per call; it is read once, so an unreadable
    // one is logged once. The live refresh runs it.
    void readManifestWrittenSinceLoad();
    void startPlayback(double seconds);
    void stopPlayback();
    void togglePlayback();
    void jumpTo(double seconds);
    // The display tick's playback step: the playhead follows the wall clock while playing
    // and playback stops at the end of the loaded file.
    void advancePlayhead();
    // The playback output failed (the sound server went away): said in the log and on the
    // status line, playback stops, and the next play reopens the output.
    void playbackOutputLost(const std::string& reason);
    void playbackOutputOpened(bool opened, const std::string& error);

    // ---- Waveform (archive) --------------------------------------------------------------

    void loadOrGeneratePeaks(const QString& path);
    // A finished background waveform: taken (true) only for the day still open. Either way
    // the "Preparing waveform…" notice is ended once no computation is left for that day
    // (endStatusNotice: the recorder's text comes back).
    bool takePeaksComputation(const PeaksComputation& result);
    void appendLivePeak(float rms, double bucketSec) override;

    // ---- Export (archive) ----------------------------------------------------------------

    // The save panel of an MP3 export (title, message and proposed name given): it opens in
    // defaultExportFolderURL(), offers MP3 files and remembers the chosen folder at once.
    std::optional<QString> chooseExportFile(SaveFileRequest panel);
    // Cuts ranges (the current selections when none) out of the loaded day into outputPath
    // on a background thread; completion runs on the GUI thread with none on success.
    void exportSelectionsToMP3(const std::optional<std::vector<Selection>>& ranges,
                               const QString& outputPath,
                               std::function<void(std::optional<ExportError>)> completion);

    // ---- Hub bridge (cordwire) ------------------------------------------------------------
    // Everything the hub link adds to the controller, in this one section.

    // Joins the hub once, as afterWindowReady's last step: logs every link state, connects
    // as "Wavestow" with callbacks on the GUI thread, subscribes to the playout program's
    // playback state, and sets the heartbeat at once and then every 5 s.
    void startCordwire();
    // The "wavestow.heartbeat" state: time, version, recording, source mode, playout link.
    void publishCordwireHeartbeat();
    // The display tick's hub steps: the recording-state check on every tick, then the
    // "wavestow.current-recording" state at most every 2 s.
    void detectAndPublishRecordingStateTransition();
    void publishCurrentRecordingState();
    // Tells the hub an aircheck MP3 was written ("wavestow.aircheck-saved"); mode is
    // "liveMic" or "voicetracked", source "manual" or "scheduled".
    void publishAircheckSaved(const QString& label, const QString& mode, const QString& date,
                              int startHour, int endHour, const QString& outputPath,
                              int segmentCount, double totalDurationSec, const QString& source);
    // A playout playback-state notice: logged, and written into the day's marker log as one
    // synthetic row while recording.
    void handleBrightdeckPlaybackStateChanged(const CordwireMessage& message);
    // On the way out, once a running recording was stopped: the hub hears "stopped", the
    // current recording and a heartbeat with "recording" false, written within 300 ms.
    void publishCordwireQuitWhileRecording();
    // The recorder's synthetic marker row (nothing without a recorder); tests stand in a fake.
    virtual void appendSyntheticMarkerThroughRecorder(const std::string& clockTime,
                                                      const std::string& type,
                                                      const std::string& label, double durationSec);

    // ---- Airchecks (airchecks) ------------------------------------------------------------

    std::vector<ScheduledAircheckCard> scheduledAirchecks; // the cards, in the order shown
    // The editors of the card column, one per card, rebuilt with the column.
    std::vector<QPointer<ScheduledAircheckCardView>> airchecksCardViews;

    // The loaded day's widened and merged segments; empty without a day or a readable log.
    std::vector<Selection> computeAircheckSegments(AircheckMode mode) const;
    // The aircheck built on request: dialog, save panel, export, report.
    void exportAircheck();
    std::vector<ScheduledAircheckCard> loadScheduledAirchecks() const;
    void saveScheduledAirchecks();
    // The display loop's scheduler step: runs every card whose window has ended.
    void airchecksSchedulerTick();
    // Stamps the card for dateString, then saves that day's aircheck without asking.
    void runScheduledAircheck(int cardIndex, const QString& dateString);
    // "<station>/Logs/Airchecks"; none without a station folder.
    std::optional<QString> airchecksOutputFolder() const;
    void buildAirchecksTab();
    // Names the output folder in the tab's subtitle as it is now: the station folder is
    // shared and may change at any time (checked when the tab is shown and by the scheduler).
    void refreshAirchecksSubtitle();
    void refreshAirchecksStack();
    // The card column's requests, each naming its card by id.
    void airchecksCardChanged(const ScheduledAircheckCard& changed);
    void addAircheckCardBelow(const QString& cardId);
    void removeAircheckCard(const QString& cardId);

private:
    CordwireClientImpl* givenCordwireClient_ = nullptr; // from the environment
    // The client the link uses; nothing is sent before startCordwire().
    CordwireClientImpl* cordwireClient() const;
    void armCordwireHeartbeat();
    void publishRecordingStateChanged(const QString& state, const QString& date);
    QString isoNowString() const;

public:
    // ---- Timeline: lanes, summary bar, selections (timeline/) -------------------------------
    // The lanes views themselves are in timeline/ (LanesInnerView, LaneView, SummaryBarView,
    // TimeAxisView, PlayheadView, LaneLabelsColumnView, LevelMeterView). The summary bar is
    // lanesInnerView->summaryBar, the playhead lanesInnerView->playhead. A zoom step of the
    // lanes view lights the button of zoomPresetButtons whose objectName reads as its zoom
    // ("1", "4", "24", "144", "720") and turns the others off.

    // Records the selection list for undo (at most kMaxUndoDepth snapshots, oldest dropped).
    // Taken once per gesture or command, before its first change.
    void pushUndoSnapshot();
    // Brings everything that shows the selections up to date: the summary bar and its resize
    // cursor, the transport's readout (updateSelectionDisplay) and the export-selections
    // button. Called after every change of selections or pendingStartSec.
    void refreshSelectionUI();
    // The transport's selection readout (selectionInfoLabel) and the enabled state of its
    // export button; each is skipped while its view does not exist.
    void updateSelectionDisplay();
    // Lays out the lane captions and the lanes for the lanes scroll area's visible size: the
    // timeline is the visible width times zoomMult, never less. The tab's layout runs it
    // after placing the scroll area and the caption column; renderTimeline runs it too.
    void layOutTimelineLanes();

    // ---- Audio Logging tab: construction, layout, bars, transport, selections, export,
    //      day list (timeline) -------------------------------------------------------------

    void buildLogsTab();
    void buildFilterBar();
    void buildZoomBar();
    void buildTransport();
    // Frames every region of the tab from its container's size (every layout pass of the
    // root view, every zoom, filter or summary-height change, renderTimeline).
    void layOutLogsTab();
    // Shows the line-input notice over the lanes, or hides it keeping its text.
    void refreshEmptyStateOverlay();
    // Places the filter bar's check boxes, swatches, mode button and counter for its width,
    // so none overlaps another; the counter shows only in voicetracks-only mode with room.
    void layOutFilterBar();
    void filterChanged(QAbstractButton* sender);
    void voicetracksOnlyClicked();
    void zoomPresetClicked(QAbstractButton* sender);
    void playButtonClicked();
    void prevMarkerClicked();
    void nextMarkerClicked();
    void jumpToMarker(int direction);
    void jumpRelative(double seconds);
    void jumpRelativeHour(int hours);
    // The transport clock and the now-playing line, from the playhead.
    void updateTransportReadouts();
    void inPointClicked();
    void outPointClicked();
    void markSelectionStart();
    void markSelectionEnd();
    void undoLastChange();
    void clearAllSelections();
    void exportClicked();
    void exportSelections();
    void dateRowClicked(const QString& date);
    // Display-tick steps: the two level meters, and today's rows (dot and input lamps).
    void updateLevelMeters();
    void updateLiveDateRows();
    // The layout's two steps on the lanes' own views: the caption column, and the lanes view
    // (answers the summary bar's top edge as a bottom-left y of the container).
    void layOutLaneCaptions(const QRectF& frame, double visibleHeight);
    double relayOutLanes(double timelineWidth, double height, QWidget* container);
    // Scrolls the lanes so the playhead stands in the middle of what they show.
    void scrollLanesToPlayhead();

    // ---- Redraw hooks: each acts on its view once that view is built ----------------------

    void renderDateList();
    void renderTimeline();
    void updatePlayheadVisuals();
    void markSummaryBarForDisplay();
    void setPlayButtonTitle(const QString& title);

    // ---- Recorder reports --------------------------------------------------------------------

    QObject* hostObject() override { return this; }
    // Any part's message on the status line; it replaces what is shown.
    void setStatusText(const QString& text);
    // The recorder's own text: shown, and kept as the recorder's state.
    void setRecorderStatus(const QString& text, bool outage) override;
    // Ends a passing notice of ours (a waveform being prepared, an export): only while the
    // line (under any hint) still says notice, it gets replacement, or by default the
    // recorder's last text back, so what is recording stays said.
    void endStatusNotice(const QString& notice,
                         const std::optional<QString>& replacement = std::nullopt);
    // The live refresh's step: a running outage's text comes back once another message has
    // stood over it for kOutageTextReturnSec (a shown hint stays; it gives the outage back).
    void keepRecorderOutageInView();
    void setRecordingFlag(bool recording) override { isRecording = recording; }
    void showAlert(const QString& title, const QString& informativeText) override;
    void setRecordingInputDb(float db) override { recordingInputDb.store(db); }

    // ---- Banner, help window, live refresh of today's row (shell) -------------------------

    // Builds the banner (logo, title, slogan, help button) along the root view's top edge;
    // runs before the status bar is built, so the status bar lies in front of it.
    void buildBanner();
    // Brings the open help window to the front, or opens a new one and loads the help page.
    void helpClicked();
    // What the help window uses of the network, the clock and the browser; unset parts are
    // Qt's network, the controller's clock and the desktop's browser. Tests hand in fakes.
    HelpWindowServices helpServices;
    // The help window while it is open; freed when closed, so it is null afterwards.
    WavestowHelpWindow* openHelpWindow() const { return helpWindow.data(); }
    // The display tick's throttled refresh of today's date-list row: its duration and
    // marker count, the markers and summary bar when today is loaded, the row of a day whose
    // first recording just began, and the manifest of a day opened before it was written.
    void liveRefreshTodayRow();
    // Redraws today's row in the date list from its new model entry (the list is not
    // rebuilt); nothing until the date list exists.
    void updateLiveDateRow(const DailyRecording& updated);

private:
    QPointer<WavestowHelpWindow> helpWindow;
    std::unique_ptr<WSSettingsWindowController> settingsWindowController;
    // The hover hint's snapshot of the status text is kept by statusBarText.

    void tabSelected(const QString& id);

    // Counts the days opened and unloaded: a waveform computed for an earlier one is dropped.
    uint64_t loadGeneration_ = 0;
    // The playback output failed and has not been reopened since.
    bool playbackOutputLost_ = false;
    // The loaded day had no manifest when opened: readManifestWrittenSinceLoad looks for it.
    bool manifestAwaited_ = false;
    // What the recorder last said, and whether it is an outage that goes on.
    QString recorderStatusText_;
    bool recorderStatusIsOutage_ = false;
    // When the status line last got a message (seconds since 1970; hints do not count).
    double statusMessageSec_ = 0;
    // The last failed day opening logged ("" after one that opened): a silent retry that
    // fails the same way is not logged again.
    std::string lastLoadFailureLogged_;

    // The recorder's last text back on the line, under any hint shown.
    void showRecorderStatus();

    void unloadDay();
};
