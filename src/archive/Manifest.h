#pragma once

// The day's manifest sidecar "Wavestow_<day>.json": how the day's audio was made.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

// A plain value record; the recorder writes it, playback reads it.
struct RecordingManifest {
    int64_t version = 1;                         // "version", required
    std::optional<std::string> sourceMode;       // "source_mode": "line_input" | "brightdeck_tcp"
    std::optional<std::string> startedAtIso8601; // "started_at_iso8601"
    double startOffsetSec = 0;                   // "start_offset_sec", required: file time t
                                                 // lies at startOffsetSec + t on the timeline
    std::optional<int64_t> sampleRate;           // "sample_rate", Hz
    std::optional<int64_t> channels;             // "channels"
    std::optional<int64_t> bitrateKbps;          // "bitrate_kbps"
    std::optional<std::string> deviceName;       // "device_name"
    std::optional<std::string> recordedBy;       // "recorded_by": "Wavestow <version>"
    std::optional<std::string> notes;            // "notes"
};

// Reads a manifest from JSON text. Member order, layout and unknown members do not matter.
// "version" must be an integer and "start_offset_sec" a number; an optional member may be
// missing or null (both read as absent); any member of a wrong JSON type (true for an
// integer, 1.5 for an integer, a number for a text...) makes the whole record unreadable.
// An integer is a JSON number with an integral value in the 64-bit range (1, 1.0, 1e2).
// On failure returns none and, when error is given, a description of the failure.
std::optional<RecordingManifest> decodeManifest(const QByteArray& json, QString* error = nullptr);

// The JSON text of a manifest: one object, pretty-printed, keys sorted, every present field
// under its key (integers as JSON integers, texts as strings), absent optionals left out
// (no null). None when startOffsetSec is not finite (JSON has no such number).
std::optional<QByteArray> encodeManifest(const RecordingManifest& manifest);

// Writes the manifest whole or not at all (a temporary file, synced, then renamed over the
// file): a reader never sees part of one, even when the disk is full. On failure returns
// false and, when error is given, its description.
bool writeManifest(const QString& path, const RecordingManifest& manifest,
                   QString* error = nullptr);

// The manifest beside an audio file:
// 1. no file-system entry at manifestURL(audioPath): none, silently;
// 2. read and decode it;
// 3. on failure log "Wavestow: Manifest load failed at <manifest path>: <error>" and
//    return none. Nothing is repaired or rewritten.
std::optional<RecordingManifest> loadManifest(const QString& audioPath);
