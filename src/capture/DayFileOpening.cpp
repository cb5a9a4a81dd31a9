/*
 * Opens a day MP3 for appending and plans silence for time the day went unrecorded. openDayFile
 * first cuts a torn last frame, then picks rate and bit rate from the manifest, the file's last
 * frame or the preset, builds and opens the encoder, measures the audio already there and sets the
 * wall-clock anchor. Silence is built in stages: lameOutputRate (cached) gives the rate the
 * encoder really writes, silentMP3Frames builds plain and padded frames for it, planGapFill counts
 * whole frames, and silenceFill wraps appendSilentFrames into a closure the pipeline runs later.
 * The manifest and marker-log header come last, and any the disk refuses are handed back in
 * result.missing.
 */
#include "capture/DayFileOpening.h"

#include "archive/MP3FrameIndex.h"
#include "archive/MP3Frames.h"
#include "archive/MarkerLog.h"
#include "capture/WallClockSync.h"
#include "platform/AudioFile.h"
#include "platform/FileWindow.h"
#include "platform/Log.h"
#include "platform/NumberFormat.h"

#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <lame/lame.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The nine MPEG-1, MPEG-2 and MPEG-2.5 sample rates; lameTakes accepts a rate only by exact
// membership here.
constexpr std::array<int, 9> kMpegRates = {8000,  11025, 12000, 16000, 22050,
                                           24000, 32000, 44100, 48000};

// Usable only when both rate and bit rate are present and lameTakes accepts them; a manifest
// naming 22050 Hz but no bit rate falls through to the last frame.
bool manifestPairUsable(const std::optional<RecordingManifest>& manifest) {
    return manifest && manifest->sampleRate && manifest->bitrateKbps &&
           lameTakes(*manifest->sampleRate, *manifest->bitrateKbps);
}

// How far back the last frame is looked for: many frames at any bit rate.
constexpr int64_t kLastFrameSearchBytes = 16384;

// Layer III: 1152 samples a frame in MPEG-1 (32 kHz and up), 576 in MPEG-2 and 2.5.
int samplesPerFrameAt(int outputRate) {
    // For example 22050 gives 576 and 44100 gives 1152.
    return outputRate >= 32000 ? 1152 : 576;
}

} // namespace

// The rate and bit rate are checked independently: the bit rate may come from either table, so
// 48000 Hz at 8 kbps passes although 8 is only in the MPEG-2 table. Only inner table entries
// count, and end() - 1 serves as the not-found mark.
bool lameTakes(int64_t sampleRate, int64_t bitrateKbps) {
    const bool rate =
        std::find(kMpegRates.begin(), kMpegRates.end(), sampleRate) != kMpegRates.end();
    const bool kbps =
        bitrateKbps > 0 && (std::find(kMP3BitrateV1L3.begin() + 1, kMP3BitrateV1L3.end() - 1,
                                      bitrateKbps) != kMP3BitrateV1L3.end() - 1 ||
                            std::find(kMP3BitrateV2L3.begin() + 1, kMP3BitrateV2L3.end() - 1,
                                      bitrateKbps) != kMP3BitrateV2L3.end() - 1);
    return rate && kbps;
}

DayQuality chooseDayQuality(int64_t existingBytes, const std::optional<RecordingManifest>& manifest,
                            std::optional<int> lastFrameBitrateKbps, WSQualityLevel preset) {
    // A missing or empty file ignores manifest and last frame and takes the preset.
    if (existingBytes > 0) {
        if (manifestPairUsable(manifest)) {
            return {double(*manifest->sampleRate), int(*manifest->bitrateKbps),
                    DayQuality::Origin::manifest};
        }
        // A frame's rate is not read, so the last frame's bit rate is paired with
        // kRecordingSampleRate; a last frame at 32 kbps gives {22050, 32, lastFrame}.
        if (lastFrameBitrateKbps && lameTakes(kRecordingSampleRate, *lastFrameBitrateKbps)) {
            return {double(kRecordingSampleRate), *lastFrameBitrateKbps,
                    DayQuality::Origin::lastFrame};
        }
    }
    return {double(preset.sampleRate()), preset.bitrateKbps(), DayQuality::Origin::preset};
}

// For example "quality from manifest — 22050 Hz, 24 kbps"; the rate is truncated to a whole
// number.
std::string dayQualityText(const DayQuality& quality, WSQualityLevel preset) {
    const std::string values = std::to_string(int64_t(quality.sampleRate)) + " Hz, " +
                               std::to_string(quality.bitrateKbps) + " kbps";
    switch (quality.origin) {
    case DayQuality::Origin::manifest:
        return "quality from manifest — " + values;
    case DayQuality::Origin::lastFrame:
        return "quality from the file's last frame (manifest unusable) — " + values;
    case DayQuality::Origin::preset:
        // Falls out of the switch so the function still returns for any Origin value.
        break;
    }
    return "quality from user preference (" + preset.label().toStdString() + ") — " + values;
}

std::optional<int> lastFrameBitrateKbps(const QString& path) {
    FileWindow file;
    if (!file.open(path.toStdString())) {
        return std::nullopt;
    }
    const int64_t limit = mp3AudioEndLimit(file);
    // Scans only the last kLastFrameSearchBytes before the audio end, but never before the first
    // audio byte.
    int64_t pos = std::max(mp3DataStart(file), limit - kLastFrameSearchBytes);
    std::optional<int> last;
    while (auto info = findNextMP3Frame(file, pos, limit)) {
        const int64_t end = pos + info->frameSize;
        std::optional<MP3FrameInfo> next;
        if (end < limit) {
            next = parseMP3FrameAt(file.bytesAt(end, 4), 0);
        }
        // A candidate counts only if it ends exactly at the limit or the next header's frame also
        // fits before it; otherwise the scan moves one byte on, so a false sync cannot end the
        // search.
        if (end == limit || (next && end + next->frameSize <= limit)) {
            last = info->bitRate / 1000; // a whole frame, not a stray sync in the audio data
            pos = end;
        } else {
            ++pos;
        }
    }
    return last;
}

std::vector<uint8_t> silentMP3Frame(int outputRate, int bitrateKbps, bool padded) {
    int version = 0; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int rateIndex = -1;
    // The divisor picks the family from the MPEG-1 table: 16000 is 32000 / 2, so MPEG-2 with
    // 32000's index.
    for (int v : {3, 2, 0}) {
        for (size_t i = 0; i < kMP3SampleRates.size(); ++i) {
            if (kMP3SampleRates[i] / (v == 3 ? 1 : v == 2 ? 2 : 4) == outputRate) {
                version = v;
                rateIndex = int(i);
            }
        }
    }
    if (rateIndex < 0) {
        return {};
    }
    // MPEG-2 and 2.5 share one bit-rate table, MPEG-1 has its own.
    const auto& table = version == 3 ? kMP3BitrateV1L3 : kMP3BitrateV2L3;
    const auto found = std::find(table.begin() + 1, table.end() - 1, bitrateKbps);
    if (found == table.end() - 1) {
        return {};
    }
    // The table position is the header's four-bit bit-rate field.
    const int bitrateIndex = int(found - table.begin());
    // Byte 1 with the top bits of byte 2 is the sync; byte 2 then carries the version and layer
    // bits, and byte 3 carries bit rate, rate index and the padding bit.
    const uint8_t header[4] = {
        0xFF,
        uint8_t(0xE0 | version << 3 | 0x1 << 1 | 0x1),                    // Layer III, no CRC
        uint8_t(bitrateIndex << 4 | rateIndex << 2 | (padded ? 0x2 : 0)), // no private bit
        0xC4,                                                             // mono, original
    };
    // The header is parsed back so the frame length comes from the same formula the reader uses; a
    // header the parser rejects gives an empty frame.
    const auto info = parseMP3FrameAt(header, 0);
    if (!info) {
        return {};
    }
    // Side information and main data all zero: no bits from earlier frames (main_data_begin
    // 0), no coded values, so the decoder outputs silence.
    std::vector<uint8_t> frame(size_t(info->frameSize), 0);
    std::memcpy(frame.data(), header, 4);
    return frame;
}

SilentFrames silentMP3Frames(int outputRate, int bitrateKbps) {
    SilentFrames frames;
    frames.plain = silentMP3Frame(outputRate, bitrateKbps, false);
    // An unusable pair leaves rate, shortfall and padded empty, so empty() is true and callers
    // stop.
    if (frames.plain.empty()) {
        return frames;
    }
    frames.padded = silentMP3Frame(outputRate, bitrateKbps, true);
    const int samplesPerFrame = samplesPerFrameAt(outputRate);
    frames.rate = outputRate;
    frames.samplesPerFrame = samplesPerFrame;
    // The fractional byte of a frame, scaled by the rate. At 22050 Hz and 48 kbps a frame holds
    // 576 × 48000 / 8 / 22050 = 156.73 bytes; 3456000 mod 22050 = 16200, so about 73% of frames
    // are padded. At 16000 Hz and 24 kbps it is 0, so no frame is padded.
    frames.shortfall = (int64_t(samplesPerFrame) * bitrateKbps * 1000 / 8) % outputRate;
    return frames;
}

namespace {

std::optional<int> askLameForOutputRate(int inputRate, int bitrateKbps) {
    // Each call sets up a fresh library context and closes it before returning; a context that
    // cannot be made or parameters it rejects give none.
    lame_t gfp = lame_init();
    if (!gfp) {
        return std::nullopt;
    }
    // The same settings as the encoder wrapper, so the rate is the one it writes.
    lame_set_in_samplerate(gfp, inputRate);
    lame_set_num_channels(gfp, 1);
    lame_set_brate(gfp, bitrateKbps);
    lame_set_mode(gfp, MONO);
    lame_set_quality(gfp, 5);
    lame_set_bWriteVbrTag(gfp, 0);
    std::optional<int> rate;
    if (lame_init_params(gfp) >= 0) {
        rate = lame_get_out_samplerate(gfp);
    }
    lame_close(gfp);
    return rate;
}

} // namespace

// Failed lookups are cached too, so a pair the library rejects is never asked again. The lock is
// held across the library call, so concurrent first lookups run one after another; the map grows
// by one entry per distinct pair.
std::optional<int> lameOutputRate(int inputRate, int bitrateKbps) {
    // Setting the library up takes about as long as encoding a second of audio, and a long
    // outage asks every second: each pair is asked once.
    static std::mutex mutex;
    static std::map<std::pair<int, int>, std::optional<int>> known;
    std::lock_guard lock(mutex);
    const auto key = std::pair(inputRate, bitrateKbps);
    auto found = known.find(key);
    if (found == known.end()) {
        found = known.emplace(key, askLameForOutputRate(inputRate, bitrateKbps)).first;
    }
    return found->second;
}

GapPlan planGapFill(double wallElapsedSec, const ExistingAudio& existing, double recordingRate,
                    int fileRate, int samplesPerFrame) {
    GapPlan plan;
    // An unknown file rate (0) is taken to be fileRate when converting the existing frames.
    const ExistingAudio audio{existing.fileFrames,
                              existing.fileRate > 0 ? existing.fileRate : double(fileRate)};
    // With nothing appended, framesAfter equals framesBefore; invalid rates below return such a
    // plan with no frames.
    plan.framesBefore = framesAtRate(audio, recordingRate);
    plan.framesAfter = plan.framesBefore;
    if (fileRate <= 0 || samplesPerFrame <= 0 || recordingRate <= 0) {
        return plan;
    }
    // The lag is measured at the recording rate and compared with kPadToleranceFrames, so small
    // drift never triggers padding.
    const int64_t deficit = static_cast<int64_t>(wallElapsedSec * recordingRate) - plan.framesAfter;
    if (deficit <= kPadToleranceFrames) {
        return plan;
    }
    // The missing samples are counted at the file's rate from its raw frame count. For 60 s wall
    // time at 16000 Hz with 320000 samples held: 640000 missing, / 576 = 1111.1, so 1111 frames
    // (39.996 s) and the file never passes the clock.
    const double missingSamples = wallElapsedSec * fileRate - double(existing.fileFrames);
    plan.mp3Frames = static_cast<int64_t>(std::floor(missingSamples / samplesPerFrame));
    if (plan.mp3Frames <= 0) {
        plan.mp3Frames = 0;
        return plan;
    }
    // framesAfter is recomputed from the total samples, so it reflects whole frames, not the wall
    // time.
    plan.framesAfter = framesAtRate(
        ExistingAudio{existing.fileFrames + plan.mp3Frames * samplesPerFrame, double(fileRate)},
        recordingRate);
    return plan;
}

bool appendRepeatedFrame(const QString& path, const std::vector<uint8_t>& frame, int64_t count,
                         std::string* error) {
    const int fd = openRegularFile(path.toStdString(), O_WRONLY | O_CREAT | O_APPEND, error);
    if (fd < 0) {
        return false;
    }
    // With no padded frame, rate or samplesPerFrame, frames are never padded and framesPerSecond
    // is 0, so blocks grow 1, 1, 2, 4, … frames.
    SilentFrames same;
    same.plain = frame;
    bool ok = appendSilentFrames(fd, same, count, error);
    // A close failure is reported only when the writes succeeded, so an earlier write error is
    // kept.
    if (::close(fd) != 0 && ok) {
        *error = std::strerror(errno);
        ok = false;
    }
    return ok;
}

int64_t silentBlockFrames(int64_t done, int64_t framesPerSecond) {
    // At 16000 Hz and 576 samples (28 frames a second) blocks run 28, 28, 56, 112, … up to 4096;
    // the lower clamp of 1 keeps the loop moving when framesPerSecond is 0.
    return std::clamp(std::max(done, framesPerSecond), int64_t(1), kMaxSilentBlockFrames);
}

bool appendSilentFrames(int fd, const SilentFrames& frames, int64_t count, std::string* error,
                        const std::atomic<bool>* cancel, int64_t* written) {
    if (written) {
        *written = 0;
    }
    struct stat st {};
    // The size before the run, or -1, lets a failed write be measured against it.
    const off_t before = ::fstat(fd, &st) == 0 ? st.st_size : -1;
    // Rounded up: (16000 + 575) / 576 = 28.
    const int64_t framesPerSecond =
        frames.samplesPerFrame > 0
            ? (frames.rate + frames.samplesPerFrame - 1) / frames.samplesPerFrame
            : 0;
    std::vector<uint8_t> block;
    bool ok = true;
    bool cancelled = false;
    int64_t done = 0;
    while (done < count) {
        if (cancel && cancel->load()) {
            cancelled = true; // the whole frames written so far stay: they are silence
            break;
        }
        const int64_t n = std::min(count - done, silentBlockFrames(done, framesPerSecond));
        block.clear();
        // Padding follows the index in the whole run, not in the block, so the pattern carries
        // over block boundaries.
        for (int64_t i = done; i < done + n; ++i) {
            const auto& frame = frames.isPadded(i) ? frames.padded : frames.plain;
            block.insert(block.end(), frame.begin(), frame.end());
        }
        if (!writeFully(fd, block.data(), block.size())) {
            ok = false;
            break;
        }
        done += n;
    }
    if (!ok) {
        *error = std::strerror(errno);
        // The whole frames of the block that went in stay; a frame cut short is cut off.
        struct stat after {};
        if (before < 0 || ::fstat(fd, &after) != 0) {
            *error += " (the file's size is unknown: a cut frame may be left)";
        } else {
            // How many bytes of the run landed, counted from the size before the first block.
            const int64_t in = int64_t(after.st_size - before);
            int64_t whole = done;
            // Counts frames of the run, from those already confirmed, whose total bytes fit in
            // what landed.
            while (whole < count && frames.bytesOf(whole + 1) <= in) {
                ++whole;
            }
            // Leftover bytes beyond the last whole frame belong to a frame cut short.
            const int64_t cut = in - frames.bytesOf(whole);
            if (cut > 0) {
                *error += ::ftruncate(fd, before + off_t(frames.bytesOf(whole))) == 0
                              ? "; a cut frame of " + std::to_string(cut) + " bytes cut off"
                              : "; a cut frame of " + std::to_string(cut) + " bytes left";
            }
            // written then reports only frames wholly in the file.
            done = whole;
        }
    }
    if (written) {
        *written = done;
    }
    // Cancellation returns false with its own message only when no write failed.
    if (ok && cancelled) {
        *error = "stopped early, the file was closed";
        return false;
    }
    return ok;
}

int64_t cutPartialLastFrame(const QString& path) {
    const std::string native = path.toStdString();
    // Only files with an MP3 extension are touched.
    if (!hasMP3Extension(native)) {
        return 0;
    }
    std::string error;
    const int fd = openRegularFile(native, O_WRONLY, &error);
    if (fd < 0) {
        return 0; // missing, or not ours to touch; the opening reports it
    }
    struct stat st {};
    const auto length = measureMP3Frames(path);
    int64_t cut = 0;
    // Cut only when at least one whole frame was measured and the frames end before the file does;
    // a file with no whole frame is left as it is.
    if (::fstat(fd, &st) == 0 && length && length->frames > 0 &&
        length->endOfFrames < int64_t(st.st_size)) {
        cut = int64_t(st.st_size) - length->endOfFrames;
        if (::ftruncate(fd, off_t(length->endOfFrames)) == 0) {
            logLine(LogPrefix::recorder,
                    "cut " + std::to_string(cut) + " bytes of a partial last frame off " +
                        escapeControl(QFileInfo(path).fileName().toStdString()) +
                        " before appending");
        } else {
            logLine(LogPrefix::recorder, "could not cut the partial last frame off " +
                                             escapeControl(native) + ": " + std::strerror(errno));
            // A failed truncation reports 0 bytes cut, as nothing was removed.
            cut = 0;
        }
    }
    ::close(fd);
    return cut;
}

namespace {

// "1531 silent MP3 frames (40.032s)"
std::string silentRunText(const GapPlan& plan, int outputRate) {
    // Duration is frames × samples per frame ÷ output rate, to three decimals.
    return std::to_string(plan.mp3Frames) + " silent MP3 frames (" +
           formatFixed(double(plan.mp3Frames * samplesPerFrameAt(outputRate)) / outputRate, 3) +
           "s)";
}

GapFill silenceFill(const SilentFrames& frames, const GapPlan& plan) {
    GapFill fill;
    // frames and plan are captured by value, so the closure stays valid when run later off this
    // thread.
    fill.write = [frames, plan](int fd, const std::atomic<bool>& cancel, std::string* error,
                                int64_t* framesIn) {
        int64_t written = 0;
        const bool ok = appendSilentFrames(fd, frames, plan.mp3Frames, error, &cancel, &written);
        *framesIn = plan.framesWith(written);
        return ok;
    };
    fill.framesAfter = plan.framesAfter;
    return fill;
}

// The time the day was not recorded becomes silence before the new audio, so the new audio
// lands at its own time of day at once. The silence is only planned here; the pipeline
// writes it off this thread once the file is in place.
void planGap(double wallSec, const ExistingAudio& existing, const DayQuality& quality,
             DayFileSink& sink) {
    const double rate = quality.sampleRate;
    // No output rate means the encoder cannot be set up for the pair, and nothing is planned.
    const auto outputRate = lameOutputRate(int(rate), quality.bitrateKbps);
    if (!outputRate) {
        return;
    }
    // Frames already in the file at another rate than the encoder's would not match, so no silence
    // is planned.
    if (existing.fileRate > 0 && int(existing.fileRate) != *outputRate) {
        logLine(LogPrefix::recorder, "gap not filled at opening — the file's frames are at " +
                                         std::to_string(int64_t(existing.fileRate)) +
                                         " Hz, the encoder's at " + std::to_string(*outputRate) +
                                         " Hz");
        return;
    }
    const SilentFrames frames = silentMP3Frames(*outputRate, quality.bitrateKbps);
    if (frames.empty()) {
        return;
    }
    const GapPlan plan =
        planGapFill(wallSec, existing, rate, *outputRate, samplesPerFrameAt(*outputRate));
    if (plan.mp3Frames <= 0) {
        return;
    }
    const std::string amount = silentRunText(plan, *outputRate);
    // Only stored on the sink; the pipeline runs the write once the file is in place.
    sink.gapFill = silenceFill(frames, plan);
    sink.gapFill->writtenText = "gap filled — " + amount + " ahead of the new audio";
    logLine(LogPrefix::recorder,
            "gap of " + amount + " to fill ahead of the new audio — written in the background");
}

} // namespace

std::optional<GapFill> planSilenceFill(double wallSec, int64_t framesWritten, double sampleRate,
                                       int bitrateKbps) {
    if (sampleRate <= 0) {
        return std::nullopt;
    }
    const auto outputRate = lameOutputRate(int(sampleRate), bitrateKbps);
    if (!outputRate) {
        return std::nullopt;
    }
    const SilentFrames frames = silentMP3Frames(*outputRate, bitrateKbps);
    if (frames.empty()) {
        return std::nullopt;
    }
    // The frames held at sampleRate become samples at the output rate: 220500 at 22050 Hz with a
    // 16000 Hz output gives 160000.
    const ExistingAudio existing{
        static_cast<int64_t>(double(framesWritten) * *outputRate / sampleRate),
        double(*outputRate)};
    const GapPlan plan =
        planGapFill(wallSec, existing, sampleRate, *outputRate, samplesPerFrameAt(*outputRate));
    if (plan.mp3Frames <= 0) {
        return std::nullopt;
    }
    GapFill fill = silenceFill(frames, plan);
    fill.writtenText = "caught up with the clock — " + silentRunText(plan, *outputRate) +
                       " where the file had no audio";
    return fill;
}

DayFileOpenResult openDayFile(const DayFileRequest& request, Clock& clock) {
    DayFileOpenResult result;
    const OutputURLs& urls = request.urls;
    // Runs before the size is read and the encoder opens, so appended audio starts on a frame
    // boundary.
    cutPartialLastFrame(urls.audio); // before anything is appended
    const QFileInfo audioInfo(urls.audio);
    const int64_t existingBytes = audioInfo.exists() ? audioInfo.size() : 0;
    const auto manifest = readManifest(urls.json);
    std::optional<int> lastKbps;
    // The last frame is read only when the file holds bytes and the manifest cannot decide.
    if (existingBytes > 0 && !manifestPairUsable(manifest)) {
        lastKbps = lastFrameBitrateKbps(urls.audio);
    }
    const DayQuality quality = chooseDayQuality(existingBytes, manifest, lastKbps, request.preset);
    logLine(LogPrefix::recorder, dayQualityText(quality, request.preset));
    const double rate = quality.sampleRate;

    // The injected factory is used when given, else LAMEEncoder::create; both are asked for one
    // channel.
    auto encoder = request.makeEncoder ? request.makeEncoder(int(rate), 1, quality.bitrateKbps)
                                       : LAMEEncoder::create(int(rate), 1, quality.bitrateKbps);
    if (!encoder) {
        logLine(LogPrefix::recorder, "LAMEEncoder init failed");
        result.failure = DayFileOpenResult::Failure::encoderSetUp;
        return result;
    }
    std::string error;
    if (!encoder->open(urls.audio.toStdString(), &error)) {
        logLine(LogPrefix::recorder, "could not open MP3 file for write: " + error);
        result.failure = DayFileOpenResult::Failure::fileOpen;
        result.error = error;
        return result;
    }
    encoder->setLogWriteFailures(false); // the pipeline reports them, throttled

    auto sink = std::make_unique<DayFileSink>();
    sink->encoder = std::move(encoder);
    sink->audioPath = urls.audio.toStdString();
    sink->sampleRate = rate;
    sink->bitrateKbps = quality.bitrateKbps;

    // Measured after the cut, so a torn frame is not counted as audio.
    const ExistingAudio existing = existingAudioAt(urls.audio);
    int64_t framesWritten = framesAtRate(existing, rate);
    if (framesWritten > 0) {
        // Whole seconds, truncated.
        logLine(LogPrefix::recorder, "appending — existing file is " +
                                         std::to_string(framesWritten / int64_t(rate)) +
                                         "s at start");
    }
    sink->bucket.reset(peakBucketFrames(rate), framesWritten);
    const double existingSec = double(framesWritten) / rate;
    const double current = clock.nowSec();
    auto startedAt = readManifestStartedAt(urls.json);
    // A start more than kMaxGapFillSec back is dropped, and the anchor is chosen as if there were
    // none.
    if (startedAt && current - *startedAt > kMaxGapFillSec) {
        // A start further back than any day: padding up to it would never end.
        logLine(LogPrefix::recorder, "manifest start is " + formatFixed(current - *startedAt, 3) +
                                         "s back, more than a day — anchoring afresh");
        startedAt.reset();
    }
    // Without a manifest start, the file's end is placed at lostSince. With 100 s held and audio
    // lost 30 s ago, the anchor is now − 130 and about 30 s of silence is planned; a lostSince in
    // the future is ignored.
    if (!startedAt && request.lostSince && *request.lostSince <= current) {
        sink->wallClockAnchor = *request.lostSince - existingSec;
        const double lost = current - *request.lostSince;
        logLine(LogPrefix::recorder,
                "wall-clock anchor set to where the audio went nowhere (existing=" +
                    formatFixed(existingSec, 3) + "s, lost=" + formatFixed(lost, 3) + "s)");
        planGap(current - *sink->wallClockAnchor, existing, quality, *sink);
    } else if (!startedAt) {
        // The file's end is placed at now, so no gap is planned.
        sink->wallClockAnchor = current - existingSec;
        logLine(LogPrefix::recorder,
                "wall-clock anchor set fresh (existing=" + formatFixed(existingSec, 3) + "s)");
    } else {
        sink->wallClockAnchor = *startedAt;
        const double wall = current - *startedAt;
        logLine(
            LogPrefix::recorder,
            "wall-clock anchor pinned to manifest start (existing=" + formatFixed(existingSec, 3) +
                "s, wall-elapsed-since-start=" + formatFixed(wall, 3) +
                "s, deficit-to-pad=" + formatFixed(wall - existingSec, 3) + "s)");
        // The silence planned is wall − existing, less whole-frame rounding.
        planGap(wall, existing, quality, *sink);
    }
    sink->framesWritten = framesWritten;
    sink->lastSyncCheckLog.reset();

    // An existing manifest is never rewritten; only a missing one is created.
    if (!QFileInfo::exists(urls.json)) {
        // A file that already holds audio started that long ago, not now.
        const double started =
            existingSec > 0 ? std::max(request.now - existingSec, startOfLocalDay(request.now))
                            : request.now;
        RecorderManifestValues values;
        values.sourceMode = request.sourceMode;
        values.startedAtSec = started;
        values.startOffsetSec = clockSecondsSinceMidnight(started);
        values.sampleRate = rate;
        values.bitrateKbps = quality.bitrateKbps;
        values.sourceFormat = request.sourceFormat;
        // The device name is asked only for line input and only when a callback is given.
        if (request.sourceMode == WSRecorderSourceMode::lineInput && request.inputDeviceName) {
            values.inputDeviceName = request.inputDeviceName();
        }
        // A refused manifest does not fail the opening; its values and the audio file's identity
        // are returned so it can be written later.
        if (!writeManifest(urls.json, values)) {
            result.missing.manifestPath = urls.json;
            result.missing.manifest = values; // written again until the disk takes it
            result.missing.audioPath = urls.audio;
            result.missing.audio = fileIdentity(urls.audio); // as the encoder just opened it
        }
    }
    // A refused marker-log header is likewise only recorded in result.missing.
    if (!writeCSVHeaderIfNeeded(urls.csv)) {
        result.missing.markerLogPath = urls.csv;
    }
    result.sink = std::move(sink);
    return result;
}
