#pragma once

// How a marker shows in its lane: colour and readout word by type, shape, frame in the
// lane, and the readout its hover hint gives.

#include "archive/DayModel.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <string_view>

enum class MarkerShape {
    hourTick,   // "hour": a thin full-height tick
    span,       // "break", "mic" or "vt" with a duration: a band from its second on
    startArrow, // "vt_start", "mic_start": a triangle pointing right, right of its second
    endArrow,   // "vt_end", "mic_end": a triangle pointing left, left of its second
    pin,        // anything else: a pin centred on its second
};

// Colour of a marker type (the voicetrack, live-mic and silence groups share one each; an
// unknown type is a note).
QColor markerColor(std::string_view type);
// "Hour", "Break", "Voicetrack", "Live mic", "EAS", "Silence" or "Note".
QString markerWord(std::string_view type);
MarkerShape markerShape(const Marker& marker);
// The marker's frame in a lane of the given size (top-left, points).
QRectF markerFrame(const Marker& marker, double laneWidth, double laneHeight);
// "01:02:05  Voicetrack:  Intro", or "02:00:00  Hour" without a label.
QString markerReadout(const Marker& marker);
