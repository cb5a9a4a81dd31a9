#include "archive/MP3FrameIndex.h"

#include "archive/MP3Frames.h"
#include "platform/FileWindow.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace {

// Every 64th frame's offset is kept: a seek walks at most that many frames' worth of audio
// it does not need.
constexpr int64_t kStride = 64;
// Files remembered at once; the least recently measured is forgotten first.
constexpr size_t kRemembered = 16;

struct Walk {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    int64_t size = -1; // the file's size when last walked
    timespec modified{};
    int64_t resumeAt = -1; // where the next walk goes on: the first byte not yet taken
    MP3StreamLength length;
    MP3HeaderMemo memo;
    double timeSec = 0;           // where the next frame starts, as the durations add up
    std::vector<int64_t> offsets; // of frames 0, kStride, 2 kStride, ...
    std::vector<int64_t> firstSamples;
    std::vector<double> startTimes;
};

std::mutex gMutex;
std::list<Walk> gWalks; // most recent first

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The walk of path brought up to date, moved to the front; none when the file cannot be read.
Walk* upToDate(const QString& qpath, std::string* error) {
    const std::string path = qpath.toStdString();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (error) {
            *error = std::strerror(errno);
        }
        return nullptr;
    }
    auto it =
        std::find_if(gWalks.begin(), gWalks.end(), [&](const Walk& w) { return w.path == path; });
    if (it == gWalks.end()) {
        gWalks.emplace_front();
        gWalks.front().path = path;
        if (gWalks.size() > kRemembered) {
            gWalks.pop_back();
        }
    } else {
        gWalks.splice(gWalks.begin(), gWalks, it);
    }
    Walk& walk = gWalks.front();
    const bool unchanged = walk.device == st.st_dev && walk.inode == st.st_ino &&
                           walk.size == int64_t(st.st_size) && sameTime(walk.modified, st.st_mtim);
    if (unchanged) {
        return &walk;
    }
    // Only an append is taken as it is; anything else is walked from the start.
    const bool appended = walk.device == st.st_dev && walk.inode == st.st_ino && walk.size >= 0 &&
                          int64_t(st.st_size) >= walk.size;
    if (!appended) {
        walk = Walk{};
        walk.path = path;
    }

    // Reads of up to 4 MB, never a window larger than the file (a short file is walked often).
    FileWindow file(size_t(std::min<int64_t>(int64_t(st.st_size), int64_t(4) << 20)));
    if (!file.open(path)) {
        if (error) {
            *error = file.errorText();
        }
        gWalks.pop_front();
        return nullptr;
    }
    const int64_t limit = mp3AudioEndLimit(file);
    int64_t pos = walk.resumeAt >= 0 ? walk.resumeAt : mp3DataStart(file);
    MP3StreamLength& length = walk.length;
    for (;;) {
        int64_t at = pos;
        auto info = findNextMP3Frame(file, at, limit, &walk.memo);
        if (!info || at + info->frameSize > limit) {
            break; // stray bytes or a frame still being written: looked at again next time
        }
        if (length.frames == 0) {
            const auto head = file.bytesAt(at, 4);
            length.sampleRate = info->sampleRate;
            length.samplesPerFrame = info->samplesPerFrame;
            length.channels = head.size() >= 4 && (head[3] >> 6) == 3 ? 1 : 2;
        }
        if (length.frames % kStride == 0) {
            walk.offsets.push_back(at);
            walk.firstSamples.push_back(length.samples);
            walk.startTimes.push_back(walk.timeSec);
        }
        walk.timeSec += info->durationSec;
        length.samples += info->samplesPerFrame;
        ++length.frames;
        pos = at + info->frameSize;
        length.endOfFrames = pos;
    }
    if (file.failed()) {
        if (error) {
            *error = file.errorText();
        }
        gWalks.pop_front();
        return nullptr;
    }
    walk.resumeAt = pos;
    walk.device = st.st_dev;
    walk.inode = st.st_ino;
    walk.size = file.size();
    walk.modified = st.st_mtim;
    return &walk;
}

} // namespace

std::optional<MP3StreamLength> measureMP3Frames(const QString& path, std::string* error) {
    std::lock_guard lock(gMutex);
    if (Walk* walk = upToDate(path, error)) {
        return walk->length;
    }
    return std::nullopt;
}

std::optional<MP3SeekPoint> mp3SeekPoint(const QString& path, int64_t sample, int primingFrames) {
    std::lock_guard lock(gMutex);
    Walk* walk = upToDate(path, nullptr);
    if (!walk || walk->offsets.empty()) {
        return std::nullopt;
    }
    const int64_t target =
        std::max<int64_t>(sample - int64_t(primingFrames) * walk->length.samplesPerFrame, 0);
    const auto it = std::upper_bound(walk->firstSamples.begin(), walk->firstSamples.end(), target);
    const size_t i = size_t(std::max<ptrdiff_t>(it - walk->firstSamples.begin() - 1, 0));
    return MP3SeekPoint{walk->offsets[i], walk->firstSamples[i]};
}

std::optional<MP3WalkPoint> rememberedMP3WalkPoint(const QString& path, double timeSec) {
    std::lock_guard lock(gMutex);
    const std::string key = path.toStdString();
    if (std::none_of(gWalks.begin(), gWalks.end(), [&](const Walk& w) { return w.path == key; })) {
        return std::nullopt;
    }
    Walk* walk = upToDate(path, nullptr);
    if (!walk) {
        return std::nullopt;
    }
    const auto after = std::upper_bound(walk->startTimes.begin(), walk->startTimes.end(), timeSec);
    if (after == walk->startTimes.begin() || std::isnan(timeSec)) {
        return std::nullopt; // before the first frame, or not a time
    }
    const size_t i = size_t(after - walk->startTimes.begin()) - 1;
    return MP3WalkPoint{int64_t(i) * kStride, walk->offsets[i], walk->startTimes[i]};
}

void forgetMP3FrameWalks() {
    std::lock_guard lock(gMutex);
    gWalks.clear();
}
