// The day's marker log as the archive reads it back: lines, fields, clock times and
// durations, from text and from a file; and the writer's field escaping read back.
#include "FuzzSupport.h"
#include "archive/MarkerLog.h"

#include <algorithm>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)parseMarkerLog(text);
    if (countMarkerLinesInText(text) < 0) {
        fuzzing::fail();
    }
    for (std::string_view line : markerLogLines(text)) {
        if (parseCSVRow(line).empty()) {
            fuzzing::fail(); // every line has at least one field
        }
    }

    // Any text written as a field reads back as that one field (line breaks as spaces).
    std::string field(text);
    std::replace(field.begin(), field.end(), '\r', ' ');
    std::replace(field.begin(), field.end(), '\n', ' ');
    const auto fields = parseCSVRow(csvEscape(text));
    if (fields.size() != 1 || fields[0] != field) {
        fuzzing::fail();
    }

    static const std::string path = fuzzing::scratchPath("Wavestow_2026-01-01.csv");
    fuzzing::writeScratch(path, {data, size});
    (void)parseMarkerCSV(QString::fromStdString(path));
    return 0;
}
