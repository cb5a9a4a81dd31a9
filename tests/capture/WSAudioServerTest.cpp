/*
 * Tests the playout audio link from raw bytes up to a live loopback server. A client sends a
 * handshake of three 32-bit words (rate, channels, format) in either byte order, then interleaved
 * float samples. AudioStreamAssembler is tested alone: it joins byte chunks, holds partial
 * handshakes and frames, and hands out buffers. AudioLinkSession is driven through a probe that
 * records callbacks and read and cancel requests, which fixes the order of events and what a
 * replaced or stopped client may still report. WSAudioServer is then tested over real sockets,
 * with AudioSink collecting its callbacks under a mutex, and is checked for listener states,
 * loopback-only peers and a bounded lag and memory use behind a slow owner.
 */
#include "capture/WSAudioServer.h"
#include "support/LinkServerFixtures.h"
#include "support/LinkTestClient.h"
#include "support/LogCapture.h"

#include <QHostAddress>
#include <QTcpServer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <thread>

namespace {

// Writes rate, channels and format in that order, each as four bytes in the chosen byte order, so
// one byte vector is the whole 12-byte handshake.
std::vector<uint8_t> handshake(uint32_t rate, uint32_t channels, uint32_t format, bool bigEndian) {
    std::vector<uint8_t> out;
    for (uint32_t value : {rate, channels, format}) {
        bigEndian ? appendBE32(out, value) : appendLE32(out, value);
    }
    return out;
}

// Each sample becomes four bytes of a 32-bit float in the chosen order. Channel interleaving is
// left to the caller's ordering of the values.
std::vector<uint8_t> samples(const std::vector<float>& values, bool bigEndian) {
    std::vector<uint8_t> out;
    for (float value : values) {
        appendFloat(out, value, bigEndian);
    }
    return out;
}

// Takes the first vector by value so it can be appended to and returned without touching the
// caller's copy.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- The handshake ----------------------------------------------------------------------

struct HandshakeCase {
    uint32_t rate, channels, format;
    bool valid;
};

class HandshakeBounds : public ::testing::TestWithParam<HandshakeCase> {};

// Each row is parsed in both byte orders. An accepted one must report the order it detected and a
// format of the rate as a double, the channel count and interleaved set.
TEST_P(HandshakeBounds, AcceptedInEitherByteOrderOnlyWithinBounds) {
    const HandshakeCase c = GetParam();
    for (bool bigEndian : {false, true}) {
        const auto result = parseHandshake(handshake(c.rate, c.channels, c.format, bigEndian));
        ASSERT_EQ(result.has_value(), c.valid) << "bigEndian=" << bigEndian;
        if (result) {
            EXPECT_EQ(result->wireIsBigEndian, bigEndian);
            EXPECT_EQ(result->format, (AudioFormat{double(c.rate), int(c.channels), true}));
        }
    }
}

// The accepted rows sit on the bounds: 8000 to 192000 Hz, 1 to 8 channels and format 32. The
// refused rows step one past each bound, or use format 16.
INSTANTIATE_TEST_SUITE_P(
    Table, HandshakeBounds,
    ::testing::Values(HandshakeCase{48000, 2, 32, true}, HandshakeCase{8000, 1, 32, true},
                      HandshakeCase{192000, 8, 32, true}, HandshakeCase{7999, 2, 32, false},
                      HandshakeCase{192001, 2, 32, false}, HandshakeCase{48000, 0, 32, false},
                      HandshakeCase{48000, 9, 32, false}, HandshakeCase{48000, 2, 16, false}));

// The same three words are written out in each order; the test confirms the big-endian form reads
// as 48000 Hz. Eleven bytes, one short of a handshake, parse to nothing.
TEST(AudioHandshake, DocumentedExampleBytesInBothOrders) {
    const std::vector<uint8_t> le = {0x80, 0xBB, 0, 0, 2, 0, 0, 0, 0x20, 0, 0, 0};
    const std::vector<uint8_t> be = {0, 0, 0xBB, 0x80, 0, 0, 0, 2, 0, 0, 0, 0x20};
    ASSERT_TRUE(parseHandshake(le));
    EXPECT_FALSE(parseHandshake(le)->wireIsBigEndian);
    ASSERT_TRUE(parseHandshake(be));
    EXPECT_TRUE(parseHandshake(be)->wireIsBigEndian);
    EXPECT_EQ(parseHandshake(be)->format.sampleRate, 48000.0);
    EXPECT_FALSE(parseHandshake(std::span(le).first(11))); // short
}

// ---- Frame assembly without sockets -----------------------------------------------------

TEST(AudioStreamAssembler, SplitHandshakeIsReassembled) {
    AudioStreamAssembler assembler;
    PcmBuffer buffer;
    const auto bytes = handshake(44100, 1, 32, false);
    assembler.append(std::span(bytes).first(5));
    auto drained = assembler.drain(buffer);
    EXPECT_FALSE(drained.handshake || drained.refusedHandshake || drained.hasBuffer);
    EXPECT_EQ(assembler.pendingBytes(), 5u);
    assembler.append(std::span(bytes).subspan(5));
    drained = assembler.drain(buffer);
    ASSERT_TRUE(drained.handshake);
    EXPECT_EQ(drained.handshake->format.sampleRate, 44100.0);
    EXPECT_FALSE(drained.hasBuffer);
    EXPECT_EQ(assembler.pendingBytes(), 0u);
}

TEST(AudioStreamAssembler, HalfFrameWaitsForTheRest) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "BE" : "LE");
        AudioStreamAssembler assembler;
        PcmBuffer buffer;
        const auto frames = samples({0.5f, -0.25f, 1.0f, -1.0f}, bigEndian);
        // The handshake and 1.5 stereo frames arrive together.
        assembler.append(
            concat(handshake(48000, 2, 32, bigEndian), {frames.begin(), frames.begin() + 12}));
        auto drained = assembler.drain(buffer);
        ASSERT_TRUE(drained.handshake);
        EXPECT_EQ(drained.handshake->wireIsBigEndian, bigEndian);
        ASSERT_TRUE(drained.hasBuffer);
        EXPECT_EQ(buffer.frameCount(), 1);
        EXPECT_EQ(buffer.samples, (std::vector<float>{0.5f, -0.25f}));
        EXPECT_EQ(assembler.pendingBytes(), 4u);

        // The last 4 bytes join the held 4 to finish the second frame, {1.0, -1.0}, leaving
        // nothing pending.
        assembler.append({frames.begin() + 12, frames.end()});
        drained = assembler.drain(buffer);
        EXPECT_FALSE(drained.handshake);
        ASSERT_TRUE(drained.hasBuffer);
        EXPECT_EQ(buffer.samples, (std::vector<float>{1.0f, -1.0f}));
        EXPECT_EQ(assembler.pendingBytes(), 0u);
    }
}

TEST(AudioStreamAssembler, OneFullReadIsOneBufferOfEveryFrame) {
    struct Case {
        uint32_t channels;
        int64_t frames;
    };
    // 65536 bytes are 16384 mono frames of 4 bytes or 8192 stereo frames of 8 bytes. One drain
    // delivers all of them as a single buffer.
    for (Case c : {Case{1, 16384}, Case{2, 8192}}) {
        AudioStreamAssembler assembler;
        PcmBuffer buffer;
        assembler.append(handshake(48000, c.channels, 32, false));
        // This first drain consumes the handshake, so the next one sees only sample bytes.
        assembler.drain(buffer);
        assembler.append(std::vector<uint8_t>(65536, 0));
        ASSERT_TRUE(assembler.drain(buffer).hasBuffer);
        EXPECT_EQ(buffer.frameCount(), c.frames);
        EXPECT_EQ(buffer.format.channels, int(c.channels));
        EXPECT_TRUE(buffer.format.interleaved);
        // A drain with no new bytes must not hand out the previous buffer again.
        EXPECT_FALSE(assembler.drain(buffer).hasBuffer); // nothing twice
    }
}

TEST(AudioStreamAssembler, SamplesThatAreNotFiniteBecomeZero) {
    AudioStreamAssembler assembler;
    PcmBuffer buffer;
    // Four channels make the four values one big-endian frame. NaN and both infinities must arrive
    // as 0 while 0.75 passes through.
    assembler.append(handshake(8000, 4, 32, true));
    assembler.append(
        samples({std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                 -std::numeric_limits<float>::infinity(), 0.75f},
                true));
    ASSERT_TRUE(assembler.drain(buffer).hasBuffer);
    EXPECT_EQ(buffer.samples, (std::vector<float>{0.0f, 0.0f, 0.0f, 0.75f}));
}

// A 7999 Hz handshake is refused and its raw bytes are handed back for the log. The assembler
// stops streaming until reset(), after which a valid handshake is accepted again.
TEST(AudioStreamAssembler, RefusedHandshakeHandsBackItsBytesAndResetStartsOver) {
    AudioStreamAssembler assembler;
    PcmBuffer buffer;
    const auto bad = handshake(7999, 2, 32, false);
    assembler.append(bad);
    auto drained = assembler.drain(buffer);
    ASSERT_TRUE(drained.refusedHandshake);
    EXPECT_TRUE(std::equal(bad.begin(), bad.end(), drained.refusedHandshake->begin()));
    EXPECT_FALSE(assembler.isStreaming());

    assembler.reset();
    assembler.append(handshake(8000, 1, 32, false));
    EXPECT_TRUE(assembler.drain(buffer).handshake);
}

// ---- Client events without sockets ------------------------------------------------------

struct SessionProbe : LinkSessionProbe<AudioLinkSession> {
    // Each callback adds one text to the probe's record. The probe's own entries, such as "read 1"
    // and "cancel 1", appear in the same list, so the tests can check the order across both.
    SessionProbe() {
        callbacks.onHandshake = [this](const AudioFormat& f) {
            record("handshake " + std::to_string(int(f.sampleRate)));
        };
        callbacks.onBuffer = [this](const PcmBuffer& b) {
            record("buffer " + std::to_string(b.frameCount()));
        };
        callbacks.onDisconnect = [this] { record("disconnect"); };
    }
};

using Events = std::vector<std::string>;

// Connecting asks for the first read. The handshake and buffer are reported before the next read
// is asked for, so a callback that is still busy holds the client back.
TEST(AudioLinkSession, NextReadIsAskedOnlyAfterTheBufferWasHandled) {
    LogCapture log;
    SessionProbe probe;
    probe.connect(1);
    EXPECT_EQ(probe.take(), (Events{"read 1"}));
    probe.receive(1, concat(handshake(48000, 1, 32, false), samples({0.1f, 0.2f}, false)));
    EXPECT_EQ(probe.take(), (Events{"handshake 48000", "buffer 2", "read 1"}));
    EXPECT_TRUE(log.contains("Wavestow audio server: client connected — awaiting handshake"));
    EXPECT_TRUE(log.contains(
        "Wavestow audio server: handshake OK — 48000.0 Hz, 1 ch, Float32, wire=LE (bpf=4)"));
}

TEST(AudioLinkSession, BytesThatCameWithTheCloseAreDeliveredBeforeTheDisconnect) {
    SessionProbe probe;
    probe.connect(1);
    // The final true marks this read as the one the connection ended with. Its handshake and
    // buffer are still delivered, before the disconnect.
    probe.receive(1, concat(handshake(8000, 1, 32, true), samples({0.5f}, true)), true);
    EXPECT_EQ(probe.take(), (Events{"read 1", "handshake 8000", "buffer 1", "disconnect"}));
}

TEST(AudioLinkSession, ReadErrorThenFailureOfTheSameClientReportsTwoDisconnects) {
    LogCapture log;
    SessionProbe probe;
    probe.connect(1);
    // A read error and a later failure of the same client each give a disconnect, so two are
    // reported and both causes are logged.
    probe.session.readCompleted(1, {}, false, std::string("Connection reset"));
    probe.session.connectionFailed(1, "Connection reset");
    EXPECT_EQ(probe.take(), (Events{"read 1", "disconnect", "disconnect"}));
    EXPECT_TRUE(log.contains("Wavestow audio server: receive error: Connection reset"));
    EXPECT_TRUE(log.contains("Wavestow audio server: connection failed: Connection reset"));
}

TEST(AudioLinkSession, ReplacedClientsLateEventsAreLoggedAndChangeNothing) {
    LogCapture log;
    SessionProbe probe;
    probe.connect(1);
    // Two stray bytes are left pending from client 1. The last check shows client 2 does not
    // inherit them.
    probe.receive(1, concat(handshake(48000, 1, 32, false), {0x00, 0x00}));
    probe.connect(2); // cancels client 1
    probe.receive(2, handshake(44100, 2, 32, false));
    probe.take();

    // Client 1's last read, its error, failure and cancellation arrive late.
    probe.receive(1, samples({0.5f, 0.5f}, false), true);
    probe.session.readCompleted(1, {}, false, std::string("late error"));
    probe.session.connectionFailed(1, "late failure");
    probe.session.connectionCancelled(1);
    EXPECT_EQ(probe.take(), Events{});
    EXPECT_TRUE(log.contains("Wavestow audio server: connection failed: late failure"));
    EXPECT_TRUE(log.contains("Wavestow audio server: replaced client closed"));

    // Client 2 goes on with its own format and an empty buffer.
    probe.receive(2, samples({0.25f, -0.25f}, false));
    EXPECT_EQ(probe.take(), (Events{"buffer 1", "read 2"}));
    EXPECT_EQ(probe.session.pendingBytes(), 0u);
}

// Client 1's end was already reported by its read error. Its failure arriving after client 2
// connected adds nothing and leaves client 2 current.
TEST(AudioLinkSession, EndAlreadyHandledWhenTheNextClientCameIsNotReportedAgain) {
    SessionProbe probe;
    probe.connect(1);
    probe.session.readCompleted(1, {}, false, std::string("reset"));
    probe.connect(2);
    probe.take();
    probe.session.connectionFailed(1, "reset"); // its last report, after client 2 came
    EXPECT_EQ(probe.take(), Events{});
    EXPECT_EQ(probe.session.currentConnection(), 2u);
}

// Format 16 is refused: the session cancels client 1 and asks for another read. Only the
// cancellation's completion then reports the disconnect, in the order shown.
TEST(AudioLinkSession, RefusedHandshakeCancelsTheClientWhoseCancellationEndsIt) {
    LogCapture log;
    SessionProbe probe;
    probe.connect(1);
    probe.receive(1, handshake(48000, 2, 16, false));
    probe.session.connectionCancelled(1);
    EXPECT_EQ(probe.take(), (Events{"read 1", "cancel 1", "read 1", "disconnect"}));
    EXPECT_TRUE(log.contains("Wavestow audio server: handshake unparseable; raw bytes "
                             "[80 bb 00 00 02 00 00 00 10 00 00 00]; dropping client"));
}

// After stop(), data, cancellation and failure for the earlier client all go unreported, and
// currentConnection() falls to 0.
TEST(AudioLinkSession, StopReportsNothingAndSilencesEveryEarlierClient) {
    SessionProbe probe;
    probe.connect(1);
    probe.receive(1, handshake(48000, 1, 32, false));
    probe.session.stop();
    probe.take();
    probe.receive(1, samples({1.0f}, false), true);
    probe.session.connectionCancelled(1);
    probe.session.connectionFailed(1, "x");
    EXPECT_EQ(probe.take(), Events{});
    EXPECT_EQ(probe.session.currentConnection(), 0u);
}

// ---- Over loopback ----------------------------------------------------------------------

// What the server reported, gathered from its queue.
struct AudioSink {
    // The server calls back from its own queue while the test thread reads the results, so every
    // access takes the lock. It is mutable so the const getters can lock too.
    mutable std::mutex mutex;
    std::vector<AudioFormat> handshakes;
    std::vector<std::vector<float>> buffers;
    int disconnects = 0;

    void attach(WSAudioServer& server) {
        server.onHandshake = [this](const AudioFormat& format) {
            std::lock_guard lock(mutex);
            handshakes.push_back(format);
        };
        server.onBuffer = [this](const PcmBuffer& buffer) {
            std::lock_guard lock(mutex);
            buffers.push_back(buffer.samples);
        };
        server.onDisconnect = [this] {
            std::lock_guard lock(mutex);
            ++disconnects;
        };
    }
    size_t handshakeCount() const {
        std::lock_guard lock(mutex);
        return handshakes.size();
    }
    size_t bufferCount() const {
        std::lock_guard lock(mutex);
        return buffers.size();
    }
    int disconnectCount() const {
        std::lock_guard lock(mutex);
        return disconnects;
    }
    // Gives 0 when there is no sample. The waits compare with -0.5 and -0.25, so an empty sink
    // never satisfies them.
    float lastSample() const {
        std::lock_guard lock(mutex);
        return buffers.empty() || buffers.back().empty() ? 0.0f : buffers.back().back();
    }
    std::vector<float> allSamples() const {
        std::lock_guard lock(mutex);
        std::vector<float> all;
        for (const auto& b : buffers) {
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }
};

using AudioServerLoopback = LinkServerLoopback<WSAudioServer, AudioSink>;

TEST_F(AudioServerLoopback, HandshakeAndFramesInEitherByteOrder) {
    // Both byte orders run against the same server, so every count is measured from its value
    // before the pass.
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "BE" : "LE");
        const size_t before = sink.handshakeCount();
        const int disconnectsBefore = sink.disconnectCount();
        const size_t buffersBefore = sink.bufferCount();
        LinkTestClient client(server.port());
        ASSERT_TRUE(client.isConnected());
        const auto frames = samples({0.5f, -0.5f, 0.125f, -0.125f}, bigEndian);
        // Handshake with 1.5 frames: one buffer of one frame, half a frame kept.
        ASSERT_TRUE(client.send(
            concat(handshake(48000, 2, 32, bigEndian), {frames.begin(), frames.begin() + 12})));
        ASSERT_TRUE(waitUntil([&] { return sink.bufferCount() == buffersBefore + 1; }));
        // Four bytes pending are the held half of the second stereo frame.
        EXPECT_TRUE(waitUntil([&] { return server.pendingBytes() == 4; }));
        ASSERT_TRUE(client.send(std::vector<uint8_t>(frames.begin() + 12, frames.end())));
        ASSERT_TRUE(waitUntil([&] { return sink.bufferCount() == buffersBefore + 2; }));
        client.close();
        ASSERT_TRUE(waitUntil([&] { return sink.disconnectCount() == disconnectsBefore + 1; }));

        // Locks the sink directly because the checks read its vectors, not the counting getters.
        std::lock_guard lock(sink.mutex);
        ASSERT_EQ(sink.handshakes.size(), before + 1);
        EXPECT_EQ(sink.handshakes.back(), (AudioFormat{48000, 2, true}));
        EXPECT_EQ(sink.buffers[buffersBefore], (std::vector<float>{0.5f, -0.5f}));
        EXPECT_EQ(sink.buffers[buffersBefore + 1], (std::vector<float>{0.125f, -0.125f}));
    }
    EXPECT_TRUE(log.contains("Wavestow audio server: client connected — awaiting handshake"));
    EXPECT_TRUE(log.contains(
        "Wavestow audio server: handshake OK — 48000.0 Hz, 2 ch, Float32, wire=LE (bpf=8)"));
    EXPECT_TRUE(log.contains(
        "Wavestow audio server: handshake OK — 48000.0 Hz, 2 ch, Float32, wire=BE (bpf=8)"));
}

// With 5 of 12 bytes sent, the server holds them and reports no handshake until the rest arrives.
TEST_F(AudioServerLoopback, HandshakeSplitOverTwoReads) {
    LinkTestClient client(server.port());
    const auto bytes = handshake(22050, 1, 32, true);
    ASSERT_TRUE(client.send(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5)));
    ASSERT_TRUE(waitUntil([&] { return server.pendingBytes() == 5; }));
    EXPECT_EQ(sink.handshakeCount(), 0u);
    ASSERT_TRUE(client.send(std::vector<uint8_t>(bytes.begin() + 5, bytes.end())));
    // The server reports the handshake before it logs it: wait for the line itself.
    EXPECT_TRUE(waitUntil([&] {
        return log.contains(
            "Wavestow audio server: handshake OK — 22050.0 Hz, 1 ch, Float32, wire=BE (bpf=4)");
    }));
    EXPECT_EQ(sink.handshakeCount(), 1u);
}

TEST_F(AudioServerLoopback, InvalidHandshakeIsLoggedAndTheClientDropped) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string hex;
    };
    // Each hex text is the handshake as the log prints it. The sample sent after it must never be
    // delivered, and each dropped client adds one disconnect.
    const std::vector<Case> cases = {
        {handshake(7999, 2, 32, false), "3f 1f 00 00 02 00 00 00 20 00 00 00"},
        {handshake(192001, 2, 32, true), "00 02 ee 01 00 00 00 02 00 00 00 20"},
        {handshake(48000, 0, 32, false), "80 bb 00 00 00 00 00 00 20 00 00 00"},
        {handshake(48000, 9, 32, false), "80 bb 00 00 09 00 00 00 20 00 00 00"},
        {handshake(48000, 2, 16, false), "80 bb 00 00 02 00 00 00 10 00 00 00"},
    };
    int expectedDisconnects = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        LinkTestClient client(server.port());
        ASSERT_TRUE(client.send(concat(c.bytes, samples({1.0f}, false))));
        EXPECT_TRUE(client.waitClosedByServer());
        ASSERT_TRUE(waitUntil([&] { return sink.disconnectCount() == expectedDisconnects + 1; }));
        ++expectedDisconnects;
        EXPECT_TRUE(log.contains("Wavestow audio server: handshake unparseable; raw bytes [" +
                                 c.hex + "]; dropping client"));
    }
    EXPECT_EQ(sink.handshakeCount(), 0u);
    EXPECT_EQ(sink.bufferCount(), 0u);
}

TEST_F(AudioServerLoopback, NewestClientWinsWhileTheFirstIsStillSending) {
    LinkTestClient first(server.port());
    ASSERT_TRUE(first.send(handshake(48000, 1, 32, false)));
    ASSERT_TRUE(waitUntil([&] { return sink.handshakeCount() == 1; }));

    // The first client keeps sending 1.0 until the server drops it.
    std::atomic<bool> firstDropped{false};
    // The thread loops until a send fails, which happens only once the server drops this client,
    // so the join below depends on the replacement taking place.
    std::thread sender([&] {
        const auto block = samples(std::vector<float>(1024, 1.0f), false);
        while (first.send(block)) {
        }
        firstDropped = true;
    });
    ASSERT_TRUE(waitUntil([&] { return sink.bufferCount() > 3; }));

    LinkTestClient second(server.port());
    // The second client uses another rate, byte order and sample value, so its handshake and
    // samples can be told from the first client's.
    ASSERT_TRUE(second.send(concat(handshake(44100, 1, 32, true), samples({-0.5f, -0.5f}, true))));
    ASSERT_TRUE(waitUntil([&] { return sink.handshakeCount() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return firstDropped.load(); }));
    sender.join();
    ASSERT_TRUE(
        waitUntil([&] { return log.contains("Wavestow audio server: replaced client closed"); }));

    // The second client's opening samples may be delivered after its handshake is reported.
    ASSERT_TRUE(waitUntil([&] { return sink.lastSample() == -0.5f; }));
    ASSERT_TRUE(second.send(samples({-0.25f, -0.25f, -0.25f}, true)));
    ASSERT_TRUE(waitUntil([&] { return sink.lastSample() == -0.25f; }));
    {
        std::lock_guard lock(sink.mutex);
        EXPECT_EQ(sink.handshakes[1], (AudioFormat{44100, 1, true}));
        // Replacing the first client must not be reported as a disconnect.
        EXPECT_EQ(sink.disconnects, 0); // the first client's end is not reported
    }
    // Nothing of the replaced client comes after the newest client's first sample.
    const std::vector<float> all = sink.allSamples();
    const auto firstOfSecond = std::find(all.begin(), all.end(), -0.5f);
    ASSERT_NE(firstOfSecond, all.end());
    // From the second client's first sample on, no 1.0 from the replaced client may appear.
    EXPECT_EQ(std::count(firstOfSecond, all.end(), 1.0f), 0);
    second.close();
    ASSERT_TRUE(waitUntil([&] { return sink.disconnectCount() == 1; }));
}

// stop() closes the client without reporting a disconnect, and a second stop() changes nothing.
// start() then listens again on the same port for a new client.
TEST_F(AudioServerLoopback, StopWithAClientReportsNoDisconnectAndStartListensAgain) {
    LinkTestClient client(server.port());
    ASSERT_TRUE(client.send(handshake(48000, 1, 32, false)));
    ASSERT_TRUE(waitUntil([&] { return sink.handshakeCount() == 1; }));
    server.stop();
    EXPECT_TRUE(client.waitClosedByServer());
    server.stop(); // a second stop does nothing
    EXPECT_EQ(sink.disconnectCount(), 0);

    server.start();
    LinkTestClient again(server.port());
    ASSERT_TRUE(again.send(handshake(8000, 1, 32, false)));
    EXPECT_TRUE(waitUntil([&] { return sink.handshakeCount() == 2; }));
}

TEST(AudioServerListener, StartTwiceListensOnceAndAFailedListenerWaitsForStop) {
    LogCapture log;
    QTcpServer occupant;
    // A QTcpServer holds the port first, so the recorder's listener on that port fails.
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    const uint16_t port = occupant.serverPort();
    const std::string listening = "Wavestow audio server: listening on " + std::to_string(port);

    WSAudioServer server(port);
    std::mutex mutex;
    std::vector<ListenerState::Kind> states;
    server.onListenerStateChange = [&](const ListenerState& state) {
        std::lock_guard lock(mutex);
        states.push_back(state.kind);
    };
    server.start();
    EXPECT_TRUE(log.contains(listening)); // printed even though the port is taken
    EXPECT_TRUE(log.containsPrefix("Wavestow audio server: listener failed: "));
    const size_t lines = log.lines().size();
    // While failed, start() does nothing and adds no log line until stop().
    server.start(); // failed until stop()
    EXPECT_EQ(log.lines().size(), lines);

    server.stop();
    occupant.close();
    server.start();
    // The repeated start() listens once, so "listening on" appears only twice over the whole test.
    server.start();
    const auto all = log.lines();
    EXPECT_EQ(std::count(all.begin(), all.end(), listening), 2);
    LinkTestClient client(port);
    EXPECT_TRUE(client.isConnected());
    server.stop();
    std::lock_guard lock(mutex);
    using K = ListenerState::Kind;
    // The states come in order: failed at the first start, cancelled at stop, ready at the restart
    // and cancelled at the last stop.
    EXPECT_EQ(states, (std::vector<K>{K::failed, K::cancelled, K::ready, K::cancelled}));
}

// A server built without a port uses 9171. stop() before any start() logs nothing.
TEST(AudioServerListener, StopBeforeStartDoesNothing) {
    LogCapture log;
    WSAudioServer server;
    EXPECT_EQ(server.port(), 9171);
    server.stop();
    EXPECT_TRUE(log.lines().empty());
}

// ---- Only this computer may connect -----------------------------------------------------

TEST(LoopbackPeer, OnlyLoopbackAddressesPass) {
    struct Case {
        const char* address;
        bool loopback;
    };
    for (Case c : {Case{"127.0.0.1", true}, Case{"127.255.0.9", true}, Case{"::1", true},
                   Case{"::ffff:127.0.0.1", true}, Case{"192.0.2.2", false},
                   Case{"10.0.0.1", false}, Case{"0.0.0.0", false}, Case{"::", false},
                   Case{"::2", false}, Case{"::ffff:10.0.0.1", false}, Case{"fd00::1", false},
                   Case{"fe80::1", false}, Case{"::127.0.0.1", false}}) {
        SCOPED_TRACE(c.address);
        const QHostAddress address(QString::fromLatin1(c.address));
        ASSERT_FALSE(address.isNull());
        std::vector<uint8_t> bytes;
        // IPv4 is passed as 4 bytes in network order and IPv6 as 16, the two lengths
        // isLoopbackPeer is given here.
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            appendBE32(bytes, address.toIPv4Address());
        } else {
            const Q_IPV6ADDR v6 = address.toIPv6Address();
            bytes.assign(v6.c, v6.c + 16);
        }
        EXPECT_EQ(isLoopbackPeer(bytes), c.loopback);
    }
    // Three bytes are neither length and are refused.
    EXPECT_FALSE(isLoopbackPeer(std::vector<uint8_t>{127, 0, 0}));
}

TEST_F(AudioServerLoopback, ReachableOnLoopbackOnly) {
    const auto others = nonLoopbackAddresses();
    for (const std::string& address : others) {
        SCOPED_TRACE(address);
        // Not listening there at all.
        LinkTestClient direct(server.port(), address);
        EXPECT_FALSE(direct.isConnected());
    }
    for (const std::string& address : others) {
        // Skips addresses containing a colon, so only IPv4 sources are used to reach 127.0.0.1.
        if (address.find(':') != std::string::npos) {
            continue;
        }
        SCOPED_TRACE(address);
        // Sent from a non-loopback address of this computer to 127.0.0.1: refused.
        LinkTestClient sneaky(server.port(), "127.0.0.1", address);
        if (!sneaky.isConnected()) {
            continue; // the kernel would not route it
        }
        EXPECT_TRUE(sneaky.waitClosedByServer());
        EXPECT_TRUE(log.contains("Wavestow audio server: refused a client from " + address +
                                 ": only this computer may connect"));
    }
    EXPECT_FALSE(log.containsPrefix("Wavestow audio server: client connected"));

    LinkTestClient v4(server.port(), "127.0.0.1");
    EXPECT_TRUE(v4.isConnected());
    // IPv6 loopback is tried only where the host has it. Otherwise the server must have logged
    // that it is not listening on ::1.
    if (hasIpv6Loopback()) {
        LinkTestClient v6(server.port(), "::1");
        EXPECT_TRUE(v6.isConnected());
        ASSERT_TRUE(v6.send(handshake(8000, 1, 32, false)));
        EXPECT_TRUE(waitUntil([&] { return sink.handshakeCount() == 1; }));
    } else {
        EXPECT_TRUE(log.containsPrefix("Wavestow audio server: not listening on ::1"));
    }
}

// ---- Under load -------------------------------------------------------------------------

long residentKiB() {
    // Reads the VmRSS line of /proc/self/status, in KiB. It returns 0 when the file or line is
    // absent.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // std::stol skips the spaces after "VmRSS:" and stops at the unit that follows the
            // number.
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// The owner sleeps 2 ms per buffer while a sender floods stereo blocks for 3 seconds. Backpressure
// must keep every frame in order and hold buffers, lag and memory within fixed limits.
TEST(AudioServerLoad, SlowOwnerHoldsAFastSenderBackWithBoundedMemory) {
    WSAudioServer server(0);
    std::atomic<int64_t> framesReceived{0};
    std::atomic<int64_t> largestBuffer{0};
    std::atomic<bool> orderBroken{false};
    // A plain integer is enough because only the buffer callback uses it, one call at a time on
    // the server's queue.
    int64_t expected = 0; // used on the server's queue only
    server.onBuffer = [&](const PcmBuffer& buffer) {
        largestBuffer = std::max(largestBuffer.load(), buffer.frameCount());
        // The left channel counts frames, so a lost, repeated or reordered frame shows.
        for (int64_t f = 0; f < buffer.frameCount(); ++f) {
            // Counter values below 1,000,000 are exact in a float, whose whole numbers are exact
            // up to 16,777,216, so any mismatch is a real loss, repeat or reorder.
            if (buffer.sample(f, 0) != float(expected++ % 1000000)) {
                orderBroken = true;
            }
        }
        framesReceived += buffer.frameCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // an owner that falls behind
    };
    server.start();

    LinkTestClient client(server.port());
    ASSERT_TRUE(client.send(handshake(48000, 2, 32, false)));
    const long rssBefore = residentKiB();
    std::atomic<int64_t> framesSent{0};
    std::atomic<int64_t> largestLag{0};
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        constexpr int kFrames = 4800;
        std::vector<uint8_t> block;
        int64_t value = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until) {
            block.clear();
            for (int f = 0; f < kFrames; ++f) {
                // The left channel carries the counter checked above; the right channel is a
                // constant 0.5.
                appendFloat(block, float(value++ % 1000000), false);
                appendFloat(block, 0.5f, false);
            }
            if (!client.send(block)) {
                break;
            }
            framesSent += kFrames;
            largestLag = std::max(largestLag.load(), framesSent - framesReceived);
        }
        sending = false;
    });
    size_t largestBuffered = 0;
    // Polls the server's buffered bytes for as long as the sender runs and keeps the largest value
    // seen.
    waitUntil(
        [&] {
            largestBuffered = std::max(largestBuffered, server.bufferedBytes());
            return !sending;
        },
        60000);
    sender.join();
    ASSERT_TRUE(waitUntil([&] { return framesReceived.load() == framesSent.load(); }, 60000));
    server.stop();

    EXPECT_GT(framesSent.load(), 48000);
    EXPECT_FALSE(orderBroken);
    // 8192 frames are one 65536-byte read of 8-byte stereo frames.
    EXPECT_LE(largestBuffer.load(), 8192);         // one read of 64 KiB at most
    // The extra 8 bytes allow a partial frame held back from the previous read.
    EXPECT_LE(largestBuffered, size_t(65536 + 8)); // one read plus less than a frame
    // The sender gets ahead of the owner only by what the kernel's socket buffers hold.
    EXPECT_LT(largestLag.load() * 8, int64_t(64) << 20);
    // Resident memory may grow by less than 64 MiB, measured as 64 × 1024 KiB.
    EXPECT_LT(residentKiB() - rssBefore, 64 * 1024);
}

} // namespace
