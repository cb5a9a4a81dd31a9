/*
 * Builds, stores and loads per-day loudness summaries: one RMS value of channel 0 for each
 * fixed-length time bucket. For an MP3, generatePeaks first tries generatePeaksOnThreads: a frame
 * map keeps every 64th frame offset, the buckets are split into stretches, and worker threads
 * decode those stretches on their own with priming frames, each writing its own elements of one
 * vector. When that declines or fails, computePeaks reads the whole file through AudioFile. The
 * cache file is a little-endian header followed by one float per bucket; loadPeaksFile reads only
 * what the header announces. cachedPeaksFor checks a cached MP3 summary against an estimated
 * length, startPeaksComputation runs the generation on the thread pool and saves the cache only
 * after the completion accepts the result on the GUI thread, and appendLivePeak grows the summary
 * of the day being recorded.
 */
#include "archive/PeaksCache.h"

#include "archive/MP3Frames.h"
#include "platform/AudioFile.h"
#include "platform/FileWindow.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/NumberFormat.h"
#include "platform/Processors.h"

#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <new>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char kDomain[] = "Wavestow";

// Errors made here carry kDomain; cachedPeaksFor logs only errors of this domain, leaving a
// missing file silent.
PeaksError ownError(int code, std::string description) {
    return PeaksError{kDomain, code, std::move(description)};
}

void setError(PeaksError* error, PeaksError value) {
    if (error) {
        *error = std::move(value);
    }
}

PeaksError fileError(const QFileDevice& file) {
    return PeaksError{"File", int(file.error()), file.errorString().toStdString()};
}

// Little-endian: 0x01020304 is written as the bytes 04 03 02 01.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

void putU64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

uint32_t getU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t getU64(const uint8_t* p) {
    return uint64_t(getU32(p)) | uint64_t(getU32(p + 4)) << 32;
}

struct PeaksHeader {
    double bucketSec = 0;
    double totalDurationSec = 0;
    uint32_t count = 0;
    float maxRMS = 0;
};

// The header tests in their order; totalSize is the whole file's length.
bool readPeaksHeader(std::span<const uint8_t> head, uint64_t totalSize, PeaksHeader& header,
                     PeaksError* error) {
    // Layout read below: magic at 0, version at 4, bucketSec at 8, total duration at 16, bucket
    // count at 24, maxRMS at 28, with the values starting at kPeaksHeaderBytes.
    if (totalSize < kPeaksHeaderBytes || head.size() < kPeaksHeaderBytes) {
        setError(error, ownError(2, "Peaks file truncated"));
        return false;
    }
    if (std::memcmp(head.data(), "WSPK", 4) != 0) {
        setError(error, ownError(3, "Bad peaks magic"));
        return false;
    }
    const uint32_t version = getU32(head.data() + 4);
    // Older and newer versions are both refused with code 5, which sends the caller to regenerate.
    if (version != kPeaksFormatVersion) {
        const std::string which = version < kPeaksFormatVersion ? "an older" : "an unknown";
        setError(error, ownError(5, "Peaks file is " + which + " format (v" +
                                        std::to_string(version) + "); will regenerate."));
        return false;
    }
    header.bucketSec = std::bit_cast<double>(getU64(head.data() + 8));
    header.totalDurationSec = std::bit_cast<double>(getU64(head.data() + 16));
    header.count = getU32(head.data() + 24);
    header.maxRMS = std::bit_cast<float>(getU32(head.data() + 28));
    // The negated form also rejects NaN, which fails every comparison.
    if (!(header.bucketSec >= kMinCachedBucketSec && header.bucketSec <= kMaxCachedBucketSec)) {
        setError(error, ownError(6, "Peaks file has invalid bucketSec"));
        return false;
    }
    // Written as "not a number" the length would pass every comparison with the day's.
    if (!(header.totalDurationSec >= 0 && header.totalDurationSec <= kMaxCachedDurationSec) ||
        !(header.maxRMS >= 0 && std::isfinite(header.maxRMS))) {
        setError(error, ownError(7, "Peaks file has invalid values"));
        return false;
    }
    // In 64 bits, so no bucket count can wrap the size around.
    if (totalSize < kPeaksHeaderBytes + 4 * uint64_t(header.count)) {
        setError(error, ownError(4, "Peaks file payload short"));
        return false;
    }
    return true;
}

// values must hold 4 * count bytes; both callers check the size before calling.
std::optional<PeaksData> peaksFrom(const PeaksHeader& header, const uint8_t* values,
                                   PeaksError* error) {
    PeaksData peaks;
    peaks.bucketSec = header.bucketSec;
    peaks.totalDurationSec = header.totalDurationSec;
    peaks.maxRMS = header.maxRMS;
    peaks.rms.resize(header.count);
    for (uint32_t i = 0; i < header.count; ++i) {
        const float value = std::bit_cast<float>(getU32(values + 4 * size_t(i)));
        // One negative, NaN or infinite value rejects the whole file instead of being clamped.
        if (!(value >= 0 && std::isfinite(value))) {
            setError(error, ownError(7, "Peaks file has invalid values"));
            return std::nullopt;
        }
        peaks.rms[i] = value;
    }
    return peaks;
}

float maxOrOne(const std::vector<float>& values) {
    float largest = 0;
    for (float v : values) {
        largest = std::max(largest, v);
    }
    // An empty or all-zero list gives 1, never 0.
    return largest == 0 ? 1.0f : largest;
}

// running plus the squares of channel 0 of interleaved frames, added in order. Out of line:
// inlined into a caller that keeps its sum across decoder calls, the compiler kept the
// running sum on the stack and stored it after every sample.
[[gnu::noinline]] double addSquares(double running, const float* interleaved, int64_t frames,
                                    int channels) {
    for (int64_t i = 0; i < frames; ++i) {
        // Widened to double before squaring, so the sum keeps float samples exact across a whole
        // bucket.
        const double s = interleaved[i * channels];
        running += s * s;
    }
    return running;
}

// Root mean square of channel 0 of interleaved frames, summed in order in 64 bits: the one
// formula both ways of computing use, so they agree to the last bit on the same samples.
struct SquareSum {
    double sum = 0;
    int64_t count = 0;
    void add(const float* interleaved, int64_t frames, int channels) {
        sum = addSquares(sum, interleaved, frames, channels);
        count += frames;
    }
    // An empty sum gives 0. Example: samples 0.6 and 0.8 give sqrt((0.36 + 0.64) / 2) ≈ 0.7071.
    float rms() const { return count > 0 ? float(std::sqrt(sum / double(count))) : 0.0f; }
};

struct BucketPlan {
    int64_t framesPerBucket = 1;
    double bucketSec = 0;
    int64_t buckets = 0;
    double durationSec = 0;
};

std::optional<BucketPlan> planBuckets(double sampleRate, int64_t length, double bucketSec,
                                      PeaksError* error) {
    // Example: 44100 Hz and 0.1 s give 4410 frames per bucket, a bucketSec of exactly 4410 /
    // 44100, and for 100000 frames ceil(100000 / 4410) = 23 buckets, the last one partial.
    const double frames = std::round(sampleRate * bucketSec);
    // Written negated so NaN also fails; a bucket too large for 32 bits or a rate that is not
    // positive is reported as an allocation failure.
    if (!(frames <= double(std::numeric_limits<uint32_t>::max())) || !(sampleRate > 0)) {
        setError(error, ownError(1, "Could not allocate read buffer"));
        return std::nullopt;
    }
    BucketPlan plan;
    plan.framesPerBucket = std::max<int64_t>(int64_t(frames), 1);
    plan.bucketSec = double(plan.framesPerBucket) / sampleRate;
    plan.buckets = (length + plan.framesPerBucket - 1) / plan.framesPerBucket;
    plan.durationSec = double(length) / sampleRate;
    return plan;
}

PeaksData finish(const BucketPlan& plan, std::vector<float> rms) {
    PeaksData peaks;
    peaks.bucketSec = plan.bucketSec;
    peaks.totalDurationSec = plan.durationSec;
    peaks.maxRMS = maxOrOne(rms);
    peaks.rms = std::move(rms);
    return peaks;
}

// ---- Splitting a day MP3 among threads ----

// Where the frames of a day MP3 lie: every 64th frame's offset, so a stretch can start at
// any such frame.
constexpr int64_t kMapStride = 64;
// Frames decoded ahead of a stretch and thrown away: enough for the longest bit reservoir
// (511 bytes reach back over at most six frames of the smallest size) and the overlap.
constexpr int64_t kPrimingFrames = 10;
// Niceness of the workers of a background computation.
constexpr int kBackgroundNice = 10;

// offsets[k] is the byte offset of frame k * kMapStride; endOfFrames is the byte just past the
// last whole frame.
struct FrameMap {
    int sampleRate = 0;
    int samplesPerFrame = 0;
    int64_t frames = 0;
    int64_t endOfFrames = 0;
    std::vector<int64_t> offsets;
};

bool mapFrames(const std::string& path, FrameMap& map) {
    FileWindow file(size_t(4) << 20);
    if (!file.open(path)) {
        return false;
    }
    const int64_t limit = mp3AudioEndLimit(file);
    int64_t pos = mp3DataStart(file);
    MP3HeaderMemo memo;
    // The walk starts after any leading tag and stops at the audio end limit.
    while (auto info = findNextMP3Frame(file, pos, limit, &memo)) {
        if (pos + info->frameSize > limit) {
            break; // cut short (still being written): not a frame the decoder gives
        }
        if (map.frames == 0) {
            map.sampleRate = info->sampleRate;
            map.samplesPerFrame = info->samplesPerFrame;
        } else if (info->sampleRate != map.sampleRate ||
                   info->samplesPerFrame != map.samplesPerFrame) {
            return false;
        }
        if (map.frames % kMapStride == 0) {
            map.offsets.push_back(pos);
        }
        pos += info->frameSize;
        ++map.frames;
        map.endOfFrames = pos;
    }
    // A read error, or a file with no whole frame, also refuses the map.
    return !file.failed() && map.frames > 0;
}

// Decodes the frames around buckets [firstBucket, endBucket) on their own and fills their
// values. False when the decoder saw the stretch differently from the map.
bool summariseStretch(const std::string& path, const FrameMap& map, const BucketPlan& plan,
                      int64_t firstBucket, int64_t endBucket, std::vector<float>& rms) {
    const int64_t spf = map.samplesPerFrame;
    const int64_t length = map.frames * spf;
    const int64_t sampleStart = firstBucket * plan.framesPerBucket;
    const int64_t sampleEnd = std::min(endBucket * plan.framesPerBucket, length);
    const int64_t firstFrame = sampleStart / spf;
    const int64_t endFrame = (sampleEnd + spf - 1) / spf;
    // Steps back kPrimingFrames, then rounds down to a mapped frame. Example: 4410 frames per
    // bucket, 1152 per frame, buckets [100, 200): samples [441000, 882000), frames 382 to 766,
    // decoding frames 320 to 768.
    const int64_t decodeFrom =
        std::max<int64_t>(firstFrame - kPrimingFrames, 0) / kMapStride * kMapStride;
    const int64_t decodeTo =
        std::min((endFrame + kMapStride - 1) / kMapStride * kMapStride, map.frames);
    // Decoding starts and ends on mapped frame boundaries, so the bytes fed are whole frames.
    const int64_t byteStart = map.offsets[size_t(decodeFrom / kMapStride)];
    const int64_t byteEnd =
        decodeTo == map.frames ? map.endOfFrames : map.offsets[size_t(decodeTo / kMapStride)];

    FileWindow file(size_t(1) << 20);
    MP3StreamDecoder decoder;
    if (!file.open(path) || !decoder.isValid()) {
        return false;
    }
    int64_t frame = decodeFrom;
    int64_t bucket = firstBucket;
    SquareSum sum;
    auto take = [&](std::span<const float> samples) {
        const int channels = std::max(decoder.channels(), 1);
        // A frame of another size means the decoder and the map disagree, which fails the stretch.
        if (int64_t(samples.size()) != spf * channels) {
            return false;
        }
        int64_t s = frame * spf;
        int64_t at = 0;
        while (at < spf) {
            // Priming samples before the stretch are skipped; they only set up the decoder's
            // state.
            if (s + at < sampleStart) {
                at = std::min(spf, sampleStart - s);
                continue;
            }
            // Samples from sampleEnd on belong to the next stretch; the frame is still counted.
            if (s + at >= sampleEnd) {
                break;
            }
            // Capped at sampleEnd, so the file's last, partial bucket closes at the end of the
            // audio.
            const int64_t bucketEnd = std::min((bucket + 1) * plan.framesPerBucket, sampleEnd);
            const int64_t n = std::min(spf - at, bucketEnd - (s + at));
            sum.add(samples.data() + at * channels, n, channels);
            at += n;
            if (s + at == bucketEnd) {
                // Each bucket of this stretch is written only here, so the threads write disjoint
                // elements of rms.
                rms[size_t(bucket)] = sum.rms();
                sum = SquareSum{};
                ++bucket;
            }
        }
        ++frame;
        return true;
    };
    constexpr int64_t kFeedBytes = 64 * 1024;
    std::span<const float> samples;
    // At most 64 KiB is fed at a time, and each feed is followed by draining every frame it
    // completes.
    for (int64_t pos = byteStart; pos < byteEnd;) {
        auto bytes = file.bytesAt(pos, 1);
        if (bytes.empty()) {
            return false;
        }
        const size_t n = size_t(std::min({int64_t(bytes.size()), byteEnd - pos, kFeedBytes}));
        if (!decoder.feed(bytes.first(n))) {
            return false;
        }
        pos += int64_t(n);
        for (;;) {
            const auto status = decoder.decodeFrame(samples);
            if (status == MP3StreamDecoder::Status::needMore) {
                break;
            }
            // A frame past decodeTo means the decoder found more frames than the map did.
            if (status == MP3StreamDecoder::Status::failed || frame >= decodeTo || !take(samples)) {
                return false;
            }
        }
    }
    // Both the frame count and the bucket count must come out exact, or the whole result is
    // refused.
    return frame == decodeTo && bucket == endBucket;
}

// Where the first frame of a day MP3 begins; 0 when none is found (the decoder then reads
// the file from its start and says what it makes of it).
int64_t firstFrameOffset(const std::string& path) {
    FileWindow file(64 * 1024);
    if (!file.open(path)) {
        return 0;
    }
    int64_t pos = mp3DataStart(file);
    // A pos of 0 means no frame was found, and the decoder reads from the file's start.
    return findNextMP3Frame(file, pos, mp3AudioEndLimit(file)) ? pos : 0;
}

} // namespace

// None means "use the single-threaded path", not failure; generatePeaks then falls back.
std::optional<PeaksData> generatePeaksOnThreads(const std::string& path, double bucketSec,
                                                const PeaksComputeOptions& options) {
    int threads = options.threads > 0 ? options.threads : usableProcessorCount();
    if (threads < 2) {
        return std::nullopt;
    }
    FrameMap map;
    if (!mapFrames(path, map)) {
        return std::nullopt;
    }
    auto plan = planBuckets(map.sampleRate, map.frames * map.samplesPerFrame, bucketSec, nullptr);
    if (!plan) {
        return std::nullopt;
    }
    // Several stretches per thread, so a thread slowed by other work holds up little.
    const int64_t chunks = std::min<int64_t>(
        int64_t(threads) * 4, plan->buckets / std::max<int64_t>(options.minBucketsPerChunk, 1));
    if (chunks < 2) {
        return std::nullopt;
    }
    // No more threads than chunks, so no thread starts with nothing to do.
    threads = int(std::min<int64_t>(threads, chunks));
    std::vector<float> rms;
    try {
        rms.assign(size_t(plan->buckets), 0.0f);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    std::atomic<int64_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        // The atomic counter hands out each chunk once; after a failure no thread starts another
        // chunk.
        for (int64_t chunk = next++; chunk < chunks && !failed; chunk = next++) {
            // Integer bounds split the buckets evenly without gaps: 10 buckets in 3 chunks give
            // [0,3), [3,6) and [6,10).
            const int64_t first = plan->buckets * chunk / chunks;
            const int64_t end = plan->buckets * (chunk + 1) / chunks;
            if (!summariseStretch(path, map, *plan, first, end, rms)) {
                failed = true;
            }
        }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&work, background = options.background] {
            if (background) {
                // Fresh threads, so lowering their priority touches no other work.
                setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), kBackgroundNice);
            }
            work();
        });
    }
    for (auto& thread : pool) {
        // Every thread is joined before rms or failed is read.
        thread.join();
    }
    if (failed) {
        return std::nullopt;
    }
    return finish(*plan, std::move(rms));
}

std::string PeaksError::fullDescription() const {
    // Example: "Bad peaks magic (Wavestow error 3)".
    return description + " (" + domain + " error " + std::to_string(code) + ")";
}

std::string peaksPathFor(const std::string& dayPath) {
    // "/days/x.mp3" gives "/days/x.peaks".
    return std::filesystem::path(dayPath).replace_extension("peaks").string();
}

std::vector<uint8_t> encodePeaksFile(const PeaksData& peaks) {
    std::vector<uint8_t> out;
    out.reserve(kPeaksHeaderBytes + 4 * peaks.rms.size());
    for (char c : {'W', 'S', 'P', 'K'}) {
        out.push_back(uint8_t(c));
    }
    putU32(out, kPeaksFormatVersion);
    putU64(out, std::bit_cast<uint64_t>(peaks.bucketSec));
    putU64(out, std::bit_cast<uint64_t>(peaks.totalDurationSec));
    putU32(out, uint32_t(peaks.rms.size()));
    putU32(out, std::bit_cast<uint32_t>(peaks.maxRMS));
    for (float v : peaks.rms) {
        putU32(out, std::bit_cast<uint32_t>(v));
    }
    return out;
}

// The same checks as loadPeaksFile, on bytes already in memory; the span's size stands for the
// file length.
std::optional<PeaksData> decodePeaksFile(std::span<const uint8_t> bytes, PeaksError* error) {
    PeaksHeader header;
    if (!readPeaksHeader(bytes, bytes.size(), header, error)) {
        return std::nullopt;
    }
    return peaksFrom(header, bytes.data() + kPeaksHeaderBytes, error);
}

std::optional<PeaksData> loadPeaksFile(const std::string& path, PeaksError* error) {
    std::string openError;
    const int fd = openRegularFile(path, O_RDONLY, &openError);
    if (fd < 0) {
        // An open failure uses the File domain, so a missing cache is not logged as unusable.
        setError(error, PeaksError{"File", int(QFileDevice::OpenError), openError});
        return std::nullopt;
    }
    QFile file;
    // After a successful open QFile owns the descriptor and closes it; on failure it is closed
    // here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        setError(error, fileError(file));
        return std::nullopt;
    }
    // Only what the header announces is read; a longer file's tail is ignored.
    const QByteArray head = file.read(kPeaksHeaderBytes);
    if (file.error() != QFileDevice::NoError) {
        setError(error, fileError(file));
        return std::nullopt;
    }
    PeaksHeader header;
    const auto* headBytes = reinterpret_cast<const uint8_t*>(head.constData());
    // The file's real size is checked against the header's count before the values are read.
    if (!readPeaksHeader({headBytes, size_t(head.size())}, uint64_t(file.size()), header, error)) {
        return std::nullopt;
    }
    const qint64 payloadBytes = 4 * qint64(header.count);
    const QByteArray payload = file.read(payloadBytes);
    // A short read is reported as the file's own error when there is one, else as a short payload.
    if (payload.size() != payloadBytes) {
        setError(error, file.error() != QFileDevice::NoError
                            ? fileError(file)
                            : ownError(4, "Peaks file payload short"));
        return std::nullopt;
    }
    return peaksFrom(header, reinterpret_cast<const uint8_t*>(payload.constData()), error);
}

bool savePeaksFile(const PeaksData& peaks, const std::string& path, PeaksError* error) {
    const std::vector<uint8_t> bytes = encodePeaksFile(peaks);
    // QSaveFile writes a temporary file and commit renames it into place, so a failed save leaves
    // any earlier cache intact.
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) !=
            qint64(bytes.size()) ||
        !file.commit()) {
        setError(error, fileError(file));
        return false;
    }
    return true;
}

std::optional<PeaksData> computePeaks(AudioFile& file, double bucketSec, PeaksError* error) {
    const int64_t length = file.lengthFrames();
    // Errors from planBuckets go to the caller, unlike the threaded path, which passes nullptr.
    auto plan = planBuckets(file.sampleRate(), length, bucketSec, error);
    if (!plan) {
        return std::nullopt;
    }
    const int channels = std::max(file.channels(), 1);
    std::vector<float> buffer;
    std::vector<float> rms;
    try {
        buffer.resize(size_t(plan->framesPerBucket) * size_t(channels));
        rms.reserve(size_t(plan->buckets));
    } catch (const std::bad_alloc&) {
        setError(error, ownError(1, "Could not allocate read buffer"));
        return std::nullopt;
    }
    while (file.framePosition() < length) {
        AudioFileError readError;
        // Each read fills at most one bucket; the last read of a file comes back shorter and makes
        // a partial bucket.
        const int64_t got = file.read(buffer.data(), plan->framesPerBucket, &readError);
        if (got < 0) {
            setError(error, PeaksError{readError.domain, readError.code, readError.description});
            return std::nullopt;
        }
        // A file ending before lengthFrames stops the loop, leaving fewer values than planned.
        if (got == 0) {
            break;
        }
        SquareSum sum;
        sum.add(buffer.data(), got, channels);
        rms.push_back(sum.rms());
    }
    return finish(*plan, std::move(rms));
}

std::optional<PeaksData> generatePeaks(const std::string& path, double bucketSec, PeaksError* error,
                                       const PeaksComputeOptions& options) {
    int64_t decodeFrom = 0;
    if (hasMP3Extension(path)) {
        // A threaded result is returned at once; a declined or failed one falls through to
        // decoding the whole file.
        if (auto peaks = generatePeaksOnThreads(path, bucketSec, options)) {
            return peaks;
        }
        // From the first frame, as the frame walks start: the decoder would believe a
        // leading tag's size and could skip every frame.
        decodeFrom = firstFrameOffset(path);
    }
    AudioFileError openError;
    auto file = AudioFile::open(path, &openError, decodeFrom);
    if (!file) {
        setError(error, PeaksError{openError.domain, openError.code, openError.description});
        return std::nullopt;
    }
    return computePeaks(*file, bucketSec, error);
}

std::optional<double> estimateMP3DurationSec(const std::string& path) {
    // Only the first frame header is needed: a small window reads a page or two of the file
    // (the day list measures every day this way), and moves on only past a long tag or junk.
    FileWindow file(4 * 1024);
    if (!file.open(path)) {
        return std::nullopt;
    }
    const int64_t limit = mp3AudioEndLimit(file);
    int64_t pos = mp3DataStart(file);
    // The first frame is looked for only within 64 KiB after the data start, which keeps the
    // window's reads small.
    auto first = findNextMP3Frame(file, pos, std::min(limit, pos + 64 * 1024));
    if (!first) {
        return std::nullopt;
    }
    // Constant bit rate: the bytes of audio tell the time.
    return double(limit - pos) * 8.0 / double(first->bitRate);
}

std::optional<PeaksData> cachedPeaksFor(const std::string& dayPath, bool isLiveDayFile) {
    const std::string cachePath = peaksPathFor(dayPath);
    if (isLiveDayFile) {
        // A day still being recorded grows, so its cache is removed, any error ignored, and never
        // loaded.
        std::error_code ignored;
        std::filesystem::remove(cachePath, ignored);
        return std::nullopt;
    }
    PeaksError error;
    auto peaks = loadPeaksFile(cachePath, &error);
    if (!peaks) {
        if (error.domain == kDomain) {
            // A cache that is there but unusable is said; a missing one is the usual case.
            logLine(LogPrefix::archive,
                    "Peaks cache unusable, recomputing: " + error.fullDescription());
        }
        return std::nullopt;
    }
    if (hasMP3Extension(dayPath)) {
        // A cache saved while the day was still being recorded is shorter than the day.
        const auto recordedSec = estimateMP3DurationSec(dayPath);
        // More than 1 s apart, or no estimate at all, sends the day to regeneration.
        if (!recordedSec || std::fabs(*recordedSec - peaks->totalDurationSec) > 1.0) {
            logLine(LogPrefix::archive, "Peaks cache does not match its day file (" +
                                            formatShortest(peaks->totalDurationSec) +
                                            " s cached, " +
                                            formatShortest(recordedSec.value_or(0.0)) +
                                            " s recorded); will regenerate.");
            return std::nullopt;
        }
    }
    logLine(LogPrefix::archive,
            "Loaded peaks from cache (" + std::to_string(peaks->rms.size()) + " buckets)");
    return peaks;
}

void startPeaksComputation(std::string dayPath, uint64_t generation, QObject* context,
                           std::function<bool(const PeaksComputation&)> completion) {
    // The guard is made here and read only on the GUI thread, where the context lives.
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([dayPath = std::move(dayPath), generation, guard,
                                          completion = std::move(completion)]() mutable {
        PeaksComputation result;
        // The path and generation travel with the result, so the completion can tell whether it
        // still wants it.
        result.dayPath = dayPath;
        result.generation = generation;
        PeaksComputeOptions options;
        // Background threads run at lowered priority, so the GUI keeps its share of the
        // processors.
        options.background = true;
        result.peaks = generatePeaks(dayPath, kPeaksBucketSec, &result.error, options);
        if (!result.peaks) {
            logLine(LogPrefix::archive,
                    "Peaks generation failed: " + result.error.fullDescription());
        }
        // The result is moved to the GUI thread, where the guard and the completion are used.
        postToMain([guard, completion = std::move(completion), result = std::move(result)] {
            // Saved only once taken, on the GUI thread: a day closed or deleted meanwhile
            // never gets its cache back.
            if (!guard || !completion(result) || !result.peaks) {
                return;
            }
            // A failed save is ignored; the next load finds no usable cache and regenerates.
            savePeaksFile(*result.peaks, peaksPathFor(result.dayPath), nullptr);
            logLine(LogPrefix::archive, "Peaks generated and cached (" +
                                            std::to_string(result.peaks->rms.size()) + " buckets)");
        });
    });
}

LivePeakOutcome appendLivePeak(std::optional<PeaksData>& peaks, double& lastRepaintSec,
                               const std::string& loadedPath, const std::string& recordingPath,
                               float rms, double bucketSec, double nowSec) {
    LivePeakOutcome outcome;
    // Only the day being recorded grows, and only when it is the loaded day.
    if (loadedPath.empty() || recordingPath.empty() || recordingPath != loadedPath) {
        return outcome;
    }
    if (!peaks) {
        // The first bucket sets both bucketSec and totalDurationSec to one bucket, and maxRMS to
        // its own value, 0 for silence.
        peaks = PeaksData{bucketSec, bucketSec, {rms}, rms};
    } else {
        peaks->rms.push_back(rms);
        // The length is recounted from the buckets: 30 buckets of 0.1 s give 3 s.
        peaks->totalDurationSec = double(peaks->rms.size()) * bucketSec;
        if (rms > peaks->maxRMS) {
            peaks->maxRMS = rms;
        }
    }
    outcome.appended = true;
    // A repaint at most every half second: with the last one at 9.8, a call at 10.2 gives none and
    // one at 10.31 gives one.
    if (nowSec - lastRepaintSec > 0.5) {
        lastRepaintSec = nowSec;
        outcome.repaint = true;
    }
    return outcome;
}
