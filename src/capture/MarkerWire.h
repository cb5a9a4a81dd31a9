#pragma once

// One marker record as the playout program sends it over the marker link: a JSON object
// with the keys "type", "clock_time", "wall_clock_iso8601" (required), "label",
// "duration_sec", "file" and "test_mode" (optional). Other keys are ignored.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct MarkerWire {
    std::string type;             // event type; any unknown type is a custom note
    std::string clockTime;        // the playout program's clock time, as text
    std::string wallClockIso8601; // when it was sent; only for timing diagnostics
    std::optional<std::string> label;
    std::optional<double> durationSec;
    std::optional<std::string> file;
    std::optional<bool> testMode;
};

// Strict decoding: the payload must be one JSON object; a required key missing or null, or
// any of the seven keys holding another JSON type, fails the whole record. Optional keys
// that are absent or null stay absent. "duration_sec" takes any finite JSON number,
// "test_mode" only true or false, the text fields only strings.
// On failure returns nothing and sets error to a short description.
std::optional<MarkerWire> decodeMarkerWire(std::span<const uint8_t> payload, std::string& error);
