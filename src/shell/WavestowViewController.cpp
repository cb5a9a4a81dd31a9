#include "shell/WavestowViewController.h"

#include "archive/Constants.h"
#include "archive/DayAudio.h"
#include "capture/SettingsWindow.h"
#include "capture/WSRecorder.h"
#include "platform/NumberFormat.h"
#include "platform/Settings.h"
#include "shell/DisplayLoop.h"
#include "shell/KeyResponderView.h"
#include "shell/ShellSettings.h"
#include "shell/StatusBarView.h"

#include <QLabel>
#include <QPalette>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace {

Dialogs& chooseDialogs(Dialogs* given, std::unique_ptr<Dialogs>& own) {
    if (given) {
        return *given;
    }
    own = std::make_unique<WidgetDialogs>();
    return *own;
}

} // namespace

double actionBarHeightFromSaved(const QVariant& saved) {
    double value = 0;
    switch (saved.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        value = saved.toDouble();
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        // The settings file keeps every plain value as text.
        value = parseDouble(saved.toString().trimmed().toStdString()).value_or(0);
        break;
    default:
        break;
    }
    if (!(value > 0)) {
        return 50;
    }
    return std::max(std::min(value, 180.0), 50.0);
}

WavestowViewController::WavestowViewController(Environment environment)
    : clock(environment.clock ? *environment.clock : Clock::system()),
      dialogs(chooseDialogs(environment.dialogs, ownDialogs_)), rootView(new KeyResponderView),
      audioEngine(std::make_unique<PlaybackEngine>(environment.audioOutput)) {
    givenCordwireClient_ = environment.cordwire;
    rootView->resize(1480, 920);
    rootView->setAutoFillBackground(true);
    QPalette palette = rootView->palette();
    palette.setColor(QPalette::Window, Qt::white);
    rootView->setPalette(palette);

    {
        QSettings settings = appSettings();
        actionBarHeight = actionBarHeightFromSaved(settings.value(kActionBarHeightKey));
    }

    // Hints go to the status line; the hint walk holds the controller weakly.
    QPointer<WavestowViewController> self(this);
    rootView->showHint = [self](const QString& hint) {
        if (self) {
            self->showHint(hint);
        }
    };
    rootView->restoreStatus = [self] {
        if (self) {
            self->restoreStatus();
        }
    };

    // Widgets stack in the order they are made: the status bar lies in front of the banner,
    // and both tabs are built into their containers after them.
    buildBanner();
    buildStatusBar();
    buildContentContainer();
    buildLogsTab();
    // The Airchecks tab comes right after the Audio Logging tab.
    buildAirchecksTab();

    reloadDailyRecordings();
}

WavestowViewController::~WavestowViewController() {
    // The capture and output threads write the level values: they stop before those go,
    // and the recorder closes its day file while the views it reports to still exist.
    recorder.reset();
    audioEngine.reset();
    delete helpWindow.data();
    if (rootView && !rootView->parent()) {
        delete rootView.data();
    }
}

double WavestowViewController::currentRecordingOffsetSec() const {
    return loadedManifest ? loadedManifest->startOffsetSec : 0.0;
}

WSRecorderSourceMode WavestowViewController::sourceMode() const {
    return savedSourceMode();
}

void WavestowViewController::setSourceMode(WSRecorderSourceMode mode) {
    saveSourceMode(mode);
}

RecorderSnapshot WavestowViewController::recorderSnapshot() const {
    RecorderSnapshot snapshot;
    if (!recorder) {
        return snapshot;
    }
    snapshot.exists = true;
    snapshot.isRecording = recorder->isRecording();
    if (const auto& url = recorder->lastRecordingURL()) {
        snapshot.lastRecordingPath = QString::fromStdString(*url);
    }
    snapshot.currentRecordingDurationSec = recorder->currentRecordingDurationSec();
    snapshot.sourceMode = recorder->sourceMode();
    snapshot.isBrightdeckConnected = recorder->isBrightdeckConnected();
    snapshot.isStartUnderway = recorder->isStartUnderway();
    return snapshot;
}

void WavestowViewController::afterWindowReady() {
    rootView->layoutSubtreeIfNeeded();
    renderTimeline();
    setupAudioEngine();
    // The day list read at construction stands unless the repair changed the folder: a
    // start-up scans the folder and draws the list once.
    if (recoverOrphanedRecordings()) {
        reloadDailyRecordings();
    }
    renderDateList();
    loadStartupRecording();
    // The recorder comes after the repair and the start-up load, which never see it.
    recorder = makeRecorder ? makeRecorder(clock) : std::make_unique<WSRecorder>(clock);
    recorder->setController(this);
    recorder->applySourceMode(sourceMode());
    if (autoResumeOnLaunch()) {
        recorder->requestAutoResume();
    }
    startDisplayLoop();
    installGlobalKeyMonitor();
    // Last: the first heartbeat already carries the recorder's source mode.
    startCordwire();
}

void WavestowViewController::setStatusText(const QString& text) {
    statusMessageSec_ = clock.nowSec();
    if (statusBarText) {
        statusBarText->setText(text);
    }
}

void WavestowViewController::setRecorderStatus(const QString& text, bool outage) {
    recorderStatusText_ = text;
    recorderStatusIsOutage_ = outage;
    setStatusText(text);
}

void WavestowViewController::showRecorderStatus() {
    statusMessageSec_ = clock.nowSec();
    if (statusBarText) {
        statusBarText->setTextUnderHint(recorderStatusText_);
    }
}

void WavestowViewController::endStatusNotice(const QString& notice,
                                             const std::optional<QString>& replacement) {
    // Only our own notice is ended: whatever else the line says now stays.
    if (!statusBarText || statusBarText->message() != notice) {
        return;
    }
    if (replacement) {
        setStatusText(*replacement);
    } else {
        showRecorderStatus();
    }
}

void WavestowViewController::keepRecorderOutageInView() {
    if (statusBarText &&
        outageTextReturns(recorderStatusIsOutage_, statusBarText->message() == recorderStatusText_,
                          clock.nowSec() - statusMessageSec_)) {
        showRecorderStatus();
    }
}

void WavestowViewController::showAlert(const QString& title, const QString& informativeText) {
    dialogs.runAlert(AlertRequest{title, informativeText, AlertStyle::warning, {}});
}
