/*
 * Scans the recordings folders for day audio files, turns them into day-list rows, and then keeps
 * that list current. scanOneRecordingsFolder filters a folder listing by extension and day key,
 * builds the rows, and has measureDays fill in each duration label and marker count, in parallel
 * when the list is long. scanRecordingsFolders merges the folders so that the first row for a date
 * wins. replaceDayRows and rereadEndedLiveDays refresh single dates in a list already sorted
 * newest first, and dateToSelect picks the row to show. Every key check goes through calendarDate.
 */
#include "archive/DayList.h"

#include "archive/DayAudio.h"
#include "archive/DayFiles.h"
#include "archive/MarkerLog.h"
#include "platform/FileOps.h"
#include "platform/NumberFormat.h"

#include <QDate>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>
#include <thread>

namespace {

// Hours are not wrapped at 24, and width 2 is only a minimum: 90061 s gives "25:01" and 3599 s
// gives "00:59".
QString hoursMinutes(int64_t wholeSeconds) {
    return QStringLiteral("%1:%2")
        .arg(wholeSeconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((wholeSeconds % 3600) / 60, 2, 10, QLatin1Char('0'));
}

// An empty view counts as all digits; calendarDate passes only fixed-length views.
bool isAsciiDigits(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Fills in each row's duration label and marker count from its audio file and marker log.
// A scan of years of days is mostly waiting on the file system, one day after the other: a
// long list is split among a few threads, each filling its own rows.
void measureDays(std::vector<DailyRecording>& rows) {
    // Each call writes only rows in [begin, end), so threads share the vector without touching the
    // same row. Every row must carry an audioURL, which scanOneRecordingsFolder always sets.
    const auto measure = [&rows](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const QString path = QString::fromStdString(*rows[i].audioURL);
            rows[i].recorded = recordingDurationLabel(path).toStdString();
            rows[i].markerCount = countMarkerLines(markerLogURL(path));
        }
    };
    constexpr size_t kDaysPerThreadAtLeast = 64;
    // With 300 rows on eight cores, 300/64 = 4 workers, capped at 4. With 100 rows, or none, there
    // is one worker, so short lists stay on the calling thread.
    const size_t workers =
        std::clamp<size_t>(rows.size() / kDaysPerThreadAtLeast, 1,
                           std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    // Ceiling division: 300 rows over 4 workers gives chunks of 75; with no rows the chunk is 0.
    const size_t chunk = (rows.size() + workers - 1) / std::max<size_t>(workers, 1);
    std::vector<std::thread> threads;
    size_t threadsEnd = chunk; // the threads measure [chunk, threadsEnd)
    // Worker w takes [w*chunk, w*chunk+chunk), cut at the list's end; the calling thread keeps the
    // first chunk.
    for (size_t w = 1; w < workers; ++w) {
        const size_t begin = w * chunk;
        const size_t end = std::min(rows.size(), begin + chunk);
        if (begin >= end) {
            break;
        }
        try {
            threads.emplace_back(measure, begin, end);
            threadsEnd = end;
        } catch (const std::system_error&) {
            break; // no thread to be had: this one measures the rest
        }
    }
    // The calling thread measures the first chunk while the workers run. Rows past threadsEnd,
    // left over when a thread could not start, are measured here afterwards.
    measure(0, std::min(chunk, rows.size()));
    if (threadsEnd < rows.size()) {
        measure(threadsEnd, rows.size());
    }
    // All threads are joined before returning, so the caller never sees a row still being filled.
    for (std::thread& thread : threads) {
        thread.join();
    }
}

} // namespace

namespace {

// The Gregorian date of a "yyyy-MM-dd" text of ASCII digits; none for any other shape or a
// date that does not exist ("2026-13-45", "2023-02-29").
std::optional<QDate> calendarDate(const QString& dayKey) {
    // The shape is checked first, so only four, two and two ASCII digits ever reach toInt and
    // QDate.
    if (dayKey.size() != 10 || dayKey[4] != u'-' || dayKey[7] != u'-' ||
        !isAsciiDigits(QStringView(dayKey).mid(0, 4)) ||
        !isAsciiDigits(QStringView(dayKey).mid(5, 2)) ||
        !isAsciiDigits(QStringView(dayKey).mid(8, 2))) {
        return std::nullopt;
    }
    const QDate date(dayKey.mid(0, 4).toInt(), dayKey.mid(5, 2).toInt(), dayKey.mid(8, 2).toInt());
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

} // namespace

bool isISOdate(const QString& text) {
    return calendarDate(text).has_value();
}

std::optional<QString> dayKeyOfFile(const QString& path) {
    // completeBaseName drops only the last extension: "Wavestow_<key>.mp3" gives "Wavestow_<key>",
    // while a name with a second dot leaves it in the key, which then fails the date check.
    const QString base = QFileInfo(path).completeBaseName();
    const QLatin1String prefix(kDayFilePrefix);
    if (!base.startsWith(prefix)) {
        return std::nullopt;
    }
    QString key = base.mid(prefix.size());
    // The test recording's name has the prefix but no date after it, so it gets none.
    return isISOdate(key) ? std::optional(std::move(key)) : std::nullopt;
}

std::optional<QString> shortDayOfWeek(const QString& dayKey) {
    const auto date = calendarDate(dayKey);
    if (!date) {
        return std::nullopt;
    }
    static const char* const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    // dayOfWeek runs from 1 for Monday to 7 for Sunday on the valid date calendarDate returned, so
    // subtracting one indexes names.
    return QString::fromLatin1(names[date->dayOfWeek() - 1]);
}

QString recordingDurationText(double seconds) {
    // The negated test catches NaN and infinity as well: 82800 s and NaN both give "24:00", 82799
    // s gives "22:59", and a negative value clamps to "00:00".
    if (!(seconds < 82800.0)) {
        return QStringLiteral("24:00");
    }
    return hoursMinutes(int64_t(std::max(0.0, seconds)));
}

QString liveDurationText(double seconds) {
    // NaN, infinities and negatives give "00:00"; larger values keep counting, so 90000 s gives
    // "25:00".
    if (!std::isfinite(seconds) || seconds < 0) {
        return hoursMinutes(0);
    }
    return hoursMinutes(int64_t(seconds));
}

QString recordingDurationLabel(const QString& audioPath) {
    const auto seconds = estimateDayAudioDurationSec(audioPath);
    // An unmeasurable file gives an empty label, which measureDays stores as the row's recorded
    // text.
    return seconds ? recordingDurationText(*seconds) : QString();
}

QString testDataFolderPath() {
    // <AppDataLocation> of "Kelvarin"/"Wavestow", whatever name the running program has.
    return joinPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                    QStringLiteral("Kelvarin/Wavestow/TestData"));
}

QString testRecordingPath() {
    return joinPath(testDataFolderPath(), QStringLiteral("Wavestow_TestRecording.mp3"));
}

std::vector<DailyRecording> scanOneRecordingsFolder(const QString& folder, const QString& todayKey,
                                                    const std::optional<QString>& onlyDate) {
    std::vector<DailyRecording> rows;
    const auto names = listFolder(folder);
    if (!names) {
        return rows;
    }
    // The dot after the date keeps the prefix to that exact key; without onlyDate the prefix stays
    // empty and unused.
    const QString onlyPrefix =
        onlyDate ? QLatin1String(kDayFilePrefix) + *onlyDate + QLatin1Char('.') : QString();
    for (const QString& name : *names) {
        if (onlyDate && !name.startsWith(onlyPrefix)) {
            continue;
        }
        const qsizetype dot = name.lastIndexOf(u'.');
        // Skips names without an extension and names that are only a leading-dot extension, such
        // as ".mp3".
        if (dot <= 0) {
            continue;
        }
        const QString ext = name.mid(dot + 1).toLower();
        // The extension is lowered first, so ".MP3" and ".M4a" files are listed too.
        if (ext != QLatin1String("mp3") && ext != QLatin1String("m4a")) {
            continue;
        }
        const std::optional<QString> day = dayKeyOfFile(name);
        if (!day || (onlyDate && *day != *onlyDate)) {
            continue;
        }
        const QString& date = *day;
        const QString path = joinPath(folder, name);
        if (!leadsToRegularFile(path)) {
            continue; // a pipe, device or folder of a day's name holds no day
        }
        DailyRecording row;
        row.date = date.toStdString();
        row.dayOfWeek = shortDayOfWeek(date).value_or(QString()).toStdString();
        // live compares against the todayKey passed in, so the row stays live until it is read
        // again with a later key (see rereadEndedLiveDays).
        row.live = date == todayKey;
        row.audioURL = path.toStdString();
        rows.push_back(std::move(row));
    }
    // Measuring runs after the listing pass, so only files that passed every filter are opened.
    measureDays(rows);
    return rows;
}

std::vector<QString> scannedRecordingsFolders() {
    std::vector<QString> folders;
    if (auto recordings = recordingsFolderPath()) {
        folders.push_back(*recordings);
    }
    const QString testData = testDataFolderPath();
    // The test-data folder is added only when it exists, while the recordings folder is added
    // whenever there is a station folder, present or not.
    if (entryPresent(testData)) {
        folders.push_back(testData);
    }
    return folders;
}

std::vector<DailyRecording> scanRecordingsFolders(const QString& todayKey,
                                                  const std::optional<QString>& onlyDate) {
    std::vector<DailyRecording> rows;
    std::set<std::string> dates;
    for (const QString& folder : scannedRecordingsFolders()) {
        for (DailyRecording& row : scanOneRecordingsFolder(folder, todayKey, onlyDate)) {
            // The recordings folder comes first, so a date found in both folders keeps its
            // recordings-folder row.
            if (dates.insert(row.date).second) {
                rows.push_back(std::move(row));
            }
        }
    }
    // Rows come in folder order, then listing order; nothing here sorts them.
    return rows;
}

void replaceDayRows(std::vector<DailyRecording>& rows, const QString& date,
                    std::vector<DailyRecording> found) {
    const std::string key = date.toStdString();
    // Every row of the date is removed first, so a deleted day leaves no row when found holds
    // none.
    std::erase_if(rows, [&](const DailyRecording& row) { return row.date == key; });
    for (DailyRecording& row : found) {
        // Only the first row of the date in found is inserted; rows of other dates in found are
        // ignored.
        if (row.date != key) {
            continue;
        }
        // Newest first: before the first row of an older date.
        const auto at = std::find_if(rows.begin(), rows.end(),
                                     [&](const DailyRecording& other) { return other.date < key; });
        rows.insert(at, std::move(row));
        break;
    }
}

bool rereadEndedLiveDays(std::vector<DailyRecording>& rows, const QString& todayKey,
                         const std::optional<QString>& dayBeingWritten) {
    const std::string today = todayKey.toStdString();
    const std::string writing = dayBeingWritten ? dayBeingWritten->toStdString() : std::string();
    std::vector<QString> ended;
    for (const DailyRecording& row : rows) {
        // A live row whose date is no longer today ended at midnight, unless the recorder is still
        // writing that day's file.
        if (row.live && row.date != today && !(dayBeingWritten && row.date == writing)) {
            ended.push_back(QString::fromStdString(row.date));
        }
    }
    // The dates are gathered first because replaceDayRows changes rows, which would invalidate the
    // first loop's iterators.
    for (const QString& date : ended) {
        // The same todayKey differs from the ended date, so the row read again comes back not
        // live.
        replaceDayRows(rows, date, scanRecordingsFolders(todayKey, date));
    }
    return !ended.empty();
}

void sortNewestFirst(std::vector<DailyRecording>& rows) {
    // Comparing the text works because every key is fixed-width "yyyy-MM-dd"; the stable sort
    // keeps rows of an equal date in their current order.
    std::stable_sort(
        rows.begin(), rows.end(),
        [](const DailyRecording& a, const DailyRecording& b) { return a.date > b.date; });
}

std::optional<QString> dateToSelect(const std::vector<DailyRecording>& rows,
                                    const QString& todayKey) {
    const std::string today = todayKey.toStdString();
    // Today's row is chosen wherever it sits; otherwise the first row, which is the newest once
    // the list is sorted.
    for (const DailyRecording& row : rows) {
        if (row.date == today) {
            return todayKey;
        }
    }
    if (rows.empty()) {
        return std::nullopt;
    }
    return QString::fromStdString(rows.front().date);
}
