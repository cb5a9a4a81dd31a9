/*
 * Builds a test station inside a TestHome: the constructor makes the recordings folder and stores
 * the station folder in the shared station settings, and the write helpers place a day's MP3, JSON
 * manifest and CSV marker log side by side, named by day. localSec turns a local day and time into
 * epoch seconds for the manual clock.
 */
#include "support/StationFixture.h"

#include "archive/DayFiles.h"
#include "archive/Manifest.h"
#include "archive/MarkerLog.h"
#include "platform/Settings.h"
#include "support/AudioFixtures.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

double localSec(const QString& day, int hour, int minute, int second) {
    // The day and time are read as local time, so the same arguments give different seconds under
    // different TZ values.
    const QDateTime at(QDate::fromString(day, u"yyyy-MM-dd"), QTime(hour, minute, second));
    return double(at.toMSecsSinceEpoch()) / 1000.0;
}

StationFixture::StationFixture(const QString& today) : clock(localSec(today)) {
    station = home.file("station");
    recordings = station + "/Logs/Audio";
    QDir().mkpath(recordings);
    // The station folder goes into the shared settings, where the code under test looks for it.
    QSettings shared = stationSettings();
    shared.setValue(kStationFolderPathKey, station);
}

QString StationFixture::dayFile(const QString& day, const QString& ext) const {
    return recordings + "/Wavestow_" + day + "." + ext;
}

QString StationFixture::writeDay(const QString& day, double seconds,
                                 std::optional<double> startOffsetSec, int bitrateKbps) {
    const QString path = dayFile(day);
    // A failed encode returns an empty path and writes no manifest.
    if (!fixtures::encodeToneFile(path.toStdString(), 22050, bitrateKbps, seconds)) {
        return {};
    }
    if (startOffsetSec) {
        writeManifest(day, *startOffsetSec);
    }
    return path;
}

void StationFixture::writeManifest(const QString& day, double startOffsetSec) const {
    RecordingManifest manifest;
    // The manifest's format fields are fixed at 22050 Hz mono and 24 kbps whatever bitrate
    // writeDay was given.
    manifest.sourceMode = "brightdeck_tcp";
    manifest.startOffsetSec = startOffsetSec;
    manifest.sampleRate = 22050;
    manifest.channels = 1;
    manifest.bitrateKbps = 24;
    ::writeManifest(dayFile(day, "json"), manifest);
}

void StationFixture::writeMarkers(const QString& day, const QByteArray& rows) const {
    writeBytes(dayFile(day, "csv"), QByteArray(kMarkerLogHeader) + "\n" + rows);
}

void StationFixture::writeBytes(const QString& path, const QByteArray& bytes) {
    // Parent folders are made first; when the file cannot be opened, nothing is written and no
    // error is reported.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
    }
}
