#pragma once

// The recorder's own work on a day's files: where the three files of the day of an instant
// are (their folder made when missing), the local clock reading a day file is opened at,
// reading a manifest back without a word, writing the manifest of a recording, measuring the
// audio already in a day MP3, and when the next midnight rollover is due.

#include "archive/Manifest.h"
#include "capture/WSRecorderSourceMode.h"
#include "platform/FileOps.h"
#include "platform/PcmBuffer.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

// The files of one day; all in one folder, base name "Wavestow_" + day key.
struct OutputURLs {
    QString audio; // ".mp3"
    QString json;  // ".json", the manifest
    QString csv;   // ".csv", the marker log
    QString peaks; // ".peaks", the waveform cache (deleted when recording into the day starts)
};

// The files of the local day holding the instant, in the station's recordings folder or,
// without a station folder, in the fallback folder. The folder (and those above it) is made
// on every call; when that fails, logs "Wavestow recorder: mkdir failed at <folder>: <error>"
// and gives none.
std::optional<OutputURLs> makeOutputURLs(double nowSec);
// The same without a log line: why the folder could not be made goes to error.
std::optional<OutputURLs> makeOutputURLsQuietly(double nowSec, std::string* error);
// Where the day MP3 of the instant belongs, whether or not its folder can be made.
QString dayAudioPathAt(double nowSec);
// The files of the day whose MP3 is at audioPath.
OutputURLs dayFilesOf(const QString& audioPath);

// Whether the day MP3 at path can be opened for appending, made when missing: a plain open
// that writes nothing and leaves no file it made (so a try that fails later leaves no empty
// day file behind). False with the system's reason otherwise.
bool dayFileCanBeOpened(const QString& path, std::string* error);

// "yyyy-MM-dd" of the instant's local date.
QString isoDateString(double nowSec);

// The local clock reading of the instant in seconds since midnight (12:00:00.5 is 43200.5);
// on the day the clocks go back two instants an hour apart can read the same.
double clockSecondsSinceMidnight(double nowSec);

// The instant local midnight began on the instant's day.
double startOfLocalDay(double nowSec);

// The manifest stored at path; none, silently, when it is missing, unreadable or undecodable.
std::optional<RecordingManifest> readManifest(const QString& path);
// Its start time; none without a manifest, a start time, or one that lacks fractional
// seconds or a time-zone designator.
std::optional<double> readManifestStartedAt(const QString& path);

// What the recorder writes into a new day's manifest.
struct RecorderManifestValues {
    WSRecorderSourceMode sourceMode = WSRecorderSourceMode::lineInput;
    double startedAtSec = 0;   // seconds since 1970
    double startOffsetSec = 0; // local clock reading of the start
    double sampleRate = 0;     // the day file's encoding rate
    int bitrateKbps = 0;
    AudioFormat sourceFormat;    // playout link: named in the device text
    std::string inputDeviceName; // line input: the device text
};
RecordingManifest recorderManifest(const RecorderManifestValues& values);
// Writes the manifest of these values whole or not at all; a failure is logged as
// "Wavestow recorder: manifest write failed: <error>" (when logFailure) and gives false.
bool writeManifest(const QString& path, const RecorderManifestValues& values,
                   bool logFailure = true);

// The manifest and marker-log header of an opened day file that the disk did not take (it
// was full): written again until they are in place, with the values of the opening, so the
// day stays anchored at the time its file was opened. The manifest goes only beside that day
// file: while it is no longer at its path (its folder was moved away), none is begun there.
struct MissingDayFiles {
    QString manifestPath;
    std::optional<RecorderManifestValues> manifest; // none once in place
    QString markerLogPath;                          // empty once in place
    QString audioPath;                              // the day MP3 as it was opened
    std::optional<FileIdentity> audio;
    bool empty() const { return !manifest && markerLogPath.isEmpty(); }
    // Writes what is still missing (a manifest only where none has appeared meanwhile);
    // logs each file once it is in place. True once nothing is missing.
    bool writeMissing();
};

// The audio already in a day file: its length in frames at the file's own decoded rate. A day
// MP3 is counted by its frame headers (measureMP3Frames), exactly as playback counts it.
struct ExistingAudio {
    int64_t fileFrames = 0;
    double fileRate = 0; // 0 when the file is missing, empty or unreadable
};
ExistingAudio existingAudioAt(const QString& path);
// The existing audio's duration in frames at targetSampleRate, truncated; 0 for a missing,
// empty or unreadable file.
int64_t existingFramesAt(const QString& path, double targetSampleRate);
int64_t framesAtRate(const ExistingAudio& audio, double targetSampleRate);

// Seconds from the instant to one second after the next local midnight (calendar arithmetic,
// so a day of 23 or 25 hours is counted as it is).
double rolloverDelaySec(double nowSec);
// "840m 1s" for 50401.x seconds: whole minutes, then the rest of the whole seconds (a
// rollover's delay, how long an outage lasted).
std::string minutesAndSecondsText(double delaySec);
