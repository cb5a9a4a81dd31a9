#pragma once

// The marker lanes: their keys in display order, which lane a marker type goes to, and each
// lane's tint, caption and hover hint. The caption column, the lanes and the filter bar all
// iterate laneOrder(); nothing else fixes the order of lanes.

#include <QColor>
#include <QString>
#include <set>
#include <string_view>
#include <vector>

// "hour", "break", "vt", "mic", "eas", "custom".
const std::vector<QString>& laneOrder();
// The keys of laneOrder() that are in visible, in display order.
std::vector<QString> visibleLaneKeys(const std::set<QString>& visible);

// The lane of a marker type: "hour" and "break" by name, any type beginning with "vt" or
// "mic" to those lanes, "eas" by name, everything else to "custom" (the notes lane).
QString laneFor(std::string_view type);
// The same lane as its position in laneOrder().
size_t laneIndexFor(std::string_view type);

// Strip colour of a lane (white for a key outside laneOrder()).
QColor laneTint(const QString& key);
// Caption of the lane column ("VOICE\nTRACKS" shows on two lines); an unknown key in capitals.
QString laneDisplayName(const QString& key);
// Hover hint of a lane's caption.
QString laneHint(const QString& key);
