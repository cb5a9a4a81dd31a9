#pragma once

// The day's waveform summary (one RMS value of channel 0 per bucket of about a quarter
// second), its cache file beside the day file, and its growth while the day is recorded.
//
// Cache file "Wavestow_<day>.peaks", little-endian: "WSPK", version (u32), bucketSec (f64),
// totalDurationSec (f64), bucket count N (u32), maxRMS (f32), then N f32 values.

#include "archive/DayModel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

class AudioFile;
class QObject;

inline constexpr uint32_t kPeaksFormatVersion = 2;
inline constexpr double kPeaksBucketSec = 0.25;
inline constexpr size_t kPeaksHeaderBytes = 32;
// What a cache may hold: a bucket of a millisecond to a minute, a length of up to 100 days,
// and values that are numbers of zero or more. Anything else is a damaged cache.
inline constexpr double kMinCachedBucketSec = 0.001;
inline constexpr double kMaxCachedBucketSec = 60.0;
inline constexpr double kMaxCachedDurationSec = 100 * 86400.0;

// An error with a domain, a number and a readable text. The summary's own errors have the
// domain "Wavestow" and codes 1 to 7; errors of the file system and of the audio reader are
// passed on with their own.
struct PeaksError {
    std::string domain;
    int code = 0;
    std::string description;
    // "<description> (<domain> error <code>)", for log lines.
    std::string fullDescription() const;
};

// "<day>.mp3" -> "<day>.peaks" (the extension replaced, or added when there is none).
std::string peaksPathFor(const std::string& dayPath);

std::vector<uint8_t> encodePeaksFile(const PeaksData& peaks);
// Accepts only the current version, sane bucket and length values and values that are
// numbers of zero or more; ignores bytes after the values.
std::optional<PeaksData> decodePeaksFile(std::span<const uint8_t> bytes, PeaksError* error);
std::optional<PeaksData> loadPeaksFile(const std::string& path, PeaksError* error);
// Written whole through a temporary file, replacing any file there.
bool savePeaksFile(const PeaksData& peaks, const std::string& path, PeaksError* error);

// The summary of an opened audio file, read bucket by bucket from its start.
std::optional<PeaksData> computePeaks(AudioFile& file, double bucketSec, PeaksError* error);

struct PeaksComputeOptions {
    int threads = 0;                   // 0: one per processor this process may run on
    int64_t minBucketsPerChunk = 2400; // smaller files are summarised on one thread
    bool background = false;           // workers yield to the interface and to recording
};
// The summary of the audio file at path. A day MP3 is split at frame boundaries among
// worker threads; each decodes its stretch on its own, starting a few frames early so the
// decoder is primed, and gives the buckets one thread reading the whole file would give.
// Anything unexpected in the file sends the work back to one thread.
std::optional<PeaksData> generatePeaks(const std::string& path, double bucketSec, PeaksError* error,
                                       const PeaksComputeOptions& options = {});

// The threaded computation alone: none when the file is not a day MP3 it can split (then
// generatePeaks reads it on one thread).
std::optional<PeaksData> generatePeaksOnThreads(const std::string& path, double bucketSec,
                                                const PeaksComputeOptions& options = {});

// The day MP3's length as its size and first frame's bit rate tell it, without decoding;
// none when it is not a readable MP3.
std::optional<double> estimateMP3DurationSec(const std::string& path);

// The cached summary of a day file, when it may be used: never for the day file the
// recorder is writing or wrote last (its cache is deleted instead), and not when the cache
// no longer fits the day file (it grew after the cache was saved). Logs "Loaded peaks from
// cache (<N> buckets)" when it gives one.
std::optional<PeaksData> cachedPeaksFor(const std::string& dayPath, bool isLiveDayFile);

// The result of one background computation, with what it was computed for: the caller
// drops a result whose day or generation is no longer the open one.
struct PeaksComputation {
    std::string dayPath;
    uint64_t generation = 0;
    std::optional<PeaksData> peaks;
    PeaksError error; // when peaks is none
};
// Computes the summary of dayPath on a background thread and hands it to completion on the
// GUI thread (dropped when context is gone by then). Only a summary completion takes (it
// returns true) is saved to its cache (a failed save is ignored) and logged as cached.
void startPeaksComputation(std::string dayPath, uint64_t generation, QObject* context,
                           std::function<bool(const PeaksComputation&)> completion);

// One live bucket of the file being recorded, for the open day's summary. Nothing happens
// unless the open day file is the one the recorder last opened. repaint: the summary should
// be redrawn (at most every half second; lastRepaintSec is the stamp it keeps).
struct LivePeakOutcome {
    bool appended = false;
    bool repaint = false;
};
LivePeakOutcome appendLivePeak(std::optional<PeaksData>& peaks, double& lastRepaintSec,
                               const std::string& loadedPath, const std::string& recordingPath,
                               float rms, double bucketSec, double nowSec);
