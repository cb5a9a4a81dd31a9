/*
 * Sorts a marker type into a group that sets its colour and readout word. Its shape is picked
 * separately, from the exact type and the duration. markerFrame places that shape in a lane at the
 * marker's x, and markerReadout joins the time, word and label. Matching is exact and
 * case-sensitive, so an unrecognised type becomes a note with the custom colour.
 */
#include "timeline/MarkerGeometry.h"

#include "archive/Constants.h"
#include "archive/Theme.h"
#include "timeline/FormatTime.h"
#include "timeline/TimelineLayout.h"

#include <algorithm>

namespace {

enum class MarkerGroup { hour, breakGroup, voicetrack, liveMic, eas, silence, note };

// Five voicetrack spellings share one group, so "vt-pre" and "vt-post" get the voicetrack colour
// and word even though markerShape gives them a pin.
MarkerGroup groupOf(std::string_view type) {
    if (type == "hour") {
        return MarkerGroup::hour;
    }
    if (type == "break") {
        return MarkerGroup::breakGroup;
    }
    if (type == "vt" || type == "vt-pre" || type == "vt-post" || type == "vt_start" ||
        type == "vt_end") {
        return MarkerGroup::voicetrack;
    }
    if (type == "mic" || type == "mic_start" || type == "mic_end") {
        return MarkerGroup::liveMic;
    }
    if (type == "eas") {
        return MarkerGroup::eas;
    }
    if (type == "silence_start" || type == "silence_end") {
        return MarkerGroup::silence;
    }
    return MarkerGroup::note;
}

} // namespace

QColor markerColor(std::string_view type) {
    switch (groupOf(type)) {
    case MarkerGroup::hour:
        return kColorMarkerHour;
    case MarkerGroup::breakGroup:
        return kColorMarkerBreak;
    case MarkerGroup::voicetrack:
        return kColorMarkerVT;
    case MarkerGroup::liveMic:
        return kColorMarkerMic;
    case MarkerGroup::eas:
        return kColorMarkerEAS;
    case MarkerGroup::silence:
        return kColorMarkerSilence;
    case MarkerGroup::note:
        break;
    }
    return kColorMarkerCustom;
}

QString markerWord(std::string_view type) {
    switch (groupOf(type)) {
    case MarkerGroup::hour:
        return QStringLiteral("Hour");
    case MarkerGroup::breakGroup:
        return QStringLiteral("Break");
    case MarkerGroup::voicetrack:
        return QStringLiteral("Voicetrack");
    case MarkerGroup::liveMic:
        return QStringLiteral("Live mic");
    case MarkerGroup::eas:
        return QStringLiteral("EAS");
    case MarkerGroup::silence:
        return QStringLiteral("Silence");
    case MarkerGroup::note:
        break;
    }
    return QStringLiteral("Note");
}

MarkerShape markerShape(const Marker& marker) {
    const std::string_view type = marker.type;
    if (type == "hour") {
        return MarkerShape::hourTick;
    }
    // A break, mic or vt marker with a zero or negative duration is not a span and falls through
    // to a pin, as do "eas" and the silence types.
    if (marker.durationSec > 0 && (type == "break" || type == "mic" || type == "vt")) {
        return MarkerShape::span;
    }
    if (type == "vt_start" || type == "mic_start") {
        return MarkerShape::startArrow;
    }
    if (type == "vt_end" || type == "mic_end") {
        return MarkerShape::endArrow;
    }
    return MarkerShape::pin;
}

QRectF markerFrame(const Marker& marker, double laneWidth, double laneHeight) {
    // Every shape is placed from this x and centred vertically in the lane; the shapes differ only
    // in width and in which side of x they sit on.
    const double x = xForSecond(marker.timeSec, laneWidth);
    switch (markerShape(marker)) {
    case MarkerShape::hourTick:
        // The tick is 2 points wide, centred on x, and runs between the top and bottom insets,
        // keeping a height of at least 2 in a lane too short for them.
        return QRectF(x - 1, kMarkerHourTopInset, 2,
                      std::max(2.0, laneHeight - kMarkerHourTopInset - kMarkerHourBotInset));
    case MarkerShape::span:
        return QRectF(x, (laneHeight - kMarkerSpanH) / 2,
                      std::max(kMarkerInstantBodyW, xForSecond(marker.durationSec, laneWidth)),
                      kMarkerSpanH);
    case MarkerShape::startArrow:
        // The start arrow begins at x and reaches right; the end arrow below ends at x.
        return QRectF(x, (laneHeight - kMarkerVTArrowH) / 2, kMarkerVTArrowW, kMarkerVTArrowH);
    case MarkerShape::endArrow:
        return QRectF(x - kMarkerVTArrowW, (laneHeight - kMarkerVTArrowH) / 2, kMarkerVTArrowW,
                      kMarkerVTArrowH);
    case MarkerShape::pin:
        break;
    }
    // A pin is its head plus its body in height, with the body's width centred on x.
    const double pinH = kMarkerPinheadH + kMarkerInstantBodyH;
    return QRectF(x - kMarkerInstantBodyW / 2, (laneHeight - pinH) / 2, kMarkerInstantBodyW, pinH);
}

QString markerReadout(const Marker& marker) {
    QString text = formatTime(marker.timeSec) + QStringLiteral("  ") + markerWord(marker.type);
    // An empty label leaves just the time and the word, joined by two spaces.
    if (!marker.label.empty()) {
        text += QStringLiteral(":  ") + QString::fromStdString(marker.label);
    }
    return text;
}
