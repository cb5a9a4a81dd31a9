#include "shell/ShellSettings.h"

#include "archive/Constants.h"
#include "platform/Settings.h"

WSRecorderSourceMode savedSourceMode() {
    const QString raw = appSettings().value(kSourceModeKey).toString();
    return sourceModeFromRaw(raw.toStdString()).value_or(WSRecorderSourceMode::lineInput);
}

void saveSourceMode(WSRecorderSourceMode mode) {
    QSettings settings = appSettings();
    settings.setValue(kSourceModeKey,
                      QString::fromUtf8(rawValue(mode).data(), rawValue(mode).size()));
    settings.sync();
}

bool autoResumeOnLaunch() {
    return appSettings().value(kAutoResumeOnLaunchKey, false).toBool();
}

bool toggleAutoResumeOnLaunch() {
    QSettings settings = appSettings();
    const bool value = !settings.value(kAutoResumeOnLaunchKey, false).toBool();
    settings.setValue(kAutoResumeOnLaunchKey, value);
    settings.sync();
    return value;
}
