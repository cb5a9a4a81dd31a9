/*
 * Converts scheduled aircheck cards to and from one compact JSON array kept as a byte value in
 * QSettings, and holds the card's own checks and helpers. decodeScheduledAirchecks reads each
 * element alone through decodeCard, keeping the cards that carry all eight keys with the right
 * types and collecting one problem text for each that doesn't. loadScheduledAircheckCards logs
 * those problems and any card whose hours fall outside a day, then renews repeated ids and writes
 * back only when an id changed. saveScheduledAircheckCards decodes what is stored before replacing
 * it, so a value that lost cards on reading is first copied aside under the unreadable key.
 */
#include "airchecks/ScheduledAircheckCard.h"

#include "platform/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <QSettings>
#include <QUuid>
#include <cmath>
#include <limits>
#include <optional>

namespace {

void log(const QString& text) {
    logLine(LogPrefix::archive, escapeControl(text.toStdString()));
}

// Trims a tab and any Unicode space separator, such as an ordinary or no-break space, but not line
// or paragraph separators or control characters like a newline, so a label made only of a line
// break still counts as not blank.
bool isSpaceToTrim(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// JSON numbers are doubles, so a value counts as an int only if it is finite, whole and within
// int's range: 7 gives 7, while 7.5, 1e12 or the string "7" give none and the caller reports a
// wrong type.
std::optional<int> integral(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number ||
        number < double(std::numeric_limits<int>::min()) ||
        number > double(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    return int(number);
}

// One element, or the reason it does not read.
std::optional<ScheduledAircheckCard> decodeCard(const QJsonValue& element, QString& problem) {
    // Presence of every key is checked before any type, so the problem names the first missing key
    // in this list order even when other keys also have the wrong type.
    if (!element.isObject()) {
        problem = QStringLiteral("not an object");
        return std::nullopt;
    }
    const QJsonObject object = element.toObject();
    for (const char* key :
         {"id", "label", "daysOfWeek", "startHour", "endHour", "mode", "active", "lastRunDate"}) {
        if (!object.contains(QLatin1String(key))) {
            problem = QStringLiteral("missing \"%1\"").arg(QLatin1String(key));
            return std::nullopt;
        }
    }
    // Sets the problem text and returns nullopt, which converts to an empty optional card at each
    // return that uses it.
    const auto wrongType = [&problem](const char* key) {
        problem = QStringLiteral("\"%1\" has the wrong type").arg(QLatin1String(key));
        return std::nullopt;
    };
    ScheduledAircheckCard card;
    // The four string fields share one loop through pointers into card; the first key whose value
    // is not a string ends decoding.
    for (const auto& [key, field] :
         {std::pair{"id", &card.id}, std::pair{"label", &card.label}, std::pair{"mode", &card.mode},
          std::pair{"lastRunDate", &card.lastRunDate}}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString()) {
            return wrongType(key);
        }
        *field = value.toString();
    }
    for (const auto& [key, field] :
         {std::pair{"startHour", &card.startHour}, std::pair{"endHour", &card.endHour}}) {
        const auto hour = integral(object.value(QLatin1String(key)));
        if (!hour) {
            return wrongType(key);
        }
        *field = *hour;
    }
    const QJsonValue active = object.value(QLatin1String("active"));
    if (!active.isBool()) {
        return wrongType("active");
    }
    card.active = active.toBool();
    const QJsonValue days = object.value(QLatin1String("daysOfWeek"));
    if (!days.isArray()) {
        return wrongType("daysOfWeek");
    }
    // An empty array is accepted here and only isReady rejects it; the numbers are not limited to
    // 1 to 7 or made unique, and their stored order is kept.
    for (const QJsonValue& day : days.toArray()) {
        const auto number = integral(day);
        if (!number) {
            return wrongType("daysOfWeek");
        }
        card.daysOfWeek.push_back(*number);
    }
    return card;
}

} // namespace

// The draft has no weekdays and is inactive, so isReady fails on it until a user sets both.
ScheduledAircheckCard ScheduledAircheckCard::newDraft() {
    ScheduledAircheckCard card;
    card.id = newCardId();
    card.label = QStringLiteral("New aircheck");
    card.startHour = 0;
    card.endHour = 23;
    card.mode = QString::fromLatin1(kModeVoicetracked);
    card.active = false;
    return card;
}

// Equal hours pass as a one-hour window; start 22 with end 3 is not ready. hoursAreOfADay comes
// before the comparison, so both hours are within a day when they are compared.
bool ScheduledAircheckCard::isReady() const {
    return active && !daysOfWeek.empty() && !trimmedSpaces(label).isEmpty() && hoursAreOfADay() &&
           endHour >= startHour;
}

bool ScheduledAircheckCard::hoursAreOfADay() const {
    return startHour >= 0 && startHour <= 23 && endHour >= 0 && endHour <= 23;
}

// Any other text, including empty or differently cased text such as "LiveMic", maps to
// voicetracked.
AircheckMode ScheduledAircheckCard::aircheckMode() const {
    return mode == QLatin1String(kModeLiveMic) ? AircheckMode::liveMic : AircheckMode::voicetracked;
}

QString modeText(AircheckMode mode) {
    return QString::fromLatin1(mode == AircheckMode::liveMic ? kModeLiveMic : kModeVoicetracked);
}

QString newCardId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Unlike QString::trimmed, which also drops line breaks, this walks inward from both ends over
// isSpaceToTrim only: "\t Morning \n" gives "Morning \n", and an all-space text gives an empty
// one.
QString trimmedSpaces(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceToTrim(text[begin])) {
        ++begin;
    }
    while (end > begin && isSpaceToTrim(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// Writes every field as it is, without checks, so a card with out-of-range hours or an unknown
// mode goes back to storage unchanged.
QByteArray encodeScheduledAirchecks(const std::vector<ScheduledAircheckCard>& cards) {
    QJsonArray array;
    for (const ScheduledAircheckCard& card : cards) {
        QJsonArray days;
        for (int day : card.daysOfWeek) {
            days.append(day);
        }
        array.append(QJsonObject{
            {QStringLiteral("id"), card.id},
            {QStringLiteral("label"), card.label},
            {QStringLiteral("daysOfWeek"), days},
            {QStringLiteral("startHour"), card.startHour},
            {QStringLiteral("endHour"), card.endHour},
            {QStringLiteral("mode"), card.mode},
            {QStringLiteral("active"), card.active},
            {QStringLiteral("lastRunDate"), card.lastRunDate},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// A parse failure or a top level that is not an array sets whole to false and returns no cards;
// otherwise problems are numbered from 1 in array order, e.g. "card 2: missing \"mode\"".
DecodedCards decodeScheduledAirchecks(const QByteArray& json) {
    DecodedCards decoded;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        decoded.whole = false;
        decoded.problems.push_back(QStringLiteral("not JSON (") + error.errorString() +
                                   QStringLiteral(")"));
        return decoded;
    }
    if (!document.isArray()) {
        decoded.whole = false;
        decoded.problems.push_back(QStringLiteral("not a JSON array"));
        return decoded;
    }
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        QString problem;
        if (auto card = decodeCard(array.at(i), problem)) {
            decoded.cards.push_back(std::move(*card));
        } else {
            decoded.whole = false;
            decoded.problems.push_back(QStringLiteral("card %1: ").arg(i + 1) + problem);
        }
    }
    return decoded;
}

// The first card holding an id keeps it and each later holder gets a new one, drawn again while it
// matches any id seen so far; ids A, B, A keep the first A and give card 3 a fresh id, with one
// change text.
std::vector<QString> renewRepeatedCardIds(std::vector<ScheduledAircheckCard>& cards) {
    std::vector<QString> changes;
    QSet<QString> seen;
    for (size_t i = 0; i < cards.size(); ++i) {
        ScheduledAircheckCard& card = cards[i];
        if (!seen.contains(card.id)) {
            seen.insert(card.id);
            continue;
        }
        QString fresh;
        do {
            fresh = newCardId();
        } while (seen.contains(fresh));
        changes.push_back(QStringLiteral("card %1 (\"%2\") repeated the id %3; it now has %4")
                              .arg(QString::number(i + 1), card.label, card.id, fresh));
        card.id = fresh;
        seen.insert(fresh);
    }
    return changes;
}

std::vector<ScheduledAircheckCard> loadScheduledAircheckCards(QSettings& settings) {
    const QVariant stored = settings.value(QLatin1String(kScheduledAirchecksKey));
    // An absent key means no list was ever saved; it gives none and logs nothing.
    if (!stored.isValid()) {
        return {};
    }
    // A value of another type is logged and left in storage; nothing is written here, so it stays
    // until the next save copies it aside.
    if (stored.typeId() != QMetaType::QByteArray) {
        log(QStringLiteral("Stored scheduled airchecks are not a data value; none loaded"));
        return {};
    }
    DecodedCards decoded = decodeScheduledAirchecks(stored.toByteArray());
    for (const QString& problem : decoded.problems) {
        log(QStringLiteral("Skipped stored scheduled aircheck: ") + problem);
    }
    // Out-of-range cards are kept, not dropped, so a later save stores them back as they are.
    for (size_t i = 0; i < decoded.cards.size(); ++i) {
        const ScheduledAircheckCard& card = decoded.cards[i];
        if (!card.hoursAreOfADay()) {
            // Said here, once per start: the scheduler passes over it without a word.
            log(QStringLiteral("Stored scheduled aircheck card %1 (\"%2\") has hours outside "
                               "0 to 23 (startHour %3, endHour %4); it will not run until they "
                               "are set")
                    .arg(QString::number(i + 1), card.label, QString::number(card.startHour),
                         QString::number(card.endHour)));
        }
    }
    const std::vector<QString> renewed = renewRepeatedCardIds(decoded.cards);
    for (const QString& change : renewed) {
        log(QStringLiteral("Stored scheduled aircheck ") + change);
    }
    // Writing back only after a renewal keeps ids stable across starts; if elements were also
    // skipped, that save first copies the old value to the unreadable key.
    if (!renewed.empty()) {
        saveScheduledAircheckCards(settings, decoded.cards);
    }
    return std::move(decoded.cards);
}

void saveScheduledAircheckCards(QSettings& settings,
                                const std::vector<ScheduledAircheckCard>& cards) {
    const QVariant stored = settings.value(QLatin1String(kScheduledAirchecksKey));
    // Absent counts as whole; a non-byte value, or bytes in which any element was skipped, count
    // as not whole.
    const bool readsWhole =
        !stored.isValid() || (stored.typeId() == QMetaType::QByteArray &&
                              decodeScheduledAirchecks(stored.toByteArray()).whole);
    if (!readsWhole) {
        // The stored variant is copied as it is, replacing any earlier value under that key.
        settings.setValue(QLatin1String(kScheduledAirchecksUnreadableKey), stored);
        log(QStringLiteral("Stored scheduled airchecks did not read whole; kept them under ") +
            QLatin1String(kScheduledAirchecksUnreadableKey) +
            QStringLiteral(" before saving the cards shown"));
    }
    settings.setValue(QLatin1String(kScheduledAirchecksKey), encodeScheduledAirchecks(cards));
}
