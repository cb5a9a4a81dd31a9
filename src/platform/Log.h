#pragma once

#include <string>
#include <string_view>

// Diagnostic lines on standard output, one per event, each with its writer's prefix.
namespace LogPrefix {
inline constexpr std::string_view archive = "Wavestow: ";
inline constexpr std::string_view recorder = "Wavestow recorder: ";
inline constexpr std::string_view diag = "Wavestow diag: ";
inline constexpr std::string_view sync = "Wavestow sync: ";
inline constexpr std::string_view audioServer = "Wavestow audio server: ";
inline constexpr std::string_view markerServer = "Wavestow marker server: ";
inline constexpr std::string_view recovery = "Wavestow recovery: ";
inline constexpr std::string_view cordwire = "Wavestow Cordwire: ";
inline constexpr std::string_view encoder = "LAMEEncoder: ";
} // namespace LogPrefix

// Makes standard output and standard error line-buffered; called once at process start.
void makeOutputLineBuffered();

// Writes prefix + message + "\n" as one write, so lines of several threads never interleave.
void logLine(std::string_view prefix, std::string_view message);

// Text that came from outside (a peer, a file): control characters become visible escapes
// (\n, \r, \t, \xNN), so one event stays one line and cannot forge another.
std::string escapeControl(std::string_view text);

// Observes every line written (tests capture the log with it); nullptr removes it.
using LogObserver = void (*)(std::string_view line);
void setLogObserver(LogObserver observer);
