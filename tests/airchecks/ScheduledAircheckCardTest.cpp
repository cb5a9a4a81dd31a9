// The scheduled aircheck card: readiness, its mode, its stored JSON form, loading with bad
// elements skipped and the backup kept before a save replaces an unreadable value.
#include "airchecks/ScheduledAircheckCard.h"
#include "airchecks/AircheckScheduler.h"
#include "platform/Settings.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Builds a card that passes isReady(): active, labelled, two weekdays and hours 6 to 9. Each
// readiness case changes one field of this card, so a false result can be traced to that one
// field.
ScheduledAircheckCard readyCard() {
    ScheduledAircheckCard card = ScheduledAircheckCard::newDraft();
    card.label = QStringLiteral("Morning Show");
    card.active = true;
    card.daysOfWeek = {1, 3};
    card.startHour = 6;
    card.endHour = 9;
    return card;
}

// One stored card with every key the decoder reads, each with the JSON type it expects. The
// decoding cases make each bad card from it with a single text replace, so a bad card differs from
// a readable one in one place.
const QByteArray kGoodCard =
    R"({"id":"A1","label":"News","daysOfWeek":[1,2],"startHour":6,"endHour":9,)"
    R"("mode":"liveMic","active":true,"lastRunDate":"2026-05-01"})";

} // namespace

TEST(ScheduledAircheckCard, FreshCard) {
    const ScheduledAircheckCard card = ScheduledAircheckCard::newDraft();
    // The id must be an uppercase hex UUID without braces, in groups of 8-4-4-4-12 characters, and
    // a second draft must get a different id.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(card.id)
                    .hasMatch())
        << card.id.toStdString();
    EXPECT_NE(card.id, ScheduledAircheckCard::newDraft().id);
    EXPECT_EQ(card.label, "New aircheck");
    EXPECT_TRUE(card.daysOfWeek.empty());
    EXPECT_EQ(card.startHour, 0);
    EXPECT_EQ(card.endHour, 23);
    EXPECT_EQ(card.mode, "voicetracked");
    EXPECT_FALSE(card.active);
    EXPECT_TRUE(card.lastRunDate.isEmpty());
    // A draft has no weekdays and is inactive, so it stays unready until both are set.
    EXPECT_FALSE(card.isReady());
}

TEST(ScheduledAircheckCard, ReadinessAndMode) {
    struct Case {
        const char* name;
        std::function<void(ScheduledAircheckCard&)> change;
        bool ready;
    };
    // A label of spaces, a tab and a no-break space counts as blank, but a lone line break does
    // not. End hour equal to start hour is a one-hour window. Start 6 with end 5 is rejected.
    const std::vector<Case> cases = {
        {"ready", [](ScheduledAircheckCard&) {}, true},
        {"inactive", [](ScheduledAircheckCard& c) { c.active = false; }, false},
        {"no weekdays", [](ScheduledAircheckCard& c) { c.daysOfWeek.clear(); }, false},
        {"label of spaces and tabs",
         [](ScheduledAircheckCard& c) { c.label = QStringLiteral(" \t\u00A0 "); }, false},
        {"label of a line break counts", [](ScheduledAircheckCard& c) { c.label = "\n"; }, true},
        {"label with blanks around", [](ScheduledAircheckCard& c) { c.label = " News "; }, true},
        {"one-hour window", [](ScheduledAircheckCard& c) { c.endHour = c.startHour; }, true},
        {"end before start", [](ScheduledAircheckCard& c) { c.endHour = c.startHour - 1; }, false},
        {"hours 0 to 23", [](ScheduledAircheckCard& c) {
             c.startHour = 0;
             c.endHour = 23;
         }, true},
        // Hours a hand-edited settings file may hold: never a window of the day.
        {"end hour 24", [](ScheduledAircheckCard& c) { c.endHour = 24; }, false},
        {"end hour the largest integer",
         [](ScheduledAircheckCard& c) { c.endHour = std::numeric_limits<int>::max(); }, false},
        {"start hour negative", [](ScheduledAircheckCard& c) { c.startHour = -1; }, false},
        {"start hour the smallest integer",
         [](ScheduledAircheckCard& c) { c.startHour = std::numeric_limits<int>::min(); }, false},
    };
    // Each case starts from a fresh ready card, so changes never pile up from one case to the
    // next.
    for (const Case& c : cases) {
        ScheduledAircheckCard card = readyCard();
        c.change(card);
        EXPECT_EQ(card.isReady(), c.ready) << c.name;
    }
    ScheduledAircheckCard card = readyCard();
    // Only the exact text "liveMic" selects live mode. A different case, the empty string or any
    // other word falls back to voicetracked.
    for (const char* mode : {"voicetracked", "LiveMic", "", "other"}) {
        card.mode = QString::fromLatin1(mode);
        EXPECT_EQ(card.aircheckMode(), AircheckMode::voicetracked) << mode;
    }
    card.mode = QStringLiteral("liveMic");
    EXPECT_EQ(card.aircheckMode(), AircheckMode::liveMic);
}

TEST(ScheduledAircheckCard, StoredFormRoundTrips) {
    ScheduledAircheckCard first = readyCard();
    // A slash, escaped quotes and a non-ASCII letter check that the encoder escapes these
    // characters and the decoder restores them exactly.
    first.label = QStringLiteral("News/Talk \"late\" \u00E9");
    first.lastRunDate = QStringLiteral("2026-05-09");
    const ScheduledAircheckCard second = ScheduledAircheckCard::newDraft();
    // A ready card is encoded together with a draft. The draft has no weekdays and no last run
    // date, so empty values must round-trip too.
    const QByteArray json = encodeScheduledAirchecks({first, second});
    EXPECT_FALSE(json.contains('\n')); // compact
    const QJsonArray array = QJsonDocument::fromJson(json).array();
    ASSERT_EQ(array.size(), 2);
    // QJsonObject::keys() returns the keys sorted, so this pins the exact set of eight keys, with
    // none extra and none missing.
    EXPECT_EQ(array[0].toObject().keys(),
              (QStringList{"active", "daysOfWeek", "endHour", "id", "label", "lastRunDate", "mode",
                           "startHour"}));
    EXPECT_TRUE(array[0].toObject().value("daysOfWeek").isArray());
    EXPECT_TRUE(array[0].toObject().value("active").isBool());
    const DecodedCards decoded = decodeScheduledAirchecks(json);
    EXPECT_TRUE(decoded.whole);
    // Equality of whole cards means every field came back unchanged, in the stored order.
    EXPECT_EQ(decoded.cards, (std::vector<ScheduledAircheckCard>{first, second}));
}

TEST(ScheduledAircheckCard, DecodingSkipsOnlyTheCardsThatDoNotRead) {
    struct Case {
        const char* name;
        QByteArray json;
        size_t cards;
        bool whole;
    };
    // The good card goes first and the bad one after it. A count of 1 therefore shows that the
    // good card survived and only the bad one was dropped.
    const auto withGood = [](const QByteArray& bad) { return "[" + kGoodCard + "," + bad + "]"; };
    // An unknown key is ignored and the result still counts as whole. A missing key, a string
    // hour, a fractional hour, a string weekday, or active given as 1 drops only that element and
    // clears whole. A top-level object or text that is not JSON yields no cards at all.
    const std::vector<Case> cases = {
        {"good", "[" + kGoodCard + "]", 1, true},
        {"empty array", "[]", 0, true},
        {"extra key", "[" + QByteArray(kGoodCard).replace("}", R"(,"colour":"red"})") + "]", 1,
         true},
        {"missing key",
         withGood(QByteArray(kGoodCard).replace(R"(,"lastRunDate":"2026-05-01")", "")), 1, false},
        {"wrong type",
         withGood(QByteArray(kGoodCard).replace(R"("startHour":6)", R"("startHour":"6")")), 1,
         false},
        {"fractional hour",
         withGood(QByteArray(kGoodCard).replace(R"("endHour":9)", R"("endHour":9.5)")), 1, false},
        {"weekday not a number", withGood(QByteArray(kGoodCard).replace("[1,2]", R"([1,"2"])")), 1,
         false},
        {"active as a number", withGood(QByteArray(kGoodCard).replace("true", "1")), 1, false},
        {"element not an object", withGood("42"), 1, false},
        {"an object, not an array", kGoodCard, 0, false},
        {"not JSON", "[{", 0, false},
    };
    for (const Case& c : cases) {
        const DecodedCards decoded = decodeScheduledAirchecks(c.json);
        EXPECT_EQ(decoded.cards.size(), c.cards) << c.name;
        EXPECT_EQ(decoded.whole, c.whole) << c.name;
        // The problems list is empty exactly when whole is true.
        EXPECT_EQ(decoded.problems.empty(), c.whole) << c.name;
        // Whenever one card survives, it must be the good card, with its weekdays intact.
        if (c.cards == 1) {
            EXPECT_EQ(decoded.cards[0].id, "A1") << c.name;
            EXPECT_EQ(decoded.cards[0].daysOfWeek, (std::vector<int>{1, 2})) << c.name;
        }
    }
}

TEST(ScheduledAircheckCard, LoadingSkipsBadCardsAndTheFirstSaveKeepsTheOldValue) {
    TestHome home;
    QSettings settings = appSettings();
    // With no value stored, loading gives an empty list.
    EXPECT_TRUE(loadScheduledAircheckCards(settings).empty()); // nothing stored

    // One bad card among good ones: the good ones load, with a log line for the bad one.
    const QByteArray stored = "[" + kGoodCard + "," +
                              QByteArray(kGoodCard).replace(R"("mode":"liveMic",)", "") + "," +
                              QByteArray(kGoodCard).replace("A1", "B2") + "]";
    // Stored order is A1, a copy lacking "mode", then B2. The log numbers cards by their one-based
    // position in the array, so the copy without "mode" is "card 2".
    settings.setValue(kScheduledAirchecksKey, stored);
    {
        LogCapture log;
        const auto cards = loadScheduledAircheckCards(settings);
        ASSERT_EQ(cards.size(), 2u);
        EXPECT_EQ(cards[0].id, "A1");
        EXPECT_EQ(cards[1].id, "B2");
        EXPECT_TRUE(log.contains("Wavestow: Skipped stored scheduled aircheck: card 2: missing "
                                 "\"mode\""));
    }
    // Loading must leave the stored bytes untouched, even though it skipped a card.
    EXPECT_EQ(settings.value(kScheduledAirchecksKey).toByteArray(),
              stored); // loading wrote nothing
    EXPECT_FALSE(settings.contains(kScheduledAirchecksUnreadableKey));

    // The first save keeps the old bytes; the next one has nothing more to keep.
    auto cards = loadScheduledAircheckCards(settings);
    // This save replaces a value that held a skipped card, so the old bytes are first copied under
    // the unreadable key.
    saveScheduledAircheckCards(settings, cards);
    EXPECT_EQ(settings.value(kScheduledAirchecksUnreadableKey).toByteArray(), stored);
    EXPECT_EQ(decodeScheduledAirchecks(settings.value(kScheduledAirchecksKey).toByteArray()).cards,
              cards);
    cards.pop_back();
    // A later save must not overwrite that copy: the unreadable key still holds the first stored
    // bytes, not the value written by the earlier save.
    saveScheduledAircheckCards(settings, cards);
    EXPECT_EQ(settings.value(kScheduledAirchecksUnreadableKey).toByteArray(), stored);

    // A stored value that survives a reopened settings file reads back the same.
    QSettings reopened = appSettings();
    EXPECT_EQ(loadScheduledAircheckCards(reopened), cards);
}

// Two stored cards with one id would act as one: an edit of the second overwrote the first.
// Loading gives each repeat a fresh id, says so and stores the list back.
TEST(ScheduledAircheckCard, LoadingGivesARepeatedIdAFreshOneAndStoresIt) {
    TestHome home;
    QSettings settings = appSettings();
    // The second and fourth cards keep id A1 but get different labels. The third card gets id B2,
    // the only one of its kind.
    const QByteArray second = QByteArray(kGoodCard).replace("News", "Drive");
    const QByteArray third = QByteArray(kGoodCard).replace("A1", "B2");
    const QByteArray fourth = QByteArray(kGoodCard).replace("News", "Late");
    settings.setValue(kScheduledAirchecksKey,
                      "[" + kGoodCard + "," + second + "," + third + "," + fourth + "]");
    LogCapture log;
    // The first A1 keeps its id. Each later repeat gets a fresh UUID, and each repeat's new id is
    // different.
    const auto cards = loadScheduledAircheckCards(settings);
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(cards[0].id, "A1");
    EXPECT_EQ(cards[2].id, "B2");
    const QRegularExpression uuid(
        "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    EXPECT_TRUE(uuid.match(cards[1].id).hasMatch()) << cards[1].id.toStdString();
    EXPECT_TRUE(uuid.match(cards[3].id).hasMatch()) << cards[3].id.toStdString();
    EXPECT_NE(cards[1].id, cards[3].id);
    // Nothing else about the cards changed.
    EXPECT_EQ((std::vector<QString>{cards[0].label, cards[1].label, cards[2].label,
                                    cards[3].label}),
              (std::vector<QString>{"News", "Drive", "News", "Late"}));
    // Only the id changes: the re-identified card keeps its other fields, such as the last run
    // date.
    EXPECT_EQ(cards[1].lastRunDate, "2026-05-01");
    // The log line gives the card's one-based position, its label, the repeated id and the new id.
    EXPECT_TRUE(log.contains("Wavestow: Stored scheduled aircheck card 2 (\"Drive\") repeated "
                             "the id A1; it now has " +
                             cards[1].id.toStdString()));
    EXPECT_TRUE(log.contains("Wavestow: Stored scheduled aircheck card 4 (\"Late\") repeated "
                             "the id A1; it now has " +
                             cards[3].id.toStdString()));
    // Stored back as loaded, so the next start reads the same ids and says nothing.
    EXPECT_EQ(decodeScheduledAirchecks(settings.value(kScheduledAirchecksKey).toByteArray()).cards,
              cards);
    // Rewriting the list with fresh ids does not count as replacing an unreadable value, so no
    // backup is written.
    EXPECT_FALSE(settings.contains(kScheduledAirchecksUnreadableKey));
    LogCapture again;
    EXPECT_EQ(loadScheduledAircheckCards(settings), cards);
    // The second load finds no repeats, keeps the same ids and logs nothing.
    EXPECT_TRUE(again.lines().empty());
}

// A hand-edited card whose hours are no hours of a day is kept as stored and said once.
TEST(ScheduledAircheckCard, LoadingKeepsACardWithHoursOutsideTheDayAndSaysSo) {
    TestHome home;
    QSettings settings = appSettings();
    // An end hour at the largest 32-bit integer must still decode as a number.
    const QByteArray stored =
        "[" + QByteArray(kGoodCard).replace(R"("endHour":9)", R"("endHour":2147483647)") + "]";
    settings.setValue(kScheduledAirchecksKey, stored);
    LogCapture log;
    const auto cards = loadScheduledAircheckCards(settings);
    ASSERT_EQ(cards.size(), 1u);
    // The card is kept exactly as stored, not clamped, and isReady() keeps it from running.
    EXPECT_EQ(cards[0].endHour, 2147483647);
    EXPECT_FALSE(cards[0].isReady());
    // Exactly one log line is expected, and it names both hours.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "Wavestow: Stored scheduled aircheck card 1 (\"News\") has hours "
                               "outside 0 to 23 (startHour 6, endHour 2147483647); it will not "
                               "run until they are set"}));
    // Loading does not write back a card with out-of-range hours.
    EXPECT_EQ(settings.value(kScheduledAirchecksKey).toByteArray(), stored);
}

TEST(ScheduledAircheckCard, UnreadableValuesLoadNothingAndAreKeptAtTheSave) {
    struct Case {
        const char* name;
        QVariant stored;
    };
    // Three values that load as nothing: a top-level object, the right JSON stored as a QString
    // rather than a QByteArray, and bytes that are not JSON.
    const std::vector<Case> cases = {
        {"a whole value that is not an array", QVariant(kGoodCard)},
        {"a text instead of data", QVariant(QString::fromUtf8("[" + kGoodCard + "]"))},
        {"bytes that are not JSON", QVariant(QByteArray("\x01\x02not json"))},
    };
    for (const Case& c : cases) {
        TestHome home;
        QSettings settings = appSettings();
        settings.setValue(kScheduledAirchecksKey, c.stored);
        EXPECT_TRUE(loadScheduledAircheckCards(settings).empty()) << c.name;
        const std::vector<ScheduledAircheckCard> shown = {ScheduledAircheckCard::newDraft()};
        saveScheduledAircheckCards(settings, shown);
        // The backup holds the original QVariant, its type included, so a stored string stays a
        // string.
        EXPECT_EQ(settings.value(kScheduledAirchecksUnreadableKey), c.stored) << c.name;
        // After the save, the new value loads back as the list that was shown.
        EXPECT_EQ(loadScheduledAircheckCards(settings), shown) << c.name;
    }
}

TEST(ScheduledAircheckFileName, LabelIsMadeSafeAndShort) {
    struct Case {
        QString label;
        QString cleaned;
    };
    // Slashes become underscores. Surrounding whitespace, Unicode spaces included, is trimmed.
    // Control characters are removed. "../" becomes ".._", so no path separator survives.
    const std::vector<Case> cases = {
        {"News/Talk ", "News_Talk"},
        {" \t\u00A0Morning\u2003", "Morning"},
        {"a\nb\r\x01"
         "c",
         "abc"},
        {"../etc", ".._etc"},
        {QString(200, QLatin1Char('x')), QString(150, QLatin1Char('x'))},
        // 75 two-byte letters fill 150 bytes; a 76th does not fit.
        {QString(76, QChar(0x00E9)), QString(75, QChar(0x00E9))},
        // A four-byte character is never cut in half.
        {QString(149, QLatin1Char('x')) + QString::fromUcs4(U"\U0001F3B5"), QString(149, 'x')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileSafeLabel(c.label), c.cleaned) << c.label.toStdString();
        // Every cleaned label fits in 150 bytes.
        EXPECT_LE(fileSafeLabel(c.label).toUtf8().size(), 150);
    }
    // The name joins a prefix, the cleaned label, a mode tag (Live or VT), the date and the start
    // and end hours padded to two digits (6 becomes 06), then ".mp3".
    EXPECT_EQ(scheduledAircheckFileName("News/Talk ", AircheckMode::liveMic, "2026-05-10", 6, 9),
              "Aircheck_News_Talk_Live_2026-05-10_06-09.mp3");
    EXPECT_EQ(scheduledAircheckFileName("Drive", AircheckMode::voicetracked, "2026-05-10", 15, 18),
              "Aircheck_Drive_VT_2026-05-10_15-18.mp3");
}
