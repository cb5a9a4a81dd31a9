/*
 * Tests the marker link in layers: the JSON decoder for marker records, the framer that splits a
 * byte stream on 4-byte length prefixes and fixes their byte order from the first one, the log
 * preview of bad payloads, the socket-free session that turns reads into callbacks, and
 * WSMarkerServer over loopback. The helpers build frames and join them so a test can cut the
 * stream at any byte. Loopback tests check results through a sink guarded by a mutex and poll with
 * waitUntil, because delivery is asynchronous there. Log output is checked through LogCapture.
 */
#include "capture/WSMarkerServer.h"
#include "support/LinkServerFixtures.h"
#include "support/LinkTestClient.h"
#include "support/LogCapture.h"

#include <QHostAddress>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Builds one frame: the payload size as a 32-bit prefix, little-endian unless bigEndian is set,
// then the payload bytes. For example, "ab" gives 02 00 00 00 'a' 'b' little-endian and 00 00 00
// 02 'a' 'b' big-endian.
std::vector<uint8_t> frame(const std::string& payload, bool bigEndian = false) {
    std::vector<uint8_t> out;
    bigEndian ? appendBE32(out, uint32_t(payload.size()))
              : appendLE32(out, uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Joins byte vectors in order, so a single send or receive can carry several frames plus a partial
// prefix.
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Builds the smallest record the decoder accepts: the three required keys, with only the type and
// clock varying between tests.
std::string marker(const std::string& type, const std::string& clock = "10:00:00") {
    return R"({"type":")" + type + R"(","clock_time":")" + clock +
           R"(","wall_clock_iso8601":"2024-05-01T10:00:00.000Z"})";
}

// ---- The JSON record --------------------------------------------------------------------

TEST(MarkerWire, DecodesEveryKeyWithItsType) {
    std::string error;
    // The unknown key "extra" must not fail the record, and the integer 30 must come back as a
    // duration of 30.0.
    const auto wire = decodeMarkerWire(
        bytesOf(
            R"({"type":"break","clock_time":"14:59:58","wall_clock_iso8601":"2024-05-01T14:59:58.120Z",)"
            R"("label":"Spot block","duration_sec":30,"file":"brk.wav","test_mode":true,"extra":[1]})"),
        error);
    ASSERT_TRUE(wire) << error;
    EXPECT_EQ(wire->type, "break");
    EXPECT_EQ(wire->clockTime, "14:59:58");
    EXPECT_EQ(wire->wallClockIso8601, "2024-05-01T14:59:58.120Z");
    EXPECT_EQ(wire->label, "Spot block");
    EXPECT_EQ(wire->durationSec, 30.0);
    EXPECT_EQ(wire->file, "brk.wav");
    EXPECT_EQ(wire->testMode, true);
}

TEST(MarkerWire, OptionalKeysAbsentOrNullStayAbsent) {
    std::string error;
    // An explicit null on an optional key must decode the same as leaving the key out.
    const auto wire = decodeMarkerWire(
        bytesOf(R"({"type":"hour","clock_time":"15:00:00","wall_clock_iso8601":"x","label":null,)"
                R"("duration_sec":null,"file":null,"test_mode":null})"),
        error);
    ASSERT_TRUE(wire) << error;
    EXPECT_FALSE(wire->label);
    EXPECT_FALSE(wire->durationSec);
    EXPECT_FALSE(wire->file);
    EXPECT_FALSE(wire->testMode);
}

TEST(MarkerWire, WrongTypesAndMissingRequiredKeysFailTheRecord) {
    const std::string base = R"("clock_time":"1:2:3","wall_clock_iso8601":"w")";
    struct Case {
        std::string payload;
        std::string error;
    };
    // Each case expects the exact error text, so changing a decoder message means updating these
    // strings.
    const std::vector<Case> cases = {
        {R"({"type":"vt",)" + base + R"(,"test_mode":1})", R"("test_mode" is not true or false)"},
        {R"({"type":"vt",)" + base + R"(,"duration_sec":"30"})",
         R"("duration_sec" is not a finite number)"},
        {R"({"type":"vt",)" + base + R"(,"label":7})", R"("label" is not a string)"},
        {R"({"type":"vt",)" + base + R"(,"file":false})", R"("file" is not a string)"},
        {R"({"type":5,)" + base + "}", R"("type" is not a string)"},
        {R"({"type":null,)" + base + "}", R"("type" is null)"},
        {R"({"type":"vt","clock_time":"1:2:3"})", R"(missing key "wall_clock_iso8601")"},
        {R"(["type","vt"])", "not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        std::string error;
        EXPECT_FALSE(decodeMarkerWire(bytesOf(c.payload), error));
        EXPECT_EQ(error, c.error);
    }
    // These inputs must fail as JSON, not as a record: empty input, plain text, a trailing brace,
    // a lone 0xff byte inside a string, and 1e400, which is outside the range of a double.
    for (const std::string& notJson : {std::string(), std::string("hello"), marker("x") + "}",
                                       std::string("{\"type\":\"\xff\"}"),
                                       R"({"type":"vt",)" + base + R"(,"duration_sec":1e400})"}) {
        std::string error;
        EXPECT_FALSE(decodeMarkerWire(bytesOf(notJson), error)) << notJson;
        // rfind with position 0 matches only at the start, so this checks that the error begins
        // with the prefix.
        EXPECT_EQ(error.rfind("not valid JSON: ", 0), 0u) << error;
    }
}

// ---- Length-prefix framing --------------------------------------------------------------

TEST(MarkerFramer, FirstPrefixFixesTheByteOrder) {
    struct Case {
        std::vector<uint8_t> prefix;
        LengthEndian endian;
        uint32_t length;
    };
    // The first prefix is read both ways, and little-endian wins when both fit in 1..65536. 00 00
    // 01 00 is 65536 as LE and 256 as BE, so LE is chosen. 00 00 00 05 is 83886080 as LE, which is
    // over the cap, and 5 as BE, so BE is chosen.
    for (const Case& c : {Case{{0x00, 0x00, 0x01, 0x00}, LengthEndian::little, 65536},
                          Case{{0x00, 0x01, 0x00, 0x00}, LengthEndian::little, 256},
                          Case{{0x05, 0x00, 0x00, 0x00}, LengthEndian::little, 5},
                          Case{{0x00, 0x00, 0x00, 0x05}, LengthEndian::big, 5},
                          Case{{0x00, 0x00, 0x01, 0x01}, LengthEndian::big, 257}}) {
        SCOPED_TRACE(c.length);
        MarkerFramer framer;
        framer.append(c.prefix);
        auto step = framer.next();
        EXPECT_EQ(step.kind, MarkerFramer::Step::Kind::needMore);
        EXPECT_TRUE(step.endianDetected); // fixed while the first frame is still incomplete
        EXPECT_EQ(framer.lengthEndian(), c.endian);
        framer.append(std::vector<uint8_t>(c.length, 'x'));
        step = framer.next();
        ASSERT_EQ(step.kind, MarkerFramer::Step::Kind::payload);
        // endianDetected is set only on the step where detection happens, not on later steps.
        EXPECT_FALSE(step.endianDetected);
        EXPECT_EQ(step.payload.size(), c.length);
        EXPECT_EQ(framer.pendingBytes(), 0u);
    }
}

TEST(MarkerFramer, FirstPrefixOutOfRangeBothWaysIsRefused) {
    struct Case {
        std::vector<uint8_t> prefix;
        uint32_t le, be;
    };
    // A first length of 0 is refused as well as an oversized one. For 01 00 01 01, LE is 16842753
    // and BE is 16777473, both above 65536. Both values are reported, and the byte order stays
    // unknown.
    for (const Case& c :
         {Case{{0, 0, 0, 0}, 0, 0}, Case{{0xff, 0xff, 0xff, 0xff}, 4294967295u, 4294967295u},
          Case{{0x01, 0x00, 0x01, 0x01}, 16842753u, 16777473u}}) {
        MarkerFramer framer;
        framer.append(c.prefix);
        const auto step = framer.next();
        EXPECT_EQ(step.kind, MarkerFramer::Step::Kind::badFirstPrefix);
        EXPECT_EQ(step.lengthLE, c.le);
        EXPECT_EQ(step.lengthBE, c.be);
        EXPECT_EQ(framer.lengthEndian(), LengthEndian::unknown);
    }
}

// Unlike the first frame, later frames may have length 0. A length of 65537, one past the cap,
// gives overCap along with that length.
TEST(MarkerFramer, LaterFramesMayBeEmptyButNotAboveTheCap) {
    for (bool bigEndian : {false, true}) {
        MarkerFramer framer;
        framer.append(
            concat({frame("a", bigEndian), frame("", bigEndian), frame("bc", bigEndian)}));
        std::vector<std::string> payloads;
        // The loop stops at the first step that is not a payload, which is needMore once the three
        // frames are used up.
        for (auto step = framer.next(); step.kind == MarkerFramer::Step::Kind::payload;
             step = framer.next()) {
            payloads.emplace_back(step.payload.begin(), step.payload.end());
        }
        EXPECT_EQ(payloads, (std::vector<std::string>{"a", "", "bc"}));

        std::vector<uint8_t> over;
        bigEndian ? appendBE32(over, 65537) : appendLE32(over, 65537);
        framer.append(over);
        const auto step = framer.next();
        EXPECT_EQ(step.kind, MarkerFramer::Step::Kind::overCap);
        EXPECT_EQ(step.length, 65537u);
    }
}

// Detection waits for all four prefix bytes. After only 00 00 the order stays unknown, and it
// becomes big only when 00 02 arrives.
TEST(MarkerFramer, PrefixSplitOverReadsIsCompleted) {
    MarkerFramer framer;
    const auto bytes = frame("{}", true);
    framer.append(std::span(bytes).first(2));
    EXPECT_EQ(framer.next().kind, MarkerFramer::Step::Kind::needMore);
    EXPECT_EQ(framer.lengthEndian(), LengthEndian::unknown);
    framer.append(std::span(bytes).subspan(2));
    const auto step = framer.next();
    ASSERT_EQ(step.kind, MarkerFramer::Step::Kind::payload);
    EXPECT_EQ(framer.lengthEndian(), LengthEndian::big);
}

TEST(MarkerPayloadPreview, ShowsUpTo120BytesOfValidUtf8Escaped) {
    EXPECT_EQ(markerPayloadPreview(bytesOf("")), "");
    EXPECT_EQ(markerPayloadPreview(bytesOf("short {")), "short {");
    // Control characters are shown escaped, such as \n and \x1b, while printable bytes pass
    // through unchanged.
    EXPECT_EQ(markerPayloadPreview(bytesOf("line\nbreak\x1b[2J")), "line\\nbreak\\x1b[2J");
    // Longer payloads are cut to exactly 120 bytes with no marker added.
    EXPECT_EQ(markerPayloadPreview(bytesOf(std::string(200, 'a'))), std::string(120, 'a'));
    // The 120th byte starts a two-byte character, so the cut leaves it incomplete.
    EXPECT_EQ(markerPayloadPreview(bytesOf(std::string(119, 'a') + "\xc3\xa9")), "<non-utf8>");
    // With 118 leading bytes, the two-byte character ends exactly at byte 120 and survives.
    EXPECT_EQ(markerPayloadPreview(bytesOf(std::string(118, 'a') + "\xc3\xa9")),
              std::string(118, 'a') + "\xc3\xa9");
    // Invalid UTF-8 of each kind gives the placeholder: a lone 0xff, an overlong encoding, a
    // surrogate, a code point above U+10FFFF, and a truncated sequence.
    for (const char* bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
        EXPECT_EQ(markerPayloadPreview(bytesOf(bad)), "<non-utf8>") << bad;
    }
}

// ---- Client events without sockets ------------------------------------------------------

struct SessionProbe : LinkSessionProbe<MarkerLinkSession> {
    // Records each session callback as a text event. These appear interleaved with the probe's own
    // entries, such as "read 1" and "cancel 1", so tests can assert the exact order.
    SessionProbe() {
        callbacks.onMarker = [this](const MarkerWire& m) { record("marker " + m.type); };
        callbacks.onConnect = [this] { record("connect"); };
        callbacks.onDisconnect = [this] { record("disconnect"); };
    }
};

using Events = std::vector<std::string>;

TEST(MarkerLinkSession, FramesOfOneReadAreAllDecodedBeforeTheNextRead) {
    LogCapture log;
    SessionProbe probe;
    probe.connect(1);
    // Two whole frames plus 05 00, the start of a third prefix. Both markers must be delivered
    // before the next read is requested, and the two loose bytes must stay buffered.
    probe.receive(1, concat({frame(marker("hour")), frame(marker("break")), {0x05, 0x00}}));
    EXPECT_EQ(probe.take(), (Events{"connect", "read 1", "marker hour", "marker break", "read 1"}));
    EXPECT_EQ(probe.session.pendingBytes(), 2u);
    EXPECT_TRUE(log.contains("Wavestow marker server: client connected"));
    const auto lines = log.lines();
    // The byte-order line is logged once per client, not once per frame.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Wavestow marker server: length prefix endianness = LE"),
              1);
}

TEST(MarkerLinkSession, ClientsThatAreNoLongerCurrentChangeNothing) {
    LogCapture log;
    SessionProbe probe;
    probe.connect(1);
    probe.receive(1, {0x00, 0x00, 0x00}); // part of a big-endian prefix
    probe.connect(2);                     // replaces client 1 without a report
    probe.take();
    // 0x10 followed by 16 spaces would complete client 1's big-endian prefix 00 00 00 10 as a
    // 16-byte frame. No marker must appear, because events for a replaced client are ignored.
    probe.receive(1, concat({{0x10}, std::vector<uint8_t>(16, ' ')}), true);
    probe.session.readCompleted(1, {}, false, std::string("late error"));
    probe.session.connectionFailed(1, "late failure");
    probe.session.connectionCancelled(1);
    EXPECT_EQ(probe.take(), Events{});
    // Errors from stale clients are still logged, even though they raise no events.
    EXPECT_TRUE(log.contains("Wavestow marker server: receive error: late error"));
    EXPECT_TRUE(log.contains("Wavestow marker server: connection failed: late failure"));

    // Client 2 has a fresh buffer and detects its own byte order.
    probe.receive(2, frame(marker("mic_start"), true));
    EXPECT_EQ(probe.take(), (Events{"marker mic_start", "read 2"}));
    // Client 2's big-endian detection comes from its own first prefix, not from client 1's
    // leftover bytes.
    EXPECT_EQ(probe.session.lengthEndian(), LengthEndian::big);

    // Its end is reported once; its later failure only logged.
    probe.receive(2, {}, true);
    probe.session.connectionFailed(2, "after the end");
    EXPECT_EQ(probe.take(), (Events{"disconnect"}));
    // The end of the current client resets the byte order to unknown, ready for the next client.
    EXPECT_EQ(probe.session.lengthEndian(), LengthEndian::unknown);
}

TEST(MarkerLinkSession, DroppedClientDecodesNothingFurther) {
    SessionProbe probe;
    probe.connect(1);
    std::vector<uint8_t> over;
    appendLE32(over, 65537);
    // An over-cap prefix sits between two valid frames. The first marker is delivered, then the
    // session cancels the client, and the trailing "hour" frame is never decoded.
    probe.receive(1, concat({frame(marker("eas")), over, frame(marker("hour"))}));
    probe.session.connectionCancelled(1);
    EXPECT_EQ(probe.take(),
              (Events{"connect", "read 1", "marker eas", "cancel 1", "read 1", "disconnect"}));
    // The buffer is emptied when the client is dropped.
    EXPECT_EQ(probe.session.pendingBytes(), 0u);
}

// ---- Over loopback ----------------------------------------------------------------------

struct MarkerSink {
    // Guards every field below. The loopback tests either lock it directly or use the accessors
    // that lock it.
    mutable std::mutex mutex;
    std::vector<MarkerWire> markers;
    int connects = 0;
    int disconnects = 0;

    // Installs counting callbacks on the server. The sink must outlive the server's use of these
    // lambdas, because they capture this.
    void attach(WSMarkerServer& server) {
        server.onMarker = [this](const MarkerWire& m) {
            std::lock_guard lock(mutex);
            markers.push_back(m);
        };
        server.onConnect = [this] {
            std::lock_guard lock(mutex);
            ++connects;
        };
        server.onDisconnect = [this] {
            std::lock_guard lock(mutex);
            ++disconnects;
        };
    }
    size_t count() const {
        std::lock_guard lock(mutex);
        return markers.size();
    }
    int disconnectCount() const {
        std::lock_guard lock(mutex);
        return disconnects;
    }
    std::vector<std::string> types() const {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& m : markers) {
            out.push_back(m.type);
        }
        return out;
    }
};

using MarkerServerLoopback = LinkServerLoopback<WSMarkerServer, MarkerSink>;

TEST_F(MarkerServerLoopback, FramesInEitherByteOrderSplitAnyhow) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "BE" : "LE");
        // The totals carry over between byte orders, so each pass compares against its own
        // starting counts.
        const size_t before = sink.count();
        const int disconnectsBefore = sink.disconnectCount();
        LinkTestClient client(server.port());
        const auto bytes = concat({frame(marker("hour"), bigEndian), frame(marker("vt"), bigEndian),
                                   frame(marker("break"), bigEndian)});
        // Two frames and two bytes of the third prefix, then the rest.
        const size_t cut = 4 + marker("hour").size() + 4 + marker("vt").size() + 2;
        ASSERT_TRUE(client.send(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut)));
        ASSERT_TRUE(waitUntil([&] { return sink.count() == before + 2; }));
        // Two pending bytes prove the partial prefix is held between reads rather than dropped.
        ASSERT_TRUE(waitUntil([&] { return server.pendingBytes() == 2; }));
        ASSERT_TRUE(client.send(std::vector<uint8_t>(bytes.begin() + cut, bytes.end())));
        ASSERT_TRUE(waitUntil([&] { return sink.count() == before + 3; }));
        client.close();
        // Each pass uses a new client, so the byte order is detected again. That is why both the
        // LE and the BE log lines are expected.
        ASSERT_TRUE(waitUntil([&] { return sink.disconnectCount() == disconnectsBefore + 1; }));
    }
    EXPECT_EQ(sink.types(),
              (std::vector<std::string>{"hour", "vt", "break", "hour", "vt", "break"}));
    EXPECT_TRUE(log.contains("Wavestow marker server: length prefix endianness = LE"));
    EXPECT_TRUE(log.contains("Wavestow marker server: length prefix endianness = BE"));
}

TEST_F(MarkerServerLoopback, BadFirstPrefixDropsTheClient) {
    struct Case {
        std::vector<uint8_t> prefix;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0, 0}, "unparseable length prefix LE=0 BE=0; dropping client"},
        {{0xff, 0xff, 0xff, 0xff},
         "unparseable length prefix LE=4294967295 BE=4294967295; dropping client"},
    };
    int disconnects = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LinkTestClient client(server.port());
        // The valid frame after the bad prefix must never be decoded, so the sink stays empty
        // across all cases.
        ASSERT_TRUE(client.send(concat({c.prefix, frame(marker("hour"))})));
        EXPECT_TRUE(client.waitClosedByServer());
        ASSERT_TRUE(waitUntil([&] { return sink.disconnectCount() == disconnects + 1; }));
        ++disconnects;
        EXPECT_TRUE(log.contains("Wavestow marker server: " + c.line));
    }
    EXPECT_EQ(sink.count(), 0u);
}

TEST_F(MarkerServerLoopback, LargestPayloadIsAcceptedAndOneMoreDropsTheClient) {
    LinkTestClient client(server.port());
    // 00 00 01 00 reads as little-endian 65536: a full-size first frame.
    std::string big = marker("hour");
    // The spaces pad the JSON out to 65536 bytes, the largest allowed payload. The record must
    // still decode with trailing whitespace.
    big.resize(65536, ' ');
    ASSERT_TRUE(client.send(frame(big)));
    ASSERT_TRUE(waitUntil([&] { return sink.count() == 1; }));
    EXPECT_TRUE(log.contains("Wavestow marker server: length prefix endianness = LE"));

    std::vector<uint8_t> over;
    appendLE32(over, 65537);
    // 65537 is one past the cap. The 100 extra bytes show the client is dropped without waiting
    // for that body.
    ASSERT_TRUE(client.send(concat({over, std::vector<uint8_t>(100, ' ')})));
    EXPECT_TRUE(client.waitClosedByServer());
    EXPECT_TRUE(waitUntil([&] { return sink.disconnectCount() == 1; }));
    EXPECT_TRUE(
        log.contains("Wavestow marker server: payload length 65537 exceeds cap; dropping client"));
}

TEST_F(MarkerServerLoopback, UndecodableFramesAreLoggedAndSkipped) {
    LinkTestClient client(server.port());
    const std::string notJson = "not json\n{";
    const std::string noWallClock = R"({"type":"vt","clock_time":"1:2:3"})";
    // 121 bytes, so the 120-byte preview cut splits the final two-byte character.
    const std::string cutCharacter = std::string(119, 'x') + "\xc3\xa9";
    ASSERT_TRUE(
        client.send(concat({frame(marker("hour")), frame(""), frame(notJson), frame(noWallClock),
                            frame(cutCharacter), frame(marker("eas"))})));
    ASSERT_TRUE(waitUntil([&] { return sink.count() == 2; }));
    EXPECT_EQ(sink.types(), (std::vector<std::string>{"hour", "eas"}));
    EXPECT_EQ(sink.disconnectCount(), 0);

    const std::string failed = "Wavestow marker server: marker decode failed (";
    const auto lines = log.lines();
    std::vector<std::string> previews;
    for (const auto& line : lines) {
        if (line.rfind(failed, 0) == 0) {
            // 20 is the length of "); payload preview: ", so the substring is the preview alone.
            previews.push_back(line.substr(line.find("); payload preview: ") + 20));
        }
    }
    // The previews come in frame order. The cut character shows as the placeholder, even though
    // the decode error is reported for it separately.
    EXPECT_EQ(previews, (std::vector<std::string>{"", "not json\\n{", noWallClock, "<non-utf8>"}));
    EXPECT_TRUE(log.contains(
        failed + "missing key \"wall_clock_iso8601\"); payload preview: " + noWallClock));
}

TEST_F(MarkerServerLoopback, NewestClientWinsAndTheReplacedOneIsNotReported) {
    LinkTestClient first(server.port());
    // 00 00 leaves half of a prefix pending on the first client when it is replaced.
    ASSERT_TRUE(first.send(concat({frame(marker("hour")), {0x00, 0x00}})));
    ASSERT_TRUE(waitUntil([&] { return sink.count() == 1; }));

    LinkTestClient second(server.port());
    EXPECT_TRUE(first.waitClosedByServer());
    ASSERT_TRUE(second.send(frame(marker("vt"), true)));
    ASSERT_TRUE(waitUntil([&] { return sink.count() == 2; }));
    EXPECT_TRUE(log.contains("Wavestow marker server: length prefix endianness = BE"));
    {
        std::lock_guard lock(sink.mutex);
        EXPECT_EQ(sink.connects, 2);
        // The replaced client is closed by the server but counted as neither a new connect nor a
        // disconnect.
        EXPECT_EQ(sink.disconnects, 0);
    }
    second.close();
    ASSERT_TRUE(waitUntil([&] { return sink.disconnectCount() == 1; }));
}

TEST(MarkerServerListener, StartTwiceListensOnceStopThenStartListensAgain) {
    LogCapture log;
    // A default-constructed server reports port 9172. Port 0 below lets the system pick a free
    // port, which server.port() then reports.
    EXPECT_EQ(WSMarkerServer().port(), 9172);
    WSMarkerServer server(0);
    // Stopping a server that was never started must log nothing.
    server.stop(); // before start: nothing
    EXPECT_TRUE(log.lines().empty());
    server.start();
    server.start();
    const std::string line =
        "Wavestow marker server: listening on " + std::to_string(server.port());
    auto lines = log.lines();
    // The second start must not open another listener, so the listening line appears once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1);
    server.stop();
    // Start after stop must listen again, which the successful connect proves.
    server.start();
    EXPECT_TRUE(LinkTestClient(server.port()).isConnected());
    server.stop();
}

TEST(MarkerServerListener, PortTakenFailsUntilStop) {
    LogCapture log;
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    WSMarkerServer server(occupant.serverPort());
    server.start();
    // The listening line is logged even though the bind then fails.
    EXPECT_TRUE(log.contains("Wavestow marker server: listening on " +
                             std::to_string(occupant.serverPort())));
    EXPECT_TRUE(log.containsPrefix("Wavestow marker server: listener failed: "));
    const size_t lines = log.lines().size();
    // A start while already failed adds no log lines, so the failed state counts as started until
    // stop.
    server.start();
    EXPECT_EQ(log.lines().size(), lines);
    server.stop();
    occupant.close();
    // Once the port is freed, stop then start binds successfully.
    server.start();
    EXPECT_TRUE(LinkTestClient(server.port()).isConnected());
    server.stop();
}

TEST(MarkerServerLoad, TenThousandMarkersArriveInOrder) {
    WSMarkerServer server(0);
    std::mutex mutex;
    std::vector<std::string> labels;
    // The label carries the sequence number, so order can be checked after delivery.
    server.onMarker = [&](const MarkerWire& m) {
        std::lock_guard lock(mutex);
        labels.push_back(m.label.value_or(""));
    };
    server.start();
    constexpr int kCount = 10000;
    std::vector<uint8_t> all;
    for (int i = 0; i < kCount; ++i) {
        const std::string payload = R"({"type":"custom","clock_time":"12:00:00",)"
                                    R"("wall_clock_iso8601":"2024-05-01T12:00:00.000Z","label":")" +
                                    std::to_string(i) + R"("})";
        const auto f = frame(payload);
        all.insert(all.end(), f.begin(), f.end());
    }
    LinkTestClient client(server.port());
    // As fast as the client can, in pieces of uneven size that cut frames anywhere.
    uint32_t seed = 12345;
    for (size_t sent = 0; sent < all.size();) {
        // A fixed-seed linear congruential step makes the piece sizes vary but repeat the same way
        // on every run.
        seed = seed * 1103515245u + 12345u;
        // (seed >> 16) % 4000 is 0..3999, so pieces run from 1 to 4000 bytes, clipped to whatever
        // remains. This cuts prefixes and payloads at arbitrary points.
        const size_t piece = std::min<size_t>(all.size() - sent, 1 + (seed >> 16) % 4000);
        ASSERT_TRUE(client.send(std::span(all).subspan(sent, piece)));
        sent += piece;
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return labels.size() == kCount;
        },
        60000));
    // The server is stopped before labels is read unlocked, so no callback can still be appending.
    server.stop();
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(labels[size_t(i)], std::to_string(i));
    }
}

} // namespace
