#pragma once

#include <QSettings>

// The application's own user settings: $XDG_CONFIG_HOME/Kelvarin/Wavestow.conf.
QSettings appSettings();
// The settings shared by the station's applications ("StationFolderPath"):
// $XDG_CONFIG_HOME/Kelvarin/Station.conf.
QSettings stationSettings();
