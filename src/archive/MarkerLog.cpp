#include "archive/MarkerLog.h"

#include "archive/DayFiles.h"
#include "platform/NumberFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryFile>

// ---- Reading --------------------------------------------------------------------------

std::vector<std::string> parseCSVRow(std::string_view line) {
    // Byte by byte: a comma and a double quote are ASCII and never part of a longer UTF-8
    // sequence, so every other character is copied through whole.
    std::vector<std::string> fields;
    std::string field;
    bool inQuotes = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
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
        if (i > start) {
            lines.push_back(text.substr(start, i - start));
        }
        start = i + 1;
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

std::optional<std::string> readUtf8File(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    QStringDecoder check(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = check.decode(data); // decodes only when converted
    if (check.hasError()) {
        return std::nullopt;
    }
    return data.toStdString();
}

int countMarkerLinesInText(std::string_view text) {
    const auto lines = markerLogLines(text);
    return lines.empty() ? 0 : static_cast<int>(lines.size() - 1);
}

int countMarkerLines(const QString& path) {
    const auto text = readUtf8File(path);
    return text ? countMarkerLinesInText(*text) : 0;
}

std::optional<double> clockTimeSec(std::string_view text) {
    long long parts[3] = {0, 0, 0};
    int kept = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t colon = text.find(':', start);
        if (colon == std::string_view::npos) {
            colon = text.size();
        }
        const std::string_view piece = text.substr(start, colon - start);
        if (!piece.empty()) {
            if (auto value = parseInteger(piece)) {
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
    return double(parts[0]) * 3600.0 + double(parts[1]) * 60.0 + double(parts[2]);
}

namespace {

std::string renamedType(std::string type) {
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
        if (fields.size() < 3) {
            continue;
        }
        const auto timeSec = clockTimeSec(fields[0]);
        if (!timeSec) {
            continue;
        }
        const double durationSec = fields.size() >= 4 ? parseCDouble(fields[3]).value_or(0.0) : 0.0;
        markers.push_back(
            Marker{renamedType(std::move(fields[1])), *timeSec, std::move(fields[2]), durationSec});
    }
    return markers;
}

std::optional<std::vector<Marker>> parseMarkerCSV(const QString& path) {
    const auto text = readUtf8File(path);
    if (!text) {
        return std::nullopt;
    }
    return parseMarkerLog(*text);
}

// ---- Writing --------------------------------------------------------------------------

std::string csvEscape(std::string_view field) {
    std::string text(field);
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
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

bool writeCSVHeaderIfNeeded(const QString& path) {
    if (QFileInfo::exists(path)) {
        return true;
    }
    const QString folder = QFileInfo(path).path();
    QTemporaryFile temp(joinPath(folder, QStringLiteral(".Wavestow-csv-header-XXXXXX")));
    if (!temp.open()) {
        return false;
    }
    const QByteArray header = QByteArray(kMarkerLogHeader) + '\n';
    if (temp.write(header) != header.size() || !temp.flush()) {
        return false;
    }
    temp.close();
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    // QFile::rename never replaces an existing file: a log made meanwhile is kept.
    if (QFile::rename(temp.fileName(), path)) {
        temp.setAutoRemove(false);
        return true;
    }
    return QFileInfo::exists(path);
}

bool appendMarkerLogRow(const QString& path, std::string_view row, QString* error) {
    writeCSVHeaderIfNeeded(path); // a failure shows as the missing file below
    QFile file(path);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly);
    if (ok) {
        const auto size = static_cast<qint64>(row.size());
        ok = file.write(row.data(), size) == size && file.flush();
    }
    if (!ok && error) {
        *error = file.errorString();
    }
    file.close();
    return ok;
}
