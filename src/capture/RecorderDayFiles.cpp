/*
 * Maps an instant to the day's files in the recordings folder and checks whether the day MP3 can
 * be opened. It converts instants to local dates and clock readings through localAt, which floors
 * to whole milliseconds. It builds and writes the manifest of a recording, retrying a manifest or
 * marker-log header the disk refused. It also measures audio already in a file and times the next
 * midnight rollover. The folder comes from outputFolder on every call, so a change of station
 * folder takes effect at the next call.
 */
#include "capture/RecorderDayFiles.h"

#include "archive/Constants.h"
#include "archive/DayFiles.h"
#include "archive/MP3FrameIndex.h"
#include "archive/MarkerLog.h"
#include "platform/AudioFile.h"
#include "platform/CaptureInput.h"
#include "platform/FileOps.h"
#include "platform/FileWindow.h"
#include "platform/IsoTime.h"
#include "platform/Log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

QDateTime localAt(double nowSec) {
    // Flooring rather than truncating keeps instants just before 1970 on the earlier millisecond.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(nowSec * 1000.0)));
}

QString outputFolder() {
    return recordingsFolderPath().value_or(fallbackRecordingsFolderPath());
}

} // namespace

std::optional<OutputURLs> makeOutputURLsQuietly(double nowSec, std::string* error) {
    const QString folder = outputFolder();
    std::error_code made;
    std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), made);
    // The isDir check catches a path that exists but is not a folder without create_directories
    // reporting an error; that case is described as not_a_directory.
    if (made || !QFileInfo(folder).isDir()) {
        if (error) {
            *error =
                made ? made.message() : std::make_error_code(std::errc::not_a_directory).message();
        }
        return std::nullopt;
    }
    const DayFileSet files = dayFileSet(folder, isoDateString(nowSec));
    return OutputURLs{files.audio, files.manifest, files.markerLog, files.peaks};
}

std::optional<OutputURLs> makeOutputURLs(double nowSec) {
    std::string why;
    auto urls = makeOutputURLsQuietly(nowSec, &why);
    if (!urls) {
        logLine(LogPrefix::recorder,
                "mkdir failed at " + escapeControl(outputFolder().toStdString()) + ": " + why);
    }
    return urls;
}

QString dayAudioPathAt(double nowSec) {
    return dayFileSet(outputFolder(), isoDateString(nowSec)).audio;
}

OutputURLs dayFilesOf(const QString& audioPath) {
    return OutputURLs{audioPath, manifestURL(audioPath), markerLogURL(audioPath),
                      peaksURL(audioPath)};
}

bool dayFileCanBeOpened(const QString& path, std::string* error) {
    const std::string native = path.toStdString();
    // Made here, it is a regular file: taken away again at once.
    const int made = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (made >= 0) {
        ::close(made);
        ::unlink(native.c_str());
        return true;
    }
    if (errno != EEXIST) {
        if (error) {
            *error = std::strerror(errno);
        }
        return false;
    }
    // An existing entry is opened for appending through openRegularFile, which fills in error on
    // failure; nothing is written before it is closed.
    const int fd = openRegularFile(native, O_WRONLY | O_APPEND, error);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

QString isoDateString(double nowSec) {
    return dayKey(localAt(nowSec));
}

double clockSecondsSinceMidnight(double nowSec) {
    const double wholeMs = std::floor(nowSec * 1000.0);
    const QTime time = localAt(nowSec).time();
    // The QTime reading covers whole milliseconds and the second term adds back the part floored
    // away. For example, 12:00:00.5004 gives 43200.5 + 0.0004.
    return double(time.msecsSinceStartOfDay()) / 1000.0 + (nowSec * 1000.0 - wholeMs) / 1000.0;
}

double startOfLocalDay(double nowSec) {
    // startOfDay gives the first valid local time of that date, which is midnight on ordinary
    // days.
    return double(localAt(nowSec).date().startOfDay().toMSecsSinceEpoch()) / 1000.0;
}

std::optional<RecordingManifest> readManifest(const QString& path) {
    const auto data = readRegularFile(path);
    if (!data) {
        return std::nullopt;
    }
    return decodeManifest(*data);
}

std::optional<double> readManifestStartedAt(const QString& path) {
    const auto manifest = readManifest(path);
    // A manifest without a start time gives none, just as a missing one does.
    if (!manifest || !manifest->startedAtIso8601) {
        return std::nullopt;
    }
    return parseIso8601WithFraction(*manifest->startedAtIso8601);
}

RecordingManifest recorderManifest(const RecorderManifestValues& values) {
    RecordingManifest manifest;
    manifest.version = 1;
    manifest.sourceMode = std::string(rawValue(values.sourceMode));
    manifest.startedAtIso8601 = formatIso8601UtcMillis(values.startedAtSec);
    manifest.startOffsetSec = values.startOffsetSec;
    manifest.sampleRate = static_cast<int64_t>(values.sampleRate);
    // Channels are always 1, whatever the source format holds.
    manifest.channels = 1;
    manifest.bitrateKbps = values.bitrateKbps;
    if (values.sourceMode == WSRecorderSourceMode::lineInput) {
        manifest.deviceName = values.inputDeviceName;
    } else {
        // For a playout-link source the device text records the link's own format, with the rate
        // truncated to whole hertz: 44100 Hz stereo ends in "44100Hz/2ch".
        manifest.deviceName = "Brightdeck TCP @ " +
                              std::to_string(static_cast<int64_t>(values.sourceFormat.sampleRate)) +
                              "Hz/" + std::to_string(values.sourceFormat.channels) + "ch";
    }
    manifest.recordedBy = std::string("Wavestow ") + kWavestowVersion;
    manifest.notes = "MP3 (libmp3lame), CBR " + std::to_string(values.bitrateKbps) + " kbps";
    return manifest;
}

bool writeManifest(const QString& path, const RecorderManifestValues& values, bool logFailure) {
    QString error;
    // Builds the manifest from the values and hands it to the archive's writer, which reports why
    // it failed in error.
    if (!writeManifest(path, recorderManifest(values), &error)) {
        if (logFailure) {
            logLine(LogPrefix::recorder, "manifest write failed: " + error.toStdString());
        }
        return false;
    }
    return true;
}

bool MissingDayFiles::writeMissing() {
    // The manifest is written only while the file at audioPath has the identity recorded at
    // opening, or when no identity was recorded at all.
    if (manifest && (!audio || fileIdentity(audioPath) == audio)) {
        const bool appeared = entryPresent(manifestPath); // written by another opening
        // A manifest that appeared meanwhile counts as in place and is not overwritten; in either
        // case the pending manifest is dropped so it is not tried again.
        if (appeared || writeManifest(manifestPath, *manifest, false)) {
            if (!appeared) {
                logLine(LogPrefix::recorder, "manifest written at last → " +
                                                 escapeControl(manifestPath.toStdString()));
            }
            manifest.reset();
        }
    }
    if (!markerLogPath.isEmpty()) {
        const bool appeared = entryPresent(markerLogPath); // a marker row made it
        // A marker log that already exists, for instance because a row was appended, also ends the
        // retries for its header.
        if (appeared || writeCSVHeaderIfNeeded(markerLogPath)) {
            if (!appeared) {
                logLine(LogPrefix::recorder, "marker log header written at last → " +
                                                 escapeControl(markerLogPath.toStdString()));
            }
            markerLogPath.clear();
        }
    }
    return empty();
}

ExistingAudio existingAudioAt(const QString& path) {
    const QFileInfo info(path);
    // A missing or zero-byte file reads as no audio, with rate 0.
    if (!info.exists() || info.size() <= 0) {
        return {};
    }
    // A day MP3 is counted by its frame headers, as playback counts it, and the walk is
    // remembered, so the next opening of a grown file walks only what was appended.
    if (hasMP3Extension(path.toStdString())) {
        const auto length = measureMP3Frames(path);
        // A walk that finds no frames or no rate falls through to the general reader instead of
        // reporting zero.
        if (length && length->frames > 0 && length->sampleRate > 0) {
            return ExistingAudio{length->samples, double(length->sampleRate)};
        }
    }
    // A legacy ".m4a", or an MP3 the walk cannot measure, through the audio reader.
    const auto file = AudioFile::open(path.toStdString());
    if (!file || file->sampleRate() <= 0) {
        return {};
    }
    return ExistingAudio{file->lengthFrames(), file->sampleRate()};
}

int64_t framesAtRate(const ExistingAudio& audio, double targetSampleRate) {
    if (audio.fileRate <= 0) {
        return 0;
    }
    // Length is converted through seconds and truncated: 44100 frames at 44100 Hz gives 22050
    // frames at 22050 Hz.
    return static_cast<int64_t>(double(audio.fileFrames) / audio.fileRate * targetSampleRate);
}

int64_t existingFramesAt(const QString& path, double targetSampleRate) {
    return framesAtRate(existingAudioAt(path), targetSampleRate);
}

double rolloverDelaySec(double nowSec) {
    const QDate today = localAt(nowSec).date();
    const double nextMidnight = double(today.addDays(1).startOfDay().toMSecsSinceEpoch()) / 1000.0;
    // At 23:59:00 local time next midnight is 60 s away, so the delay is 61 s, putting the firing
    // instant inside the new day.
    return nextMidnight - nowSec + 1.0;
}

std::string minutesAndSecondsText(double delaySec) {
    const auto whole = static_cast<int64_t>(delaySec);
    // Minutes come from the full value and seconds from the whole part: 50401.7 gives 840 minutes
    // and 50401 % 60 = 1 second.
    return std::to_string(static_cast<int64_t>(delaySec / 60.0)) + "m " +
           std::to_string(whole % 60) + "s";
}
