#pragma once

// A station for one test: a private home with a station folder ("<home>/station", its
// recordings in Logs/Audio), a manual clock at noon of a chosen local day, and helpers that
// write day files into it.

#include "platform/Clock.h"
#include "support/TestHome.h"

#include <QByteArray>
#include <QString>
#include <optional>

class StationFixture {
public:
    explicit StationFixture(const QString& today = QStringLiteral("2026-05-10"));

    TestHome home;
    ManualClock clock;
    QString station;    // the station folder
    QString recordings; // <station>/Logs/Audio

    // "<recordings>/Wavestow_<day>.<ext>".
    QString dayFile(const QString& day, const QString& ext = QStringLiteral("mp3")) const;
    // A day MP3 of a tone (22050 Hz mono), with a manifest when startOffsetSec is given.
    QString writeDay(const QString& day, double seconds,
                     std::optional<double> startOffsetSec = std::nullopt, int bitrateKbps = 24);
    void writeManifest(const QString& day, double startOffsetSec) const;
    void writeMarkers(const QString& day, const QByteArray& rows) const; // header added
    static void writeBytes(const QString& path, const QByteArray& bytes);
};

// Seconds since 1970 of a local date and time.
double localSec(const QString& day, int hour = 12, int minute = 0, int second = 0);
