/*
 * Reads and writes the day's marker log as UTF-8 text rows. Every read goes through
 * readMarkerLogText, which loads the file, replaces invalid UTF-8 row by row and logs that repair
 * once per file and row count. On the repaired text, markerLogLines cuts lines, parseCSVRow splits
 * fields, clockTimeSec turns the first field into seconds, and parseMarkerLog builds Marker values
 * after skipping the first line as the header. Writing builds a row with csvEscape and
 * formatDuration; appendMarkerLogRow makes sure a header exists, then appends under O_APPEND and
 * cuts the file back when the write falls short. The only shared state is the map of logged
 * repairs, guarded by a mutex.
 */
#include "archive/MarkerLog.h"

#include "archive/DayFiles.h"
#include "platform/FileOps.h"
#include "platform/FileWindow.h"
#include "platform/Log.h"
#include "platform/NumberFormat.h"
#include "platform/Utf8.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// ---- Reading --------------------------------------------------------------------------

std::vector<std::string> parseCSVRow(std::string_view line) {
    // Byte by byte: a comma and a double quote are ASCII and never part of a longer UTF-8
    // sequence, so every other character is copied through whole.
    std::vector<std::string> fields;
    std::string field;
    bool inQuotes = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Inside quotes only a quote needs a decision: a doubled one is a literal quote and
        // consumes both bytes, a single one closes quoting. Trace: a,"b""c",d gives a, b"c and d.
        if (inQuotes) {
            if (c == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    field.push_back('"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field.push_back(c);
            }
        } else if (c == ',') {
            fields.push_back(std::move(field));
            field.clear();
        } else if (c == '"' && field.empty()) {
            inQuotes = true;
        } else {
            field.push_back(c);
        }
    }
    // The last field is always pushed, even when empty: "a," gives two fields and an empty line
    // gives one empty field.
    fields.push_back(std::move(field));
    return fields;
}

std::vector<std::string_view> markerLogLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A line feed right after a carriage return is part of one CR LF unit: no break.
        if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r')) {
            continue;
        }
        // Empty lines, such as two line feeds in a row or a leading one, are skipped, so a blank
        // line neither counts as a row nor takes the header's place.
        if (i > start) {
            lines.push_back(text.substr(start, i - start));
        }
        start = i + 1;
    }
    // Text after the last line feed is a line too, so a last row without its line feed is still
    // read.
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

int repairMarkerLogText(std::string& text) {
    // A whole valid text, the usual case, is returned untouched without copying.
    if (isValidUtf8(text)) {
        return 0;
    }
    std::string repaired;
    repaired.reserve(text.size());
    int rows = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Each row keeps its own line feed, so the rebuilt text has the same line breaks and a bad
        // byte is replaced only within its own row.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line = std::string_view(text).substr(start, end - start);
        if (isValidUtf8(line)) {
            repaired.append(line);
        } else {
            repaired.append(repairUtf8(line));
            ++rows;
        }
        start = end;
    }
    text = std::move(repaired);
    return rows;
}

namespace {

// Each file's repair is logged once, and again only when its number of rows changes: the
// live refresh reads today's log every few seconds.
void logRepairedRows(const QString& path, int rows) {
    // Function statics shared by every thread that reads a log; the lock covers both the lookup
    // and the update.
    static std::mutex mutex;
    static std::map<QString, int> logged;
    std::lock_guard lock(mutex);
    auto it = logged.find(path);
    // A clean read forgets the path, so damage that appears later is logged again even at an
    // earlier count.
    if (rows == 0) {
        if (it != logged.end()) {
            logged.erase(it);
        }
        return;
    }
    if (it != logged.end() && it->second == rows) {
        return;
    }
    logged[path] = rows;
    logLine(LogPrefix::archive,
            "marker log " + escapeControl(QFileInfo(path).fileName().toStdString()) + ": " +
                std::to_string(rows) + (rows == 1 ? " row" : " rows") +
                " with invalid UTF-8 read with U+FFFD in its place; the other rows are kept");
}

} // namespace

std::optional<std::string> readMarkerLogText(const QString& path) {
    const auto read = readRegularFile(path);
    if (!read) {
        return std::nullopt;
    }
    std::string text = read->toStdString();
    // The repair count is logged before returning, even when it is 0, so a clean read clears the
    // remembered count.
    logRepairedRows(path, repairMarkerLogText(text));
    return text;
}

int countMarkerLinesInText(std::string_view text) {
    const auto lines = markerLogLines(text);
    // The first line counts as the header: "h\nr1\nr2\n" gives 2, a header alone gives 0 and an
    // empty text gives 0.
    return lines.empty() ? 0 : static_cast<int>(lines.size() - 1);
}

int countMarkerLines(const QString& path) {
    const auto text = readMarkerLogText(path);
    return text ? countMarkerLinesInText(*text) : 0;
}

std::optional<double> clockTimeSec(std::string_view text) {
    long long parts[3] = {0, 0, 0};
    int kept = 0;
    size_t start = 0;
    // The test is <= so the piece after the last colon is read; the loop ends when start passes
    // the end at size + 1.
    while (start <= text.size()) {
        size_t colon = text.find(':', start);
        if (colon == std::string_view::npos) {
            colon = text.size();
        }
        const std::string_view piece = text.substr(start, colon - start);
        if (!piece.empty()) {
            // A piece that is not an integer is skipped rather than failing the time:
            // "10:xx:00:05" keeps 10, 0 and 5.
            if (auto value = parseInteger(piece)) {
                // A fourth integer fails the time, so "1:2:3:4" gives none.
                if (kept == 3) {
                    return std::nullopt;
                }
                parts[kept++] = *value;
            }
        }
        start = colon + 1;
    }
    if (kept != 3) {
        return std::nullopt;
    }
    // "01:02:03" gives 3600 + 120 + 3 = 3723 seconds.
    return double(parts[0]) * 3600.0 + double(parts[1]) * 60.0 + double(parts[2]);
}

namespace {

std::string renamedType(std::string type) {
    // Both break types become one "break", so the type alone no longer tells a start from an end.
    if (type == "break_start" || type == "break_end") {
        return "break";
    }
    if (type == "vt_pre") {
        return "vt-pre";
    }
    if (type == "vt_post") {
        return "vt-post";
    }
    return type;
}

} // namespace

std::vector<Marker> parseMarkerLog(std::string_view text) {
    std::vector<Marker> markers;
    const auto lines = markerLogLines(text);
    for (size_t i = 1; i < lines.size(); ++i) { // line 0 is taken to be the header
        auto fields = parseCSVRow(lines[i]);
        // Rows with fewer than three fields are dropped quietly, as are rows whose time fails
        // below.
        if (fields.size() < 3) {
            continue;
        }
        const auto timeSec = clockTimeSec(fields[0]);
        if (!timeSec) {
            continue;
        }
        // A missing or unreadable fourth field reads as 0; fields after the fourth are ignored.
        const double durationSec = fields.size() >= 4 ? parseCDouble(fields[3]).value_or(0.0) : 0.0;
        markers.push_back(
            Marker{renamedType(std::move(fields[1])), *timeSec, std::move(fields[2]), durationSec});
    }
    return markers;
}

std::optional<std::vector<Marker>> parseMarkerCSV(const QString& path) {
    // None only when the file cannot be read; a log holding only its header gives an empty list.
    const auto text = readMarkerLogText(path);
    if (!text) {
        return std::nullopt;
    }
    return parseMarkerLog(*text);
}

// ---- Writing --------------------------------------------------------------------------

std::string csvEscape(std::string_view field) {
    std::string text(field);
    // Line breaks are replaced before the quoting test, so a field that is cut across lines never
    // reaches the file.
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    // Quoting example: say "hi", ok is written as "say ""hi"", ok".
    if (text.find_first_of(",\"") == std::string::npos) {
        return text;
    }
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('"');
    for (char c : text) {
        if (c == '"') {
            quoted.push_back('"');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string formatDuration(double durationSec) {
    // -0.0 also compares equal to 0 and is written "0".
    return durationSec == 0 ? std::string("0") : formatG(durationSec);
}

std::string markerLogRow(std::string_view clockTime, std::string_view type, std::string_view label,
                         double durationSec) {
    std::string row = csvEscape(clockTime);
    row += ',';
    row += csvEscape(type);
    row += ',';
    row += csvEscape(label);
    row += ',';
    row += formatDuration(durationSec);
    row += '\n';
    return row;
}

bool writeCSVHeaderIfNeeded(const QString& path, std::string* error, int* errorCode) {
    // Any existing entry counts, whatever its content; its header is not checked.
    if (entryPresent(path)) {
        return true;
    }
    int code = 0;
    // A log made meanwhile is kept: the header goes in only where nothing is.
    if (writeFileWhole(path, QByteArray(kMarkerLogHeader) + '\n', false, error, &code) ||
        (code == EEXIST && entryPresent(path))) {
        return true;
    }
    if (errorCode) {
        *errorCode = code;
    }
    return false;
}

bool appendMarkerLogRow(const QString& path, std::string_view row, QString* error,
                        int* errorCode) {
    std::string failure;
    int code = 0;
    if (!writeCSVHeaderIfNeeded(path, &failure, &code)) {
        // The append would fail on the missing file: the header's reason is the one to tell.
        if (error) {
            *error = QString::fromStdString(failure);
        }
        if (errorCode) {
            *errorCode = code;
        }
        return false;
    }
    // The flags hold no O_CREAT, so a log removed after the header check makes the open fail
    // instead of starting a headerless file.
    const int fd = openRegularFile(path.toStdString(), O_RDWR | O_APPEND, &failure);
    // errno is read at once, before later calls can overwrite it.
    code = fd >= 0 ? 0 : errno;
    bool ok = fd >= 0;
    if (ok) {
        // A last line cut short (a full disk, an outside edit) is ended first, so this row
        // never reads back glued onto it.
        std::string bytes;
        struct stat st {};
        char last = '\n';
        if (::fstat(fd, &st) != 0) {
            // A size of -1 tells the failure path below to leave the file unchanged.
            st.st_size = -1; // nothing to cut back to
        } else if (st.st_size > 0 && readFully(fd, st.st_size - 1, &last, 1) != 1) {
            last = '\n';
        }
        if (last != '\n') {
            bytes += '\n';
        }
        bytes += row;
        ok = writeFully(fd, bytes.data(), bytes.size());
        if (!ok) {
            code = errno;
            failure = std::strerror(code);
            // A row cut short (a full disk) would read back torn, or glued onto the next one:
            // the file goes back to what it was and the caller keeps the row.
            struct stat after {};
            // The file is cut back only when it grew past its size before the write, and only to
            // that size.
            if (st.st_size >= 0 && ::fstat(fd, &after) == 0 && after.st_size > st.st_size &&
                ::ftruncate(fd, st.st_size) != 0) {
                failure += " (a partial row could not be cut back)";
            }
        }
        // A failure to close counts only when the write succeeded, so the first error is the one
        // reported.
        if (::close(fd) != 0 && ok) {
            code = errno;
            failure = std::strerror(code);
            ok = false;
        }
    }
    if (!ok && error) {
        *error = QString::fromStdString(failure);
    }
    if (!ok && errorCode) {
        *errorCode = code;
    }
    return ok;
}
