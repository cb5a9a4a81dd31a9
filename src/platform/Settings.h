#pragma once

#include <QSettings>

// The application's own user settings: $XDG_CONFIG_HOME/Kelvarin/Wavestow.conf.
QSettings appSettings();
// The settings shared by the station's applications ("StationFolderPath"):
// $XDG_CONFIG_HOME/Kelvarin/Station.conf.
QSettings stationSettings();

// A stored value read as an integer the way the station's settings are read: numbers are
// truncated toward zero (saturating), true is 1 and false 0, text is read by its leading
// integer after leading white space ("3" and " 3x" give 3, "abc" gives 0; beyond the 64-bit
// range it saturates); anything else (lists, invalid) is 0. The settings file stores every
// plain value as text, so this is how a value written by hand reads.
long long settingsInteger(const QVariant& value);
