#include "archive/StartupRepair.h"

#include "archive/DayFiles.h"
#include "archive/DayList.h"
#include "platform/FileOps.h"
#include "platform/Log.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <map>

namespace {

constexpr QLatin1String kTempMark(".m4a.sb-");

struct Temp {
    QString name;
    uint64_t size = 0;
};

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

void log(const QString& text) {
    logLine(LogPrefix::recovery, text.toStdString());
}

// File names come from the disk: control characters never reach the log as such.
QString shown(const QString& name) {
    return QString::fromStdString(escapeControl(name.toStdString()));
}

// Moves a temporary to "<key>.orphan-<n>.bak" with the first free n from next on; the
// name that was used, or none when the move failed for another reason than a taken name.
std::optional<QString> setAside(const QString& folder, const Temp& temp, const QString& key,
                                int& next) {
    for (;; ++next) {
        const QString target =
            key + QStringLiteral(".orphan-") + QString::number(next) + QStringLiteral(".bak");
        if (entryPresent(joinPath(folder, target))) {
            continue;
        }
        std::string error;
        if (renameNoReplace(joinPath(folder, temp.name), joinPath(folder, target), &error)) {
            ++next;
            return target;
        }
        if (!entryPresent(joinPath(folder, target))) {
            ++next; // the number is spent even when the move failed
            return std::nullopt;
        }
    }
}

} // namespace

namespace {

bool isAsciiLetterOrDigit(QChar c) {
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

// name without the separator and the six characters of the given alphabet that a temporary
// file's maker puts at its end; none for a name of another shape.
std::optional<QString> withoutRandomSuffix(const QString& name, QChar separator,
                                           bool (*inAlphabet)(QChar)) {
    constexpr qsizetype kSuffix = 6;
    if (name.size() < 1 + kSuffix || name.at(name.size() - kSuffix - 1) != separator) {
        return std::nullopt;
    }
    const QString suffix = name.right(kSuffix);
    if (!std::all_of(suffix.begin(), suffix.end(), inAlphabet)) {
        return std::nullopt;
    }
    return name.left(name.size() - kSuffix - 1);
}

// Whether name is that of one of the given files of a real day.
bool namesDayFile(const QString& name, std::initializer_list<QString DayFileSet::*> files) {
    const std::optional<QString> day = dayKeyOfFile(name);
    if (!day) {
        return false;
    }
    const QString here = QStringLiteral(".");
    const DayFileSet set = dayFileSet(here, *day);
    const QString path = joinPath(here, name);
    return std::any_of(files.begin(), files.end(),
                       [&](QString DayFileSet::*file) { return set.*file == path; });
}

} // namespace

std::optional<QString> wholeWriteTempTarget(const QString& name) {
    if (!name.startsWith(u'.')) {
        return std::nullopt;
    }
    const auto target = withoutRandomSuffix(name.mid(1), u'-', isAsciiLetterOrDigit);
    if (!target || !namesDayFile(*target, {&DayFileSet::audio, &DayFileSet::legacyAudio,
                                           &DayFileSet::manifest, &DayFileSet::markerLog})) {
        return std::nullopt;
    }
    return target;
}

bool isPeaksSaveTempName(const QString& name) {
    const auto target = withoutRandomSuffix(name, u'.', isAsciiLetter);
    return target && namesDayFile(*target, {&DayFileSet::peaks});
}

bool isInterruptedTempName(const QString& name) {
    return name.contains(kTempMark);
}

QString interruptedTempGroupKey(const QString& name) {
    const qsizetype at = name.indexOf(kTempMark);
    if (at < 0) {
        return name;
    }
    QString key = name.left(at + kTempMark.size());
    key.remove(QStringLiteral(".sb-"));
    return key;
}

bool repairRecordingsFolder(const QString& folder, const QString& todayKey) {
    const auto entries = listFolder(folder);
    if (!entries) {
        return false;
    }
    // Set at every step that moves or removes an entry, whether or not it succeeded.
    bool touched = false;

    // Groups in order of first appearance, each in listing order.
    std::vector<QString> keys;
    std::map<QString, std::vector<Temp>> groups;
    for (const QString& name : *entries) {
        if (!isInterruptedTempName(name)) {
            continue;
        }
        // Only a plain file can be a temporary; a link, pipe or folder of such a name is
        // left as it is.
        const auto size = regularFileSize(joinPath(folder, name));
        if (!size) {
            continue;
        }
        const QString key = interruptedTempGroupKey(name);
        auto [it, isNew] = groups.try_emplace(key);
        if (isNew) {
            keys.push_back(key);
        }
        it->second.push_back(Temp{name, *size});
    }

    // Set-aside numbers go on from where a group's moves left them, so the sweep never
    // reuses one.
    std::map<QString, int> nextNumber;
    const QString todayDayFile = QLatin1String(kDayFilePrefix) + todayKey + QStringLiteral(".m4a");
    for (const QString& key : keys) {
        std::vector<Temp>& group = groups[key];
        if (key.contains(todayDayFile)) {
            continue; // today's file may still be in use: the sweep decides
        }
        const QString target = joinPath(folder, key);
        // Decided on the entry itself: a link to an empty file is not an empty day file.
        const uint64_t targetSize =
            regularFileSize(target).value_or(std::numeric_limits<uint64_t>::max());
        int& next = nextNumber[key];
        if (targetSize == 0) {
            std::stable_sort(group.begin(), group.end(),
                             [](const Temp& a, const Temp& b) { return a.size > b.size; });
            const Temp& candidate = group.front();
            if (candidate.size == 0) {
                continue;
            }
            touched = true;
            removeFileEntry(target);
            std::string error;
            if (!renameNoReplace(joinPath(folder, candidate.name), target, &error)) {
                log(QStringLiteral("rename failed for ") + shown(candidate.name) +
                    QStringLiteral(": ") + QString::fromStdString(error));
                continue;
            }
            log(shown(candidate.name) + QStringLiteral(" \u2192 ") + shown(key) +
                QStringLiteral(" (") + QString::number(candidate.size) + QStringLiteral(" bytes)"));
            for (size_t i = 1; i < group.size(); ++i) {
                setAside(folder, group[i], key, next);
            }
        } else {
            for (const Temp& temp : group) {
                touched = true;
                setAside(folder, temp, key, next);
            }
        }
    }

    const auto remaining = listFolder(folder);
    if (!remaining) {
        return touched;
    }
    for (const QString& name : *remaining) {
        const QString path = joinPath(folder, name);
        if (const auto target = wholeWriteTempTarget(name)) {
            const auto size = regularFileSize(path);
            if (!size) {
                continue; // only a plain file can be a temporary
            }
            touched = true;
            // A marker-log header's temporary holds fixed text and a manifest's beside the
            // day's manifest is an older copy. One beside no manifest may be the only record
            // of the day's start (the recorder writes a missing manifest only when it opens
            // that day again), and one named for audio may be audio: those are kept when they
            // hold data.
            const DayFileSet files = dayFileSet(folder, *dayKeyOfFile(*target));
            const QString targetPath = joinPath(folder, *target);
            const bool audioName = targetPath == files.audio || targetPath == files.legacyAudio;
            const bool onlyManifest =
                targetPath == files.manifest && entryKind(targetPath) == EntryKind::missing;
            if (*size == 0 || !(audioName || onlyManifest)) {
                removeFileEntry(path);
                log(QStringLiteral("swept stale temp ") + shown(name));
            } else if (auto kept =
                           setAside(folder, Temp{name, *size}, *target, nextNumber[*target])) {
                log(QStringLiteral("kept stale temp ") + shown(name) + QStringLiteral(" as ") +
                    shown(*kept));
            }
            continue;
        }
        if (isPeaksSaveTempName(name)) {
            // A waveform cache is computed again from the day's audio.
            if (regularFileSize(path)) {
                touched = true;
                removeFileEntry(path);
                log(QStringLiteral("swept stale temp ") + shown(name));
            }
            continue;
        }
        if (isInterruptedTempName(name)) {
            const auto size = regularFileSize(path);
            if (!size) {
                continue;
            }
            touched = true;
            if (*size == 0) {
                removeFileEntry(path);
                log(QStringLiteral("swept stale temp ") + shown(name));
                continue;
            }
            // A temporary that holds data (today's, or one whose move failed) is audio that
            // exists nowhere else: it is kept under a set-aside name.
            const QString key = interruptedTempGroupKey(name);
            if (auto kept = setAside(folder, Temp{name, *size}, key, nextNumber[key])) {
                log(QStringLiteral("kept stale temp ") + shown(name) + QStringLiteral(" as ") +
                    shown(*kept));
            }
            continue;
        }
        if (name.startsWith(QLatin1String(kDayFilePrefix)) &&
            (name.endsWith(QLatin1String(".m4a")) || name.endsWith(QLatin1String(".mp3")))) {
            const auto size = regularFileSize(path);
            if (size && *size == 0) {
                touched = true;
                removeFileEntry(path);
                log(QStringLiteral("swept 0-byte stub ") + shown(name));
            }
        }
    }
    return touched;
}
