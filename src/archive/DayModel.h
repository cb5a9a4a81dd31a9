#pragma once

// The plain records that carry a recorded day through the application.

#include <QUuid>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// One timeline event of the day's marker log.
struct Marker {
    std::string type;       // as stored in the log, after the reader's renaming
    double timeSec = 0;     // second of the day; not clamped to 0..86400
    std::string label;      // possibly empty
    double durationSec = 0; // 0 when none was given
};

// One row of the day list.
struct DailyRecording {
    std::string date;      // day key "yyyy-MM-dd"
    std::string dayOfWeek; // "Mon"; empty when the date does not parse
    bool live = false;     // the date was today's key when the row was made
    std::string recorded;  // duration label "HH:MM"
    int markerCount = 0;   // marker-log rows without the header
    std::optional<std::string> warning = std::nullopt;  // no row the system makes sets it
    std::optional<int> expiresInDays = std::nullopt;    // no row the system makes sets it
    std::optional<std::string> audioURL = std::nullopt; // path of the day's audio file; may be
                                                        // left out when a row is made
};

// Waveform summary of a day file: one RMS value per fixed-length bucket.
struct PeaksData {
    double bucketSec = 0;
    double totalDurationSec = 0;
    std::vector<float> rms;
    float maxRMS = 0;
};

// One span of the timeline; the edges keep the order in which they were marked.
struct Selection {
    QUuid id = QUuid::createUuid();
    double startSec = 0;
    double endSec = 0;

    double lowSec() const { return std::min(startSec, endSec); }
    double highSec() const { return std::max(startSec, endSec); }
    double durationSec() const { return highSec() - lowSec(); }
};
