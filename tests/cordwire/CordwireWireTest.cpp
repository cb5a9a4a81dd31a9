// The hub link's rules that need no socket: envelopes, line framing, back-off, time-outs, how
// answers are read and the texts handed to users.

#include "CordwirePrinters.h"
#include "cordwire/CordwireEnvelope.h"
#include "cordwire/CordwireLineFramer.h"
#include "cordwire/CordwireRequests.h"
#include "cordwire/CordwireSocketPath.h"
#include "cordwire/CordwireTiming.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace {

// QJsonDocument::object() gives an empty object when the text is not a JSON object, so a typo in
// expected JSON makes a comparison fail instead of throwing.
QJsonObject parseObject(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}

// Throwing stops the test at a line that failed to decode; the returned reference points into
// result, so a temporary result must be copied from before its full expression ends, as the round
// trip further down does with its const Envelope.
const Envelope& decodedEnvelope(const EnvelopeDecodeResult& result) {
    const Envelope* envelope = std::get_if<Envelope>(&result);
    if (!envelope) {
        throw std::runtime_error("line did not decode");
    }
    return *envelope;
}

} // namespace

TEST(CordwireEnvelope, DecodeKeepsTypesAndTellsAbsentFromNull) {
    // Each input line is paired with a check run on the envelope it decodes to.
    struct Case {
        const char* line;
        std::function<void(const Envelope&)> check;
    };
    // Across the table, a field of the wrong JSON type reads as absent rather than failing the
    // line: v falls back to 1 unless it is a whole number, timeout_ms is kept only as a number
    // that fits (the string "1500" and 1e300 are both dropped), and a non-object payload is
    // ignored. The to field keeps any JSON value, including null, while unknown keys and a
    // carriage return left at the end of the line are accepted.
    const std::vector<Case> cases = {
        {R"({"type":"notify","from":"HUB"})",
         [](const Envelope& e) {
             // With no v field the envelope version is 1.
             EXPECT_EQ(e.v, 1);
             // A line carrying only type and from leaves every optional field empty.
             EXPECT_FALSE(e.id || e.to || e.topic || e.ref || e.timeoutMs || e.payload);
             // messageFromEnvelope turns the absent payload into an empty object, so the message
             // shows an empty payload rather than a missing one.
             const CordwireMessage m = messageFromEnvelope(e);
             EXPECT_EQ(m.type, "notify");
             EXPECT_EQ(m.from, "HUB");
             EXPECT_TRUE(m.payload.isEmpty());
         }},
        {R"({"v":2,"type":"t","from":"f"})", [](const Envelope& e) { EXPECT_EQ(e.v, 2); }},
        {R"({"v":"2","type":"t","from":"f"})", [](const Envelope& e) { EXPECT_EQ(e.v, 1); }},
        {R"({"v":2.5,"type":"t","from":"f"})", [](const Envelope& e) { EXPECT_EQ(e.v, 1); }},
        {R"({"id":7,"topic":["x"],"ref":null,"type":"t","from":"f"})",
         [](const Envelope& e) { EXPECT_FALSE(e.id || e.topic || e.ref); }},
        {R"({"id":"A","topic":"a.b","ref":"R","type":"t","from":"f"})",
         [](const Envelope& e) {
             EXPECT_EQ(e.id, "A");
             EXPECT_EQ(e.topic, "a.b");
             EXPECT_EQ(e.ref, "R");
         }},
        {R"({"payload":[1],"type":"t","from":"f"})",
         [](const Envelope& e) {
             // An array payload is dropped as if absent, and the line still decodes.
             EXPECT_FALSE(e.payload);
             EXPECT_TRUE(messageFromEnvelope(e).payload.isEmpty());
         }},
        {R"({"payload":{"a":{"b":[1,null]}},"type":"t","from":"f"})",
         [](const Envelope& e) {
             // Nested objects, arrays and nulls inside the payload survive decoding unchanged.
             ASSERT_TRUE(e.payload);
             EXPECT_EQ(*e.payload, parseObject(R"({"a":{"b":[1,null]}})"));
         }},
        {R"({"to":null,"type":"t","from":"f"})",
         [](const Envelope& e) {
             // An explicit "to":null is kept as a present but null QJsonValue, which is how a null
             // recipient is told apart from no to field at all.
             ASSERT_TRUE(e.to);
             EXPECT_TRUE(e.to->isNull());
         }},
        {R"({"to":["a","b"],"type":"t","from":"f"})",
         [](const Envelope& e) {
             // A list of recipients stays an array in the to field.
             ASSERT_TRUE(e.to);
             EXPECT_EQ(e.to->toArray(), QJsonArray({"a", "b"}));
         }},
        {R"({"to":5,"type":"t","from":"f"})",
         [](const Envelope& e) { EXPECT_EQ(e.to, QJsonValue(5)); }},
        {R"({"timeout_ms":1500,"type":"t","from":"f"})",
         [](const Envelope& e) { EXPECT_EQ(e.timeoutMs, 1500); }},
        {R"({"timeout_ms":"1500","type":"t","from":"f"})",
         [](const Envelope& e) { EXPECT_FALSE(e.timeoutMs); }},
        {R"({"timeout_ms":1e300,"type":"t","from":"f"})",
         [](const Envelope& e) { EXPECT_FALSE(e.timeoutMs); }},
        {"{\"type\":\"t\",\"from\":\"f\",\"extra\":true}\r",
         [](const Envelope& e) { EXPECT_EQ(e.type, "t"); }},
    };
    // SCOPED_TRACE adds the input line to any failure message; ASSERT_TRUE returns from the whole
    // test, so the first line that fails to decode also skips every case after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const EnvelopeDecodeResult result = Envelope::decode(QByteArrayView(c.line));
        ASSERT_TRUE(std::holds_alternative<Envelope>(result));
        c.check(std::get<Envelope>(result));
    }
}

TEST(CordwireEnvelope, LinesThatAreNotEnvelopesFailWithTheirReason) {
    struct Case {
        const char* line;
        const char* message; // nullptr: the JSON reader's own error
    };
    // Text that parses as JSON but is not an object, or lacks a string type or from (a number or
    // null counts as missing), fails as a malformedReply CordwireError with a fixed message; text
    // the JSON reader rejects, including a bare number and an object followed by other text, comes
    // back as the reader's QJsonParseError instead.
    const std::vector<Case> cases = {
        {"[]", "envelope not a JSON object"},
        {R"([{"type":"t","from":"f"}])", "envelope not a JSON object"},
        {R"({"type":"t"})", "envelope missing required type/from"},
        {R"({"from":"f"})", "envelope missing required type/from"},
        {R"({"type":1,"from":"f"})", "envelope missing required type/from"},
        {R"({"type":"t","from":null})", "envelope missing required type/from"},
        {"not json", nullptr},
        {"3", nullptr},
        {R"({"type":"t","from":"f"} trailing)", nullptr},
        {"\xff\xfe{", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const EnvelopeDecodeResult result = Envelope::decode(QByteArrayView(c.line));
        // These errors come from the line itself, so neither a hub error word nor a detail object
        // is attached.
        if (c.message) {
            const CordwireError* error = std::get_if<CordwireError>(&result);
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->code, CordwireError::Code::malformedReply);
            EXPECT_EQ(error->message, c.message);
            EXPECT_FALSE(error->hubErrorCode || error->detail);
        } else {
            EXPECT_TRUE(std::holds_alternative<QJsonParseError>(result));
        }
    }
}

TEST(CordwireEnvelope, EncodeWritesPresentFieldsOnlyOnOneLine) {
    // Only type and from are set; encode still writes v as 1 and leaves out each field that is not
    // set.
    Envelope bare;
    bare.type = "announce";
    bare.from = "Wavestow";
    // Comparing parsed objects ignores key order and spacing, which the encoded text need not
    // match.
    EXPECT_EQ(parseObject(*bare.encode()),
              parseObject(R"({"v":1,"type":"announce","from":"Wavestow"})"));

    Envelope full;
    full.id = "ID";
    full.type = "query";
    full.from = "Wavestow";
    full.to = QJsonValue("Other");
    full.topic = "a.b";
    full.ref = "R";
    full.timeoutMs = 100;
    full.payload = QJsonObject{{"text", "two\nlines"}, {"none", QJsonValue()}};
    // encode returns an optional that is empty when the envelope cannot be written; it succeeds
    // here, so it is dereferenced.
    const QByteArray encoded = *full.encode();
    // A line feed ends an envelope on the wire, so the one inside the payload text must leave
    // encode escaped, and the output is compact with no spaces.
    EXPECT_FALSE(encoded.contains('\n'));
    EXPECT_FALSE(encoded.contains(' '));
    EXPECT_EQ(parseObject(encoded),
              parseObject(R"({"v":1,"id":"ID","type":"query","from":"Wavestow","to":"Other",
                  "topic":"a.b","ref":"R","timeout_ms":100,
                  "payload":{"text":"two\nlines","none":null}})"));
    // Decoding the encoded line gives back the same id, recipient, time-out and payload, including
    // the null value inside the payload.
    const Envelope back = decodedEnvelope(Envelope::decode(encoded));
    EXPECT_EQ(back.id, full.id);
    EXPECT_EQ(back.to, full.to);
    EXPECT_EQ(back.timeoutMs, full.timeoutMs);
    EXPECT_EQ(back.payload, full.payload);

    // An empty payload object is still written as a payload key, unlike an absent payload.
    Envelope emptyPayload = bare;
    emptyPayload.payload = QJsonObject();
    EXPECT_TRUE(parseObject(*emptyPayload.encode()).contains("payload"));

    // Setting to as a null QJsonValue writes "to":null, the counterpart of the decode case that
    // keeps it.
    Envelope nullTo = bare;
    nullTo.to = QJsonValue();
    EXPECT_TRUE(parseObject(*nullTo.encode()).value("to").isNull());
}

TEST(CordwireEnvelope, ValueJsonCannotHoldMakesTheEnvelopeUnsendable) {
    // JSON has no way to write NaN or the infinities, so any one of them makes the envelope
    // unsendable.
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        Envelope envelope;
        envelope.type = "notify";
        envelope.from = "Wavestow";
        // The bad number sits in an object inside an array inside the payload, so the check has to
        // reach nested values.
        envelope.payload = QJsonObject{{"nested", QJsonArray{1, QJsonObject{{"x", bad}}}}};
        EXPECT_FALSE(envelope.encode());
        // frameEnvelope gives no line either, so nothing can be sent for such an envelope.
        EXPECT_FALSE(frameEnvelope(envelope));
    }
}

TEST(CordwireEnvelope, SizeLimitCountsTheLineFeed) {
    Envelope envelope;
    envelope.type = "notify";
    envelope.from = "Wavestow";
    // An empty string value measures the fixed cost of the envelope without its text.
    envelope.payload = QJsonObject{{"p", QString()}};
    // Each 'x' added to the empty string adds exactly one byte, so a string of jsonBytes minus
    // overhead characters makes the encoded JSON exactly jsonBytes long.
    const qsizetype overhead = envelope.encode()->size();
    // kMaxEnvelopeBytes - 1 bytes of JSON plus the line feed frame to exactly kMaxEnvelopeBytes
    // and are sent; kMaxEnvelopeBytes bytes of JSON would frame to one byte over and are refused.
    for (qsizetype jsonBytes : {kMaxEnvelopeBytes - 1, kMaxEnvelopeBytes}) {
        SCOPED_TRACE(jsonBytes);
        envelope.payload = QJsonObject{{"p", QString(jsonBytes - overhead, 'x')}};
        ASSERT_EQ(envelope.encode()->size(), jsonBytes);
        const std::optional<QByteArray> framed = frameEnvelope(envelope);
        if (jsonBytes + 1 <= kMaxEnvelopeBytes) {
            ASSERT_TRUE(framed);
            EXPECT_EQ(framed->size(), kMaxEnvelopeBytes);
            // The framed line is the encoded JSON, one byte longer, ending in its line feed.
            EXPECT_TRUE(framed->endsWith('\n'));
        } else {
            EXPECT_FALSE(framed);
        }
    }
}

TEST(CordwireEnvelope, RequestIdsAreFreshUpperCaseUuids) {
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString id = newRequestId();
        // 36 characters is the text form of a UUID, 32 hex digits in five groups joined by four
        // dashes; only the first and last dash positions are checked.
        ASSERT_EQ(id.size(), 36);
        // Ids must already be upper case, so upper-casing them changes nothing.
        EXPECT_EQ(id, id.toUpper());
        EXPECT_EQ(id[8], '-');
        EXPECT_EQ(id[23], '-');
        seen.insert(id);
    }
    // The set holding 1000 entries means no id repeated in this run.
    EXPECT_EQ(seen.size(), 1000);
}

TEST(CordwireTexts, ErrorDescriptionAndCodeNames) {
    // description() reads as CordwireError(code: message), with the code's raw name and the
    // message as given.
    EXPECT_EQ(notConnectedError().description(),
              "CordwireError(notConnected: client not connected)");
    EXPECT_EQ(pingTimeoutError(1000).description(),
              "CordwireError(timeout: ping timed out after 1000ms)");
    // Fields in order are the code, the hub error word, the message and no detail; the hub word
    // adds ", hub=" and the word after the code in the description.
    const CordwireError withHub{CordwireError::Code::hubError, QString("connection_lost"),
                                "hub error reply: \"connection_lost\"", std::nullopt};
    EXPECT_EQ(withHub.description(),
              "CordwireError(hubError, hub=connection_lost: hub error reply: \"connection_lost\")");

    using Code = CordwireError::Code;
    // rawValue and codeFromRawValue turn each of the five codes into its name and back.
    for (auto [code, raw] :
         std::vector<std::pair<Code, QString>>{{Code::notConnected, "notConnected"},
                                               {Code::timeout, "timeout"},
                                               {Code::hubError, "hubError"},
                                               {Code::wireError, "wireError"},
                                               {Code::malformedReply, "malformedReply"}}) {
        EXPECT_EQ(CordwireError::rawValue(code), raw);
        EXPECT_EQ(CordwireError::codeFromRawValue(raw), code);
    }
    // The name lookup is case sensitive and gives an empty optional for a name it does not know.
    EXPECT_FALSE(CordwireError::codeFromRawValue("NotConnected"));
    // DisconnectReason has its own free rawValue giving the case name.
    EXPECT_EQ(rawValue(DisconnectReason::abrupt), "abrupt");
}

TEST(CordwireTexts, StateTextAndEquality) {
    // A fixed UTC instant with a nonzero millisecond part shows that state texts print times with
    // milliseconds and a Z suffix.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1767322800123, Qt::UTC);
    // A default-built state is disconnected.
    EXPECT_EQ(CordwireState().toString(), "disconnected");
    EXPECT_EQ(CordwireState(CordwireState::AwaitingAnnounce{}).toString(), "awaitingAnnounce");
    // Each state prints its case name, then its fields in parentheses as name: value, with strings
    // quoted.
    EXPECT_EQ(CordwireState(CordwireState::Connecting{1}).toString(), "connecting(attempt: 1)");
    EXPECT_EQ(CordwireState(CordwireState::Connected{"s-1", at}).toString(),
              "connected(sessionId: \"s-1\", since: 2026-01-02T03:00:00.123Z)");
    EXPECT_EQ(CordwireState(CordwireState::Reconnecting{at, 2}).toString(),
              "reconnecting(nextAttemptAt: 2026-01-02T03:00:00.123Z, attempt: 2)");
    EXPECT_EQ(CordwireState(CordwireState::Failed{"x"}).toString(), "failed(reason: \"x\")");

    // Equality compares both the case and its fields, so the same case with another attempt
    // number, or connected times one millisecond apart, is unequal.
    EXPECT_EQ(CordwireState(CordwireState::Connecting{2}),
              CordwireState(CordwireState::Connecting{2}));
    EXPECT_NE(CordwireState(CordwireState::Connecting{2}),
              CordwireState(CordwireState::Connecting{3}));
    EXPECT_NE(CordwireState(CordwireState::Connected{"s", at}),
              CordwireState(CordwireState::Connected{"s", at.addMSecs(1)}));
    EXPECT_NE(CordwireState(), CordwireState(CordwireState::AwaitingAnnounce{}));
}

TEST(CordwireTiming, ReconnectDelaysDoubleUpToTheCap) {
    // The table fits 500 ms doubled for each attempt after the first, capped at 30000: attempt 6
    // gives 500 * 2^5 = 16000, while attempt 7 would give 32000 and is held at 30000. The rows for
    // 1000 and 1 << 30 show that huge attempt counts still give the cap instead of overflowing.
    const std::vector<std::pair<int, int64_t>> table = {
        {1, 500},   {2, 1000},  {3, 2000},  {4, 4000},     {5, 8000},
        {6, 16000}, {7, 30000}, {8, 30000}, {1000, 30000}, {1 << 30, 30000}};
    for (auto [attempt, ms] : table) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(reconnectDelayMs(attempt), ms);
        // The seconds form is the same delay divided by 1000, so 500 ms is 0.5 s.
        EXPECT_DOUBLE_EQ(reconnectDelaySec(attempt), static_cast<double>(ms) / 1000.0);
    }
}

TEST(CordwireTiming, QueryLocalTimeoutOutlastsTheHubs) {
    // The table fits the hub's time-out plus the larger of 500 ms and half of it rounded down: 999
    // gives 999 + 500 = 1499, since 999 / 2 = 499 is under 500, while 3333 gives 3333 + 1666 =
    // 4999. Zero and negative inputs still get the 500 added, so -100 gives 400.
    const std::vector<std::pair<int64_t, int64_t>> table = {
        {5000, 7500}, {1000, 1500}, {999, 1499}, {100, 600},    {0, 500},
        {2001, 3001}, {3333, 4999}, {-100, 400}, {-5000, -4500}};
    for (auto [wire, local] : table) {
        SCOPED_TRACE(wire);
        EXPECT_EQ(queryLocalTimeoutMs(wire), local);
    }
    // Sums past the largest int64 are held at that value rather than wrapping, as most / 3 * 2 + 1
    // plus its half shows; the smallest int64 plus 500 does not overflow, so it comes back as
    // computed.
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(queryLocalTimeoutMs(most), most);
    EXPECT_EQ(queryLocalTimeoutMs(most / 3 * 2 + 1), most);
    EXPECT_EQ(queryLocalTimeoutMs(std::numeric_limits<int64_t>::min()),
              std::numeric_limits<int64_t>::min() + 500);
    // timerDelayMs clamps a 64-bit delay into the int range: negatives become 0, values above it
    // the int maximum, and values inside it pass through unchanged.
    EXPECT_EQ(timerDelayMs(-5), 0);
    EXPECT_EQ(timerDelayMs(most), std::numeric_limits<int>::max());
    EXPECT_EQ(timerDelayMs(7500), 7500);
}

TEST(CordwireLineFramer, CutsLinesAcrossChunksAndSkipsEmptyOnes) {
    // Lines end only at a line feed: the empty line between the first two is skipped, the carriage
    // return before a line feed stays in its line, and the trailing partial text has no line feed
    // yet.
    const QByteArray stream = "{\"a\":1}\n\n{\"b\":2}\r\n{\"c\":3}\npartial";
    const std::vector<QByteArray> expected = {"{\"a\":1}", "{\"b\":2}\r", "{\"c\":3}"};
    // The same stream in one chunk, byte by byte, and in chunks of 5.
    for (qsizetype chunk : {stream.size(), qsizetype(1), qsizetype(5)}) {
        SCOPED_TRACE(chunk);
        CordwireLineFramer framer;
        std::vector<QByteArray> lines;
        // The last chunk is cut short with min so no slice runs past the stream's end.
        for (qsizetype pos = 0; pos < stream.size(); pos += chunk) {
            framer.feed(QByteArrayView(stream).sliced(pos, std::min(chunk, stream.size() - pos)),
                        [&](QByteArrayView line) { lines.push_back(line.toByteArray()); });
        }
        // The same three lines come out however the stream is split, so the framer keeps a partial
        // line across feed calls.
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(framer.bufferedBytes(), 7); // "partial" waits for its line feed
        // clear throws away the buffered partial line, so it cannot be joined to later bytes.
        framer.clear();
        EXPECT_EQ(framer.bufferedBytes(), 0);
    }
}

TEST(CordwireLineFramer, OverlongLineIsDroppedUpToItsLineFeed) {
    // A small limit shows the rule; the real one is checked at its boundary below.
    CordwireLineFramer framer(8);
    std::vector<QByteArray> lines;
    auto collect = [&](QByteArrayView line) { lines.push_back(line.toByteArray()); };
    // With a limit of 8, the 8-byte line passes and the 9-byte one is dropped while the line after
    // it still arrives, so the limit counts a line's bytes without its line feed.
    framer.feed("12345678\n123456789\nok\n", collect);
    EXPECT_EQ(lines, (std::vector<QByteArray>{"12345678", "ok"}));

    lines.clear();
    // Together with the next feed this makes 9 bytes, one over the limit, before any line feed.
    framer.feed("1234", collect);
    framer.feed("56789", collect); // over the limit without a line feed: nothing is kept
    // Once discarding, the framer drops what it held, so an endless line cannot grow the buffer.
    EXPECT_TRUE(framer.isDiscarding());
    EXPECT_EQ(framer.bufferedBytes(), 0);
    // Bytes keep being thrown away until the next line feed, and the buffer stays empty.
    framer.feed("still the same line", collect);
    EXPECT_EQ(framer.bufferedBytes(), 0);
    // The line feed after " end" closes the dropped line, so only "next" is delivered and
    // discarding stops.
    framer.feed(" end\nnext\n", collect);
    EXPECT_EQ(lines, std::vector<QByteArray>{"next"});
    EXPECT_FALSE(framer.isDiscarding());

    // The default framer's limit matches the framing rule with the line feed counted: a line of
    // kMaxEnvelopeBytes - 1 bytes is delivered and one of kMaxEnvelopeBytes is dropped.
    for (qsizetype length : {kMaxEnvelopeBytes - 1, kMaxEnvelopeBytes}) {
        SCOPED_TRACE(length);
        CordwireLineFramer real;
        std::vector<qsizetype> sizes;
        const QByteArray line(length, 'x');
        // The long line comes in kReceiveChunkBytes pieces, the last one shorter, so the limit is
        // checked across many feeds.
        for (qsizetype pos = 0; pos < length; pos += kReceiveChunkBytes) {
            real.feed(QByteArrayView(line).sliced(
                          pos, std::min<qsizetype>(kReceiveChunkBytes, length - pos)),
                      [&](QByteArrayView l) { sizes.push_back(l.size()); });
        }
        // "\nok\n" ends the long line and then delivers the 2-byte "ok", showing the framer
        // carries on after a dropped line.
        real.feed("\nok\n", [&](QByteArrayView l) { sizes.push_back(l.size()); });
        if (length < kMaxEnvelopeBytes) {
            EXPECT_EQ(sizes, (std::vector<qsizetype>{length, 2}));
        } else {
            EXPECT_EQ(sizes, std::vector<qsizetype>{2});
        }
    }
}

TEST(CordwireAnswers, StateGetAnswersTable) {
    struct Case {
        const char* payload;
        const char* outcome; // "found", "notFound" or the error code
        QJsonValue value;
        const char* message;
    };
    // exists must be a JSON bool and decides found or notFound; found with no value or a null
    // value gives a null QJsonValue, and notFound ignores any value. A string error field wins
    // over exists, and a missing or non-bool exists is a malformedReply.
    const std::vector<Case> cases = {
        {R"({"exists":true,"value":{"a":1}})", "found", QJsonObject{{"a", 1}}, ""},
        {R"({"exists":true})", "found", QJsonValue(), ""},
        {R"({"exists":true,"value":null})", "found", QJsonValue(), ""},
        {R"({"exists":false,"value":3})", "notFound", {}, ""},
        {R"({})", "malformedReply", {}, "state-get reply missing 'exists' field"},
        {R"({"exists":"true"})", "malformedReply", {}, "state-get reply missing 'exists' field"},
        {R"({"error":"denied","exists":true})",
         "hubError",
         {},
         "hub returned error \"denied\" for state-get"},
        {R"({"error":"connection_lost","detail":"x"})",
         "hubError",
         {},
         "hub returned error \"connection_lost\" for state-get"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        const QJsonObject payload = parseObject(c.payload);
        // The sender is not looked at.
        for (const char* from : {"HUB", "Someone"}) {
            const StateGetResult result = stateGetResultFromAnswer(
                CordwireMessage("reply", from, {}, {}, {}, QString("R"), payload));
            if (QString(c.outcome) == "found") {
                ASSERT_TRUE(result.isFound());
                // A found result carries the value itself.
                EXPECT_EQ(*result.found(), c.value);
            } else if (QString(c.outcome) == "notFound") {
                EXPECT_TRUE(result.isNotFound());
            } else {
                ASSERT_NE(result.error(), nullptr);
                EXPECT_EQ(CordwireError::rawValue(result.error()->code), c.outcome);
                EXPECT_EQ(result.error()->message, c.message);
                // Each error result carries the whole reply payload as its detail.
                EXPECT_EQ(result.error()->detail, payload);
                // hubErrorCode is set only when the payload has a string error field, so the two
                // malformedReply rows have none and both hubError rows do.
                const bool hasWord = payload.value("error").isString();
                EXPECT_EQ(result.error()->hubErrorCode.has_value(), hasWord);
            }
        }
    }
}

TEST(CordwireAnswers, QueryAndPingAnswersTable) {
    struct Case {
        const char* from;
        const char* payload;
        const char* queryCode; // empty: success with the answer itself
        const char* queryMessage;
        const char* pingCode;
        const char* pingMessage;
    };
    // For queries a hub error word of "timeout" becomes the timeout code and any other word
    // becomes hubError, while pings turn every hub error word into hubError. A non-string error
    // field, a payload without one, or an error from a sender other than "HUB" is no error, and
    // the answer is passed back unchanged.
    const std::vector<Case> cases = {
        {"HUB", R"({"error":"timeout"})", "timeout", "hub error reply: \"timeout\"", "hubError",
         "ping hub error: \"timeout\""},
        {"HUB", R"({"error":"no_such_client"})", "hubError", "hub error reply: \"no_such_client\"",
         "hubError", "ping hub error: \"no_such_client\""},
        {"HUB", R"({"error":5})", "", "", "", ""},
        {"HUB", R"({"ok":true})", "", "", "", ""},
        {"Other", R"({"error":"timeout"})", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + c.payload);
        const QJsonObject payload = parseObject(c.payload);
        const CordwireMessage answer("reply", c.from, {}, {}, {}, QString("R"), payload);

        const CordwireQueryResult query = queryResultFromAnswer(answer);
        // An empty queryCode means the query succeeded with the answer itself.
        if (*c.queryCode) {
            const CordwireError* error = std::get_if<CordwireError>(&query);
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(CordwireError::rawValue(error->code), c.queryCode);
            // The hub error word is kept as given, with the whole payload as the detail.
            EXPECT_EQ(error->hubErrorCode, payload.value("error").toString());
            EXPECT_EQ(error->message, c.queryMessage);
            EXPECT_EQ(error->detail, payload);
        } else {
            const CordwireMessage* message = std::get_if<CordwireMessage>(&query);
            ASSERT_NE(message, nullptr);
            // On success the result is the same message, with its sender and payload unchanged.
            EXPECT_EQ(message->from, c.from);
            EXPECT_EQ(message->payload, payload);
        }

        const CordwirePingResult ping = pingResultFromAnswer(answer);
        if (*c.pingCode) {
            ASSERT_TRUE(ping.error);
            EXPECT_EQ(CordwireError::rawValue(ping.error->code), c.pingCode);
            EXPECT_EQ(ping.error->message, c.pingMessage);
            // Ping errors carry only the code and message, with no detail object, unlike query
            // errors.
            EXPECT_FALSE(ping.error->detail);
        } else {
            EXPECT_TRUE(ping.ok());
        }
    }

    // The answer made for every waiting request when the link goes.
    const CordwireMessage lost = connectionLostAnswer("socket closed by the hub");
    // connectionLostAnswer makes an answer shaped like a hub reply, so a waiting request reads it
    // through the same answer rules.
    EXPECT_EQ(lost.type, "reply");
    EXPECT_EQ(lost.from, "HUB");
    // Only type, sender and payload are set on it.
    EXPECT_FALSE(lost.to || lost.topic || lost.id || lost.ref);
    const CordwireQueryResult lostQuery = queryResultFromAnswer(lost);
    const auto* lostError = std::get_if<CordwireError>(&lostQuery);
    ASSERT_NE(lostError, nullptr);
    EXPECT_EQ(lostError->code, CordwireError::Code::hubError);
    // Its error word is connection_lost, so a query waiting on it ends with hubError.
    EXPECT_EQ(lostError->hubErrorCode, "connection_lost");
    // The reason text given to connectionLostAnswer sits under detail in the payload, which the
    // error keeps whole as its detail.
    EXPECT_EQ(lostError->detail->value("detail"), "socket closed by the hub");
}

TEST(CordwireRequests, PendingRepliesAreTakenOnceAndTheirTimersCancelled) {
    // The manual clock moves only when advance is called, so timers can fire only inside advance.
    ManualClock clock;
    QObject context;
    int timedOut = 0;
    CordwirePendingReplies pending;
    // A and C carry time-out timers of 100 while B has none, so a timer is optional for an entry.
    pending.add(
        "A", [](const CordwireMessage&) {}, clock.startTimer(100, &context, [&] { ++timedOut; }));
    pending.add("B", [](const CordwireMessage&) {});
    pending.add(
        "C", [](const CordwireMessage&) {}, clock.startTimer(100, &context, [&] { ++timedOut; }));
    // take hands back an entry only once; a second take for the same id, or one for an id never
    // added, gives nothing.
    EXPECT_TRUE(pending.take("A"));
    EXPECT_FALSE(pending.take("A")); // a duplicate answer finds nothing
    EXPECT_FALSE(pending.take("unknown"));
    EXPECT_EQ(pending.size(), 2u);
    // takeAll empties the table and returns the two entries left, B and C.
    EXPECT_EQ(pending.takeAll().size(), 2u);
    EXPECT_EQ(pending.size(), 0u);
    // With every entry taken, moving the clock on must run no time-out callback, so taking an
    // entry also stops its timer.
    clock.advance(1);
    EXPECT_EQ(timedOut, 0);
}

TEST(CordwireRequests, OneShotDeliversOnceWhenFiredFromManyThreads) {
    QObject context;
    std::vector<int> delivered;
    // OneShot takes the callback and a context object, and fire is called here from many threads
    // at once.
    OneShot<int> shot([&](const int& value) { delivered.push_back(value); }, &context);
    std::vector<std::thread> threads;
    // Eight threads each call fire 100 times, 800 calls racing for the single delivery.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&shot, i] {
            for (int k = 0; k < 100; ++k) {
                shot.fire(i);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Events posted to this thread are run before counting, since the single delivery is expected
    // to arrive that way.
    QCoreApplication::sendPostedEvents();
    // Of the 800 fire calls exactly one value reaches the callback; which thread's value wins is
    // not checked.
    EXPECT_EQ(delivered.size(), 1u);
}

TEST(CordwireSocketPath, LivesInTheRuntimeFolder) {
    // The socket sits under the program's own folder inside Qt's runtime location.
    EXPECT_EQ(cordwireSocketPath(),
              QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                  "/Kelvarin/sockets/cordwire.sock");
    // On Linux Qt takes the runtime location from XDG_RUNTIME_DIR when it is set, so the path
    // starts with it; when unset the variable is empty and only the leading slash is checked.
    EXPECT_TRUE(cordwireSocketPath().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/"));
}
