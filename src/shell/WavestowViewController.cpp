#include "shell/WavestowViewController.h"

#include "archive/Constants.h"
#include "archive/DayAudio.h"
#include "capture/WSRecorder.h"
#include "platform/NumberFormat.h"
#include "platform/Settings.h"

#include <QLabel>
#include <QLayout>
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
      dialogs(chooseDialogs(environment.dialogs, ownDialogs_)), rootView(new QWidget),
      audioEngine(std::make_unique<PlaybackEngine>(environment.audioOutput)) {
    rootView->resize(1480, 920);
    rootView->setAutoFillBackground(true);
    QPalette palette = rootView->palette();
    palette.setColor(QPalette::Window, Qt::white);
    rootView->setPalette(palette);

    {
        QSettings settings = appSettings();
        actionBarHeight = actionBarHeightFromSaved(settings.value(kActionBarHeightKey));
    }

    // The banner, the status bar, the tab container and both tabs are built here, in that
    // order, by their builders.

    reloadDailyRecordings();
}

WavestowViewController::~WavestowViewController() {
    // The output thread writes the level values: it stops before they go.
    audioEngine.reset();
    if (rootView && !rootView->parent()) {
        delete rootView.data();
    }
}

double WavestowViewController::currentRecordingOffsetSec() const {
    return loadedManifest ? loadedManifest->startOffsetSec : 0.0;
}

WSRecorderSourceMode WavestowViewController::sourceMode() const {
    QSettings settings = appSettings();
    const QVariant stored = settings.value(kSourceModeKey);
    const QString raw =
        stored.typeId() == QMetaType::QString ? stored.toString() : QStringLiteral("line_input");
    return sourceModeFromRaw(raw.toStdString()).value_or(WSRecorderSourceMode::lineInput);
}

void WavestowViewController::setSourceMode(WSRecorderSourceMode mode) {
    QSettings settings = appSettings();
    settings.setValue(kSourceModeKey, QString::fromLatin1(rawValue(mode)));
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
    return snapshot;
}

void WavestowViewController::afterWindowReady() {
    if (QLayout* layout = rootView->layout()) {
        layout->activate();
    }
    renderDateList();
    renderTimeline();
    setupAudioEngine();
    recoverOrphanedRecordings();
    reloadDailyRecordings();
    renderDateList();
    loadStartupRecording();
    // Then: the recorder with the saved source mode, auto-resume, the display loop, the key
    // monitor and the hub link.
}

void WavestowViewController::setStatusText(const QString& text) {
    if (statusBarText) {
        statusBarText->setText(text);
    }
}

void WavestowViewController::showAlert(const QString& title, const QString& informativeText) {
    dialogs.runAlert(AlertRequest{title, informativeText, AlertStyle::warning, {}});
}
