#pragma once

// The transport's readings of the loaded day's markers: what is playing under the playhead
// and where the marker and hour jumps land. Plain functions of the markers and seconds.

#include "archive/DayModel.h"

#include <QString>
#include <optional>
#include <vector>

// The span under the playhead that started last: a "vt", "break" or "mic" marker covering
// it (both ends included), or a start and end pair ("vt_start"/"vt_end" as "vt",
// "mic_start"/"mic_end" as "mic", a later start replacing an open one, an end without a
// start ignored, an unclosed start making nothing). Equal starts keep that order.
std::optional<Marker> spanPlayingAt(const std::vector<Marker>& markers, double playheadSec);

// "Now playing: music / programming" without a span, else "Now playing: ", the kind
// ("Voicetrack", "Stopset", "Live mic"), " — " and the span's label.
QString nowPlayingText(const std::vector<Marker>& markers, double playheadSec);

// The second the previous (direction <= 0) or next marker jump goes to: the nearest marker
// more than 0.5 s behind or ahead of the playhead, of any type; none when there is none.
std::optional<double> markerJumpTarget(const std::vector<Marker>& markers, double playheadSec,
                                       int direction);

// The start of the hour before (or after) the playhead's hour, before clamping to the day.
double hourJumpTarget(double playheadSec, int hours);
