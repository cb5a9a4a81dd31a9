#pragma once

// Process-wide constants read by several subsystems: the version text, switches,
// interaction and layout sizes, and the names of the user-settings keys. The colour theme
// and the italic font are in archive/Theme.h.

// ---- Version and switches -------------------------------------------------------------

// Shown after "Wavestow " in the window title, the About box and the banner; published in
// the hub heartbeat; written into the manifest's "recorded_by". Kept equal to the CMake
// project version (checked at compile time in Theme.cpp).
inline constexpr char kWavestowVersion[] = "0.1.128";

// Switches on the recorder's "Wavestow diag: " lines and its first-non-silent watch.
inline constexpr bool kVerboseTimingDiagnostics = true;

// Length of a recording day: the timeline's duration and the measure of its views.
inline constexpr double kSecondsInDay = 86400.0;
// Start offset assumed for a day file without a manifest.
inline constexpr double kRecordingStartOffsetSec = 0.0;
// Most selection snapshots the timeline's undo stack keeps.
inline constexpr int kMaxUndoDepth = 20;
// A press within this horizontal distance (points) of a selection edge grabs that edge.
inline constexpr double kSelectionEdgeHitTolerance = 5.0;
// Hold time of the summary bar's long press, and the movement (points) that cancels it.
inline constexpr double kLongPressSeconds = 0.6;
inline constexpr double kLongPressMoveCancelPx = 3.0;

// ---- Layout sizes (points) ------------------------------------------------------------

inline constexpr double kBannerHeight = 132;         // the banner across the window's top
inline constexpr double kDateListWidth = 280;        // date list column and its rows
inline constexpr double kLaneLabelsColumnWidth = 76; // lane labels left of the lanes
inline constexpr double kLaneHeight = 32;            // one marker lane
inline constexpr double kTimeAxisHeight = 32;        // the time axis
inline constexpr double kSummaryBarHeight = 50;      // default and smallest summary area
inline constexpr double kSummaryBarHeightMax = 180;  // largest summary area
inline constexpr double kActionBarHandleH = 8;       // the summary area's resize handle
inline constexpr double kFilterBarHeight = 46;       // lane filter bar
inline constexpr double kZoomBarHeight = 44;         // zoom bar
inline constexpr double kTransportHeight = 120;      // transport area
inline constexpr double kVUMeterWidth = 30;          // one transport level meter
inline constexpr double kExportButtonWidth = 240;    // selection export button
inline constexpr double kExportButtonHeight = 38;
inline constexpr double kWaveformZoomFadeStart = 2.0; // zoom at which the waveform fades in..
inline constexpr double kWaveformZoomFadeEnd = 4.0;   // ..and at which the fade is complete
inline constexpr double kWaveformBaseAlpha = 0.55;    // waveform opacity before any fade

// Marker shapes inside a lane.
inline constexpr double kMarkerHourTopInset = 4;  // gap above an hour tick
inline constexpr double kMarkerHourBotInset = 4;  // gap below an hour tick
inline constexpr double kMarkerInstantBodyW = 8;  // width of a pin; smallest width of a span
inline constexpr double kMarkerInstantBodyH = 18; // height of a pin's body
inline constexpr double kMarkerPinheadH = 6;      // height of a pin's (and a span's) head
inline constexpr double kMarkerSpanH = 22;        // height of a span
inline constexpr double kMarkerVTArrowW = 10;     // width of a start or end arrow
inline constexpr double kMarkerVTArrowH = 22;     // height of a start or end arrow

// ---- User-settings keys (appSettings()) -----------------------------------------------

// Summary area height in points (64-bit float); above 0 it is clamped to 50..180.
inline constexpr char kActionBarHeightKey[] = "WavestowActionBarHeight";
// "line_input" or "brightdeck_tcp"; absent or anything else means line input.
inline constexpr char kSourceModeKey[] = "WavestowSourceMode";
// Boolean, absent means false: resume recording after launch.
inline constexpr char kAutoResumeOnLaunchKey[] = "WavestowAutoResumeOnLaunch";
// Folder path of the last manual export; first choice of defaultExportFolderURL().
inline constexpr char kLastExportFolderKey[] = "WavestowLastExportFolder";
// The quality preset's key, kQualityLevelKey, is in capture/QualityLevel.h.
