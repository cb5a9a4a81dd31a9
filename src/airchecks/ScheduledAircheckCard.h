#pragma once

// One scheduled aircheck rule and the stored list of them: on these weekdays, once this hour
// window has ended, save the window's Live DJ (or voicetrack) aircheck.

#include "airchecks/AircheckSegments.h"

#include <QByteArray>
#include <QString>
#include <vector>

class QSettings;

// The key of the stored list in appSettings(): a byte value holding one compact JSON array.
inline constexpr char kScheduledAirchecksKey[] = "WSScheduledAirchecks";
// Where a stored value that did not read whole is kept before the first save replaces it.
inline constexpr char kScheduledAirchecksUnreadableKey[] = "WSScheduledAirchecksUnreadable";
// The scheduled airchecks' folder inside the station folder.
inline constexpr char kAirchecksFolderPathSegment[] = "Logs/Airchecks";

inline constexpr char kModeLiveMic[] = "liveMic";
inline constexpr char kModeVoicetracked[] = "voicetracked";

// A plain value; its fields are its JSON keys, in this order. Values are taken as stored.
struct ScheduledAircheckCard {
    QString id;                  // "id": upper-case UUID text, fixed at creation
    QString label;               // "label": as typed
    std::vector<int> daysOfWeek; // "daysOfWeek": 1 = Monday ... 7 = Sunday
    int startHour = 0;           // "startHour": first hour of the window
    int endHour = 23;            // "endHour": last hour, inclusive (ends at endHour + 1)
    // Hours are taken as stored, so never add to them in int: check hoursAreOfADay first.
    QString mode;                // "mode": "liveMic" or "voicetracked" (anything else: VT)
    bool active = false;         // "active"
    QString lastRunDate;         // "lastRunDate": "yyyy-MM-dd" of the last run, empty before

    // A fresh card: new id, "New aircheck", no weekdays, hours 0 to 23, voicetracks,
    // inactive, never run.
    static ScheduledAircheckCard newDraft();
    // Active, with weekdays, a label that is not blank (tabs and Unicode space separators
    // trimmed; line breaks count), both hours within 0 to 23 and endHour not below startHour.
    bool isReady() const;
    // Both hours within 0 to 23 (a stored card may hold anything).
    bool hoursAreOfADay() const;
    // liveMic only for exactly "liveMic".
    AircheckMode aircheckMode() const;

    bool operator==(const ScheduledAircheckCard&) const = default;
};

// The mode's stored text.
QString modeText(AircheckMode mode);
// A new UUID in upper-case hexadecimal, 8-4-4-4-12, without braces.
QString newCardId();
// Text with tabs and Unicode space separators trimmed from both ends (line breaks stay).
QString trimmedSpaces(const QString& text);

// ---- Stored form ------------------------------------------------------------------------

// The cards as one compact JSON array of objects with the eight keys.
QByteArray encodeScheduledAirchecks(const std::vector<ScheduledAircheckCard>& cards);

struct DecodedCards {
    std::vector<ScheduledAircheckCard> cards; // every element that read whole, in order
    bool whole = true;                        // false when anything was skipped or unreadable
    std::vector<QString> problems;            // one text per skipped element or failure
};
// Reads a stored JSON array. An element must carry all eight keys with their types
// (hours and weekdays integral numbers); keys beyond them are ignored. An element that does
// not read is skipped and the others are kept; bytes that are not a JSON array give none.
DecodedCards decodeScheduledAirchecks(const QByteArray& json);

// Gives every card whose id repeats an earlier card's a fresh id, in place; one text per
// card changed, saying which.
std::vector<QString> renewRepeatedCardIds(std::vector<ScheduledAircheckCard>& cards);

// The stored list. Nothing or a value that is not bytes gives none; bad elements are
// skipped with a log line each. A card with hours outside 0 to 23 is kept as stored, with a
// log line (it never runs). A card whose id repeats an earlier one's gets a fresh id (logged)
// and the list is then stored back, so each id names one card; nothing else writes.
std::vector<ScheduledAircheckCard> loadScheduledAircheckCards(QSettings& settings);
// Stores the list, replacing the stored value. A stored value that does not read whole is
// first copied, as it is, to kScheduledAirchecksUnreadableKey (with a log line), so cards a
// user had are never erased by one bad element.
void saveScheduledAircheckCards(QSettings& settings,
                                const std::vector<ScheduledAircheckCard>& cards);
