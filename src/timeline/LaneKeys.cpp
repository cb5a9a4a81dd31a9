/*
 * Keeps the one fixed list of lane keys and maps marker types and lane keys onto it. laneIndexFor
 * sorts a type into a position by exact name or by prefix, and laneFor turns that position back
 * into its key. A private table keyed by the same strings supplies each lane's tint, caption and
 * hint, with fallbacks for any key outside it.
 */
#include "timeline/LaneKeys.h"

#include "archive/Theme.h"

const std::vector<QString>& laneOrder() {
    // A function-local static built on the first call; the positions laneIndexFor returns must
    // match this order.
    static const std::vector<QString> order = {"hour", "break", "vt", "mic", "eas", "custom"};
    return order;
}

std::vector<QString> visibleLaneKeys(const std::set<QString>& visible) {
    std::vector<QString> keys;
    for (const QString& key : laneOrder()) {
        if (visible.count(key)) {
            keys.push_back(key);
        }
    }
    return keys;
}

size_t laneIndexFor(std::string_view type) {
    if (type == "hour") {
        return 0;
    }
    if (type == "break") {
        return 1;
    }
    // Prefix tests send "vtrack" to 2 and "mic2" to 3. An empty type, or "hours" (which is not
    // exactly "hour"), falls through to 5.
    if (type.starts_with("vt")) {
        return 2;
    }
    if (type.starts_with("mic")) {
        return 3;
    }
    if (type == "eas") {
        return 4;
    }
    return 5;
}

QString laneFor(std::string_view type) {
    return laneOrder()[laneIndexFor(type)];
}

namespace {

struct LaneInfo {
    const char* key;
    QColor tint;
    const char* caption;
    const char* hint;
};

const LaneInfo* laneInfo(const QString& key) {
    static const LaneInfo lanes[] = {
        {"hour", kColorLaneTintHour, "HOURS",
         "Hours lane \u2014 vertical ticks at every hour boundary."},
        {"break", kColorLaneTintBreak, "BREAKS",
         "Breaks lane \u2014 commercial breaks and stopsets."},
        {"vt", kColorLaneTintVT, "VOICE\nTRACKS",
         "Voicetracks lane \u2014 pre-recorded talk between songs."},
        {"mic", kColorLaneTintMic, "LIVE\nMIC",
         "Live mic lane \u2014 moments the studio mic was open."},
        {"eas", kColorLaneTintEAS, "EAS", "EAS lane \u2014 Emergency Alert System activations."},
        {"custom", kColorLaneTintCustom, "NOTES",
         "Notes lane \u2014 silence events and custom markers."},
    };
    // A linear search over six entries; the pointer it returns points into the static table and
    // stays valid for the program's life.
    for (const LaneInfo& lane : lanes) {
        if (key == QLatin1String(lane.key)) {
            return &lane;
        }
    }
    return nullptr;
}

} // namespace

QColor laneTint(const QString& key) {
    const LaneInfo* lane = laneInfo(key);
    return lane ? lane->tint : QColor(Qt::white);
}

QString laneDisplayName(const QString& key) {
    const LaneInfo* lane = laneInfo(key);
    return lane ? QString::fromUtf8(lane->caption) : key.toUpper();
}

QString laneHint(const QString& key) {
    const LaneInfo* lane = laneInfo(key);
    return lane ? QString::fromUtf8(lane->hint) : QStringLiteral("Marker lane.");
}
