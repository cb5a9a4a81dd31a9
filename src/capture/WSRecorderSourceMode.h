#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where the recorder takes its audio from; the stored form is the raw value.
enum class WSRecorderSourceMode { lineInput, brightdeckTCP };

inline std::string_view rawValue(WSRecorderSourceMode mode) {
    return mode == WSRecorderSourceMode::brightdeckTCP ? "brightdeck_tcp" : "line_input";
}

// Exactly "line_input" or "brightdeck_tcp"; any other text names no mode.
inline std::optional<WSRecorderSourceMode> sourceModeFromRaw(std::string_view raw) {
    if (raw == "line_input") {
        return WSRecorderSourceMode::lineInput;
    }
    if (raw == "brightdeck_tcp") {
        return WSRecorderSourceMode::brightdeckTCP;
    }
    return std::nullopt;
}
