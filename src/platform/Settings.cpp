#include "platform/Settings.h"

QSettings appSettings() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Kelvarin", "Wavestow"); }

QSettings stationSettings() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Kelvarin", "Station"); }
