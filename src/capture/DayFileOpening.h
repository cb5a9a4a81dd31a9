#pragma once

// Opening a day MP3 for a recording: which rate and bit rate it is encoded at, a new encoder
// appending to it, the audio already in it, the wall-clock anchor, the silence that fills the
// time the day was not recorded, and the manifest and marker-log header when missing.

#include "capture/CapturePipeline.h"
#include "capture/QualityLevel.h"
#include "capture/RecorderDayFiles.h"
#include "capture/WSRecorderSourceMode.h"
#include "platform/Clock.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// ---- Quality of a day file ------------------------------------------------------------

// A rate and bit rate the encoder takes and writes as standard frames: one of the nine MPEG
// rates and one of the Layer III bit rates.
bool lameTakes(int64_t sampleRate, int64_t bitrateKbps);

// The recording rate assumed for a day file whose manifest names no usable rate.
inline constexpr int kRecordingSampleRate = 22050;

struct DayQuality {
    enum class Origin { manifest, lastFrame, preset };
    double sampleRate = kRecordingSampleRate;
    int bitrateKbps = 24;
    Origin origin = Origin::preset;
};

// A file that holds audio keeps its format: the manifest's rate and bit rate when it names a
// pair the encoder takes; else the bit rate of the file's last frame at the recording rate;
// else (and for a missing or empty file) the preset.
DayQuality chooseDayQuality(int64_t existingBytes, const std::optional<RecordingManifest>& manifest,
                            std::optional<int> lastFrameBitrateKbps, WSQualityLevel preset);
// The log line (without prefix) that says where the quality came from.
std::string dayQualityText(const DayQuality& quality, WSQualityLevel preset);

// The bit rate of the last whole frame of an MP3 (one whose end is the audio's end or the
// start of another frame); none when no such frame is found near the end.
std::optional<int> lastFrameBitrateKbps(const QString& path);

// A day MP3 whose last frame was cut short (the process was killed mid-write) is cut back to
// the end of its last whole frame, so what is appended next starts on a frame boundary. The
// bytes cut off (0 when there were none, the file holds no whole frame or cannot be cut).
int64_t cutPartialLastFrame(const QString& path);

// ---- Silence that stands for time not recorded -----------------------------------------

// One mono frame that decodes to silence and borrows nothing from the frames before it (its
// side information is all zero), at an output rate and bit rate, with or without the padding
// byte; empty when no Layer III frame has that pair.
std::vector<uint8_t> silentMP3Frame(int outputRate, int bitrateKbps, bool padded = false);

// Silent frames for a run of any length: where a frame's length in bytes is not whole at the
// rate (22050 Hz at 48 or 96 kbps), the padded frame comes as often as the encoder pads, so
// the run's average length is the bit rate's and a day's size tells its length.
struct SilentFrames {
    std::vector<uint8_t> plain;
    std::vector<uint8_t> padded;
    int64_t shortfall = 0; // of one plain frame, in bytes times the rate
    int64_t rate = 0;
    int samplesPerFrame = 0;
    bool empty() const { return plain.empty(); }
    // Whether frame index (0 first) of a run is padded.
    bool isPadded(int64_t index) const {
        return shortfall > 0 && ((index + 1) * shortfall) / rate > (index * shortfall) / rate;
    }
    // The bytes of frames [0, count) of a run.
    int64_t bytesOf(int64_t count) const {
        return count * int64_t(plain.size()) + (shortfall > 0 ? count * shortfall / rate : 0);
    }
};
SilentFrames silentMP3Frames(int outputRate, int bitrateKbps);
// The output rate the encoder writes for an input rate and bit rate (16000 for 22050 Hz at
// 24 kbps); none when it cannot be set up for them.
std::optional<int> lameOutputRate(int inputRate, int bitrateKbps);

struct GapPlan {
    int64_t mp3Frames = 0;    // silent frames to append
    int64_t framesBefore = 0; // the file's frames at the recording rate before them
    int64_t framesAfter = 0;  // the file's frames at the recording rate once they are there
    // The file's frames at the recording rate once the first `written` of them are there.
    int64_t framesWith(int64_t written) const {
        return mp3Frames > 0 ? framesBefore + (framesAfter - framesBefore) * written / mp3Frames
                             : framesBefore;
    }
};
// Whole silent frames (of samplesPerFrame at fileRate) that bring a file holding
// existing.fileFrames up to wallElapsedSec without passing it; none while the file lags the
// clock by no more than the padding tolerance.
GapPlan planGapFill(double wallElapsedSec, const ExistingAudio& existing, double recordingRate,
                    int fileRate, int samplesPerFrame);

// Appends count copies of frame to the file at path (made when missing), as appendSilentFrames
// does (on failure the whole frames that went in stay and the description is given).
bool appendRepeatedFrame(const QString& path, const std::vector<uint8_t>& frame, int64_t count,
                         std::string* error);
// Appends a run of count silent frames, padded as the encoder pads, to the file open for
// appending as fd, in blocks: a second of audio first, so a disk that is still full is only
// tried with that much, then doubling (silentBlockFrames). On failure (a full disk) the whole
// frames that went in stay and only a cut last frame is cut off, so every byte of room is used
// to within a frame; the description is given. Once cancel is set it stops after the block it
// is writing (false). written gets the frames of the run in the file (all of them on success).
bool appendSilentFrames(int fd, const SilentFrames& frames, int64_t count, std::string* error,
                        const std::atomic<bool>* cancel = nullptr, int64_t* written = nullptr);
// Frames in the next write of a silent run once done of them are written: a second of audio
// (framesPerSecond) first, then as many as are written, at most kMaxSilentBlockFrames.
inline constexpr int64_t kMaxSilentBlockFrames = 4096;
int64_t silentBlockFrames(int64_t done, int64_t framesPerSecond);

// The silence for time a day file holds no audio for (its writes failed, or it lags the clock
// far), from the frames it holds (framesWritten at sampleRate) up to wallSec after its
// anchor, as whole silent frames of the encoder's output format, appended off the calling
// thread; none while the file lags by no more than the padding tolerance or when no silent
// frame exists for its format.
std::optional<GapFill> planSilenceFill(double wallSec, int64_t framesWritten, double sampleRate,
                                       int bitrateKbps);

// The furthest back a manifest start may lie to anchor a day file to it (a long day plus the
// rollover second); a start further back belongs to no day and is not padded up to.
inline constexpr double kMaxGapFillSec = 26 * 3600.0;

// ---- Opening --------------------------------------------------------------------------

struct DayFileRequest {
    OutputURLs urls;
    AudioFormat sourceFormat; // named in a link recording's manifest
    double now = 0;           // the instant the day was picked
    WSRecorderSourceMode sourceMode = WSRecorderSourceMode::lineInput;
    WSQualityLevel preset = WSQualityLevel::defaultLevel();
    std::function<std::string()> inputDeviceName; // asked only when a manifest is written
    // The instant since which the day's audio went nowhere (a rollover whose file could not
    // be opened at once): without a manifest start, the file's end stands for it, so the time
    // since becomes silence and the audio lands at its own time.
    std::optional<double> lostSince;
    // Makes the day file's encoder; none: LAMEEncoder::create.
    std::function<std::unique_ptr<LAMEEncoder>(int sampleRate, int channels, int bitrateKbps)>
        makeEncoder;
};

struct DayFileOpenResult {
    enum class Failure { none, encoderSetUp, fileOpen };
    std::unique_ptr<DayFileSink> sink; // present on success
    Failure failure = Failure::none;
    std::string error;
    // On success: the manifest and marker-log header the disk did not take, to write later.
    MissingDayFiles missing;
};

// Opens the day file of request.urls for appending. Logs each step as the recorder reports
// it; the clock is read afresh for the anchor.
DayFileOpenResult openDayFile(const DayFileRequest& request, Clock& clock);
