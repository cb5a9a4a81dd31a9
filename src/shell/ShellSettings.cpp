/*
 * Reads and writes the shell's two saved choices through appSettings(), opening a fresh settings
 * object on each call; both writers sync before they return.
 */
#include "shell/ShellSettings.h"

#include "archive/Constants.h"
#include "platform/Settings.h"

WSRecorderSourceMode savedSourceMode() {
    // Only text names a mode; anything else stored there reads as line input.
    const QVariant stored = appSettings().value(kSourceModeKey);
    const QString raw =
        stored.typeId() == QMetaType::QString ? stored.toString() : QStringLiteral("line_input");
    return sourceModeFromRaw(raw.toStdString()).value_or(WSRecorderSourceMode::lineInput);
}

void saveSourceMode(WSRecorderSourceMode mode) {
    QSettings settings = appSettings();
    settings.setValue(kSourceModeKey, QString::fromLatin1(rawValue(mode)));
    settings.sync();
}

bool autoResumeOnLaunch() {
    return appSettings().value(kAutoResumeOnLaunchKey, false).toBool();
}

bool toggleAutoResumeOnLaunch() {
    QSettings settings = appSettings();
    // Negates what storage holds now, not a cached value, so two calls in a row leave the switch
    // as it started.
    const bool value = !settings.value(kAutoResumeOnLaunchKey, false).toBool();
    settings.setValue(kAutoResumeOnLaunchKey, value);
    settings.sync();
    return value;
}
