// The hub client against a fake hub of our own on a socket in a temporary folder.

#include "CordwirePrinters.h"
#include "cordwire/Cordwire.h"
#include "cordwire/CordwireClientImpl.h"
#include "cordwire/CordwireSocketPath.h"
#include "platform/MainThread.h"
#include "support/FakeCordwireHub.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using Connected = CordwireState::Connected;
using Connecting = CordwireState::Connecting;
using Reconnecting = CordwireState::Reconnecting;

// Tests run a CordwireClientImpl against a FakeCordwireHub that listens on a socket in a temporary
// folder, with a ManualClock that moves only when advanced, so retry delays and time-outs can be
// stepped to the millisecond. The fixture builds the client, records each state it reports, and
// notes whether any report arrived off the main thread. roundTrip has the hub ping and waits for
// the reply, so everything the hub sent earlier has been read and the callbacks it posted have run
// before the test checks. Tests compare the envelopes the hub received, the order of states,
// back-off times, the time-out rule, once-only completions, topic matching, size limits and the
// thread that runs callbacks. TearDown destroys the client before the callback context, because
// queued callbacks may still refer to a finished test's locals.
QDateTime at(double sec) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(sec * 1000)), Qt::UTC);
}

// Envelope ids differ on each run, so comparisons with fixed JSON drop the key first; the
// parameter is taken by value, so the caller's object keeps its id.
QJsonObject withoutId(QJsonObject envelope) {
    envelope.remove("id");
    return envelope;
}

// Whitespace and line breaks inside the raw strings do not matter to the JSON parser; text that
// fails to parse, or is not an object, yields an empty object, so a comparison against it fails
// visibly.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(text).object();
}

// Each test gets a fresh temporary folder, hub, clock and client, so sockets, session numbers and
// state histories never carry over between tests.
class CordwireClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A temporary folder that could not be made would leave no place for the socket, so the
        // test stops here.
        ASSERT_TRUE(dir.isValid());
        // A plain QObject created on the test thread, so callbacks posted to it run here when
        // posted events are processed.
        callbacks = std::make_unique<QObject>();
    }

    void TearDown() override {
        // The client first, so nothing is posted any more; then the context, which drops the
        // callbacks still queued for it (they may refer to the finished test's locals).
        client.reset();
        callbacks.reset();
    }

    // The observer is added before any connect, so the very first state (Connecting{1}) is
    // recorded too.
    void makeClient(Clock* useClock) {
        client = std::make_unique<CordwireClientImpl>(CordwireClientOptions{socketPath, useClock});
        client->addStateObserver([this](const CordwireState& state) {
            states.push_back(state);
            // Sticky: a single report off the main thread keeps the flag set for the rest of the
            // test.
            observedOffMain = observedOffMain || !isMainThread();
        });
    }

    // Connects under "Wavestow" with callbacks on this thread and waits for the session.
    void connectToHub() {
        client->connect("Wavestow", callbacks.get());
        // waitUntil processes events while it polls, which is how the posted state reports reach
        // the observer.
        ASSERT_TRUE(waitUntil([&] { return lastIs<Connected>(); }));
    }

    // Everything the client had to do for what the hub sent before: the hub pings, the client
    // answers, and callbacks posted before the answer have run afterwards.
    void roundTrip() {
        // A new id on each call makes waitForEnvelope match this ping's reply and never an earlier
        // round trip's reply.
        const QString id = QString("sync-%1").arg(++roundTrips);
        // Only envelopes received from this index on are searched, so an older reply with the same
        // type is never taken for this one.
        const size_t from = hub.received().size();
        hub.send({{"type", "ping"}, {"from", "HUB"}, {"id", id}});
        ASSERT_FALSE(hub.waitForEnvelope("reply", from, id).isEmpty());
        // Callbacks posted before the reply was written may still sit in the queue; this runs them
        // before the caller checks their effects.
        QCoreApplication::sendPostedEvents();
    }

    // Returns false while no state has been reported yet, so waits that use it keep polling
    // instead of reading an empty vector.
    template <typename Case> bool lastIs() const {
        return !states.empty() && states.back().is<Case>();
    }

    size_t countStates(const std::function<bool(const CordwireState&)>& match) const {
        return std::count_if(states.begin(), states.end(), match);
    }

    // Declaration order matters: socketPath reads dir's path and hub takes socketPath, and members
    // are built in the order they are declared.
    QTemporaryDir dir;
    QString socketPath = dir.path() + "/cordwire.sock";
    FakeCordwireHub hub{socketPath};
    // Time starts at 1000 s, which is why expected session times read at(1000) and the first retry
    // reads at(1000.5).
    ManualClock clock{1000};
    std::unique_ptr<QObject> callbacks;
    std::vector<CordwireState> states;
    bool observedOffMain = false;
    int roundTrips = 0;
    std::unique_ptr<CordwireClientImpl> client;
};

} // namespace

// Uses the shared public facade and the runtime socket path instead of the fixture, to show what
// happens to calls made before any connect.
TEST(CordwireBeforeConnect, RequestsReportNotConnectedAndNothingIsSent) {
    // The public face and its shared client, at the one socket path of the runtime folder.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cordwireSocketPath()).path()));
    FakeCordwireHub hub(cordwireSocketPath());
    ASSERT_TRUE(hub.start());

    std::vector<QString> errors;
    bool offMain = false;
    auto record = [&](const CordwireError& error) {
        errors.push_back(error.description());
        offMain = offMain || !isMainThread();
    };
    // The three requests that expect an answer (stateGet, query, ping) each fail with
    // notConnected; the fire-and-forget calls that follow report nothing.
    Cordwire::stateGet("k", [&](const StateGetResult& r) { record(*r.error()); });
    Cordwire::query("Other", "t", {},
                    [&](const CordwireQueryResult& r) { record(std::get<CordwireError>(r)); });
    Cordwire::ping([&](const CordwirePingResult& r) { record(*r.error); });
    Cordwire::notifyTopic("t", {{"a", 1}});
    Cordwire::notifyTo("Other");
    Cordwire::stateSet("k", 1);
    std::vector<CordwireMessage> delivered;
    Cordwire::subscribe("brightdeck.playback-state-changed",
                        [&](const CordwireMessage& m) { delivered.push_back(m); });

    // Exactly three errors: notifyTopic, notifyTo and stateSet have no callback, and subscribe
    // before connect is not an error.
    ASSERT_TRUE(waitUntil([&] { return errors.size() == 3; }));
    const QString expected = "CordwireError(notConnected: client not connected)";
    EXPECT_EQ(errors, std::vector<QString>(3, expected));
    EXPECT_FALSE(offMain);
    EXPECT_TRUE(Cordwire::connectionState().is<CordwireState::Disconnected>());
    // None of the calls above opened a connection to the hub.
    EXPECT_EQ(hub.connectionsAccepted(), 0);

    // The subscription made before connecting is sent once the first session opens.
    Cordwire::connect("Wavestow", QCoreApplication::instance());
    const QJsonObject subscribe = hub.waitForEnvelope("subscribe");
    EXPECT_EQ(subscribe.value("topic"), "brightdeck.playback-state-changed");
    // Notifications and state writes made before connecting are not held back for the session;
    // only the subscription is.
    EXPECT_TRUE(hub.receivedOfType("notify").empty());
    EXPECT_TRUE(hub.receivedOfType("state-set").empty());
    hub.send({{"type", "notify"},
              {"from", "Brightdeck"},
              {"topic", "brightdeck.playback-state-changed"},
              {"payload", QJsonObject{{"n", 1}}}});
    ASSERT_TRUE(waitUntil([&] { return delivered.size() == 1; }));
    Cordwire::disconnect();
    QCoreApplication::sendPostedEvents();
    // Connecting and disconnecting did not make the earlier failures fire again.
    EXPECT_EQ(errors.size(), 3u); // nothing fired twice
}

TEST_F(CordwireClientTest, AnnounceOpensTheSessionAndSubscriptionsAreSentAgain) {
    ASSERT_TRUE(hub.start());
    makeClient(&clock);
    // Subscribing right after connect, before the session is open, makes the client send the
    // subscribe at once and again on Connected.
    client->connect("Wavestow", callbacks.get());
    client->subscribe("brightdeck.playback-state-changed", [](const CordwireMessage&) {});
    ASSERT_TRUE(waitUntil([&] { return lastIs<Connected>(); }));
    roundTrip();

    // The clock is never advanced, so the session's time is the starting 1000 s; "session-1" is
    // the id the hub gives its first session.
    EXPECT_EQ(states, (std::vector<CordwireState>{Connecting{1}, CordwireState::AwaitingAnnounce{},
                                                  Connected{"session-1", at(1000)}}));
    EXPECT_FALSE(observedOffMain);

    std::vector<QString> types;
    for (const QJsonObject& e : hub.received()) {
        types.push_back(e.value("type").toString());
    }
    // The subscribe goes out at once and again when the session opens; then the round trip.
    EXPECT_EQ(types, (std::vector<QString>{"announce", "subscribe", "subscribe", "reply"}));
    const QJsonObject announce = hub.received().front();
    // QJsonObject lists keys in sorted order, so this also checks that the announce carries no
    // other fields.
    EXPECT_EQ(announce.keys(), (QStringList{"from", "id", "type", "v"}));
    EXPECT_EQ(announce.value("from"), "Wavestow");
    EXPECT_EQ(announce.value("v"), 1);
    // Envelope ids are 36-character strings; only the length is checked because the value changes
    // on each run.
    EXPECT_EQ(announce.value("id").toString().size(), 36);
    // Index 2 is the second subscribe, the one sent when the session opened; it has the same form
    // as the first.
    EXPECT_EQ(withoutId(hub.received()[2]), json(R"({"v":1,"type":"subscribe","from":"Wavestow",
                       "topic":"brightdeck.playback-state-changed"})"));

    // Another session answer while connected opens nothing.
    hub.send({{"type", "reply"}, {"from", "HUB"}, {"payload", QJsonObject{{"session_id", "x"}}}});
    roundTrip();
    // Still only the three states from connecting.
    EXPECT_EQ(states.size(), 3u);
    EXPECT_EQ(client->currentState(), CordwireState(Connected{"session-1", at(1000)}));
}

TEST_F(CordwireClientTest, HubRestartFailsWaitingRequestsThenResubscribes) {
    ASSERT_TRUE(hub.start());
    makeClient(&clock);
    connectToHub();
    client->subscribe("a", [](const CordwireMessage&) {});
    client->subscribe("b", [](const CordwireMessage&) {});

    std::map<QString, CordwireError> failures;
    int calls = 0;
    auto record = [&](const QString& name, const CordwireError& error) {
        ++calls;
        failures.emplace(name, error);
    };
    // All three requests get 60 s time-outs, so only the lost connection can end them in this
    // test.
    client->stateGet("k", [&](const StateGetResult& r) { record("stateGet", *r.error()); });
    client->query("Other", "t", {}, 60000, [&](const CordwireQueryResult& r) {
        record("query", std::get<CordwireError>(r));
    });
    client->ping(60000, [&](const CordwirePingResult& r) { record("ping", *r.error); });
    // Requests go out in order, so seeing the ping means the state-get and query reached the hub
    // too.
    ASSERT_FALSE(hub.waitForEnvelope("ping").isEmpty());

    // The hub goes away: the end of its stream is a lost connection.
    hub.stop();
    // Each waiting request fails with hub error "connection_lost", though each kind words its
    // message differently.
    ASSERT_TRUE(waitUntil([&] { return failures.size() == 3; }));
    for (const auto& [name, error] : failures) {
        EXPECT_EQ(error.code, CordwireError::Code::hubError) << name.toStdString();
        EXPECT_EQ(error.hubErrorCode, "connection_lost") << name.toStdString();
    }
    EXPECT_EQ(failures.at("stateGet").message,
              "hub returned error \"connection_lost\" for state-get");
    EXPECT_EQ(failures.at("query").message, "hub error reply: \"connection_lost\"");
    EXPECT_EQ(failures.at("ping").message, "ping hub error: \"connection_lost\"");
    // The query's error detail carries a non-empty "detail" string explaining the loss.
    EXPECT_FALSE(failures.at("query").detail->value("detail").toString().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return lastIs<Reconnecting>(); }));
    // The clock still reads 1000 and the first delay is 0.5 s, so the retry is due at 1000.5 as
    // attempt 1.
    EXPECT_EQ(states.back(), CordwireState(Reconnecting{at(1000.5), 1}));

    ASSERT_TRUE(hub.start());
    // Subscribes from the new session are looked for only past this index.
    const size_t before = hub.received().size();
    // Moving time to the due moment fires the armed retry, which now finds the restarted hub.
    clock.advance(0.5);
    ASSERT_TRUE(waitUntil([&] { return lastIs<Connected>(); }));
    // The hub counts sessions, so the second one is "session-2", opened at 1000.5.
    EXPECT_EQ(states.back(), CordwireState(Connected{"session-2", at(1000.5)}));
    ASSERT_FALSE(hub.waitForEnvelope("subscribe", before).isEmpty());
    roundTrip();
    std::vector<QString> topics;
    for (size_t i = before; i < hub.received().size(); ++i) {
        if (hub.received()[i].value("type") == "subscribe") {
            topics.push_back(hub.received()[i].value("topic").toString());
        }
    }
    // The order of the resubscribes is not part of the rule, so the topics are sorted before
    // comparing.
    std::sort(topics.begin(), topics.end());
    EXPECT_EQ(topics, (std::vector<QString>{"a", "b"}));

    // The new session started the count again: the next loss waits 0.5 s once more.
    hub.stop();
    ASSERT_TRUE(waitUntil([&] { return lastIs<Reconnecting>(); }));
    // Because the successful session reset the count, this loss again waits 0.5 s: 1000.5 + 0.5 =
    // 1001.0, attempt 1.
    EXPECT_EQ(states.back(), CordwireState(Reconnecting{at(1001.0), 1}));
    QCoreApplication::sendPostedEvents();
    // Losing the second session did not call the three earlier completions again.
    EXPECT_EQ(calls, 3);
}

TEST_F(CordwireClientTest, ReconnectDelaysFollowTheBackoffTable) {
    // No hub is started, so every connection attempt fails and the client keeps backing off.
    makeClient(&clock); // no hub
    client->connect("Wavestow", callbacks.get());
    // Delay before each retry in seconds; the last two are both 30, showing the cap.
    const std::vector<double> delays = {0.5, 1, 2, 4, 8, 16, 30, 30};
    for (size_t i = 0; i < delays.size(); ++i) {
        const int attempt = static_cast<int>(i) + 1;
        SCOPED_TRACE(attempt);
        // The state is reported before the network queue arms its retry timer.
        ASSERT_TRUE(
            waitUntil([&] { return lastIs<Reconnecting>() && clock.pendingTimers() == 1; }));
        // Example: on the third pass the delay is 2 s, so the retry is due 2 s after the clock's
        // current time, numbered attempt 3.
        EXPECT_EQ(states.back(),
                  CordwireState(Reconnecting{at(clock.nowSec() + delays[i]), attempt}));

        const size_t seen = states.size();
        // One millisecond short of the delay, no new state may appear.
        clock.advance(delays[i] - 0.001);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(states.size(), seen);
        // The last millisecond reaches the due time and the retry starts.
        clock.advance(0.001);
        ASSERT_TRUE(waitUntil([&] { return states.size() > seen; }));
        // The retry's Connecting carries the same number as the Reconnecting that scheduled it.
        EXPECT_EQ(states[seen], CordwireState(Connecting{attempt}));
    }
    // The first attempt's number is 1 twice: the connect and the first retry.
    ASSERT_GE(states.size(), 4u);
    EXPECT_EQ(states[0], CordwireState(Connecting{1}));
    EXPECT_EQ(states[2], CordwireState(Connecting{1}));

    // Once the hub is back the next attempt opens a session and the count starts again.
    ASSERT_TRUE(waitUntil([&] { return lastIs<Reconnecting>(); }));
    ASSERT_TRUE(hub.start());
    // 30 s covers the capped delay, so the pending retry fires and finds the hub.
    clock.advance(30);
    ASSERT_TRUE(waitUntil([&] { return lastIs<Connected>(); }));
    hub.stop();
    ASSERT_TRUE(waitUntil([&] { return lastIs<Reconnecting>(); }));
    // After a successful session the next loss starts again from attempt 1.
    EXPECT_EQ(states.back().as<Reconnecting>()->attempt, 1);
}

TEST_F(CordwireClientTest, FirstReconnectHappensWithTheSystemClock) {
    // With the real clock the first retry waits real time, showing that the timer path also works
    // outside the ManualClock.
    makeClient(&Clock::system()); // no hub yet
    client->connect("Wavestow", callbacks.get());
    // The first three states are the connect, its failure with a scheduled retry, and the retry
    // itself.
    ASSERT_TRUE(waitUntil([&] { return states.size() >= 3; }));
    EXPECT_EQ(states[0], CordwireState(Connecting{1}));
    EXPECT_EQ(states[1].as<Reconnecting>()->attempt, 1);
    EXPECT_EQ(states[2], CordwireState(Connecting{1}));

    ASSERT_TRUE(hub.start());
    // A longer wait, because the attempt that finds the started hub depends on real back-off time.
    ASSERT_TRUE(waitUntil([&] { return lastIs<Connected>(); }, 20000));
}

TEST_F(CordwireClientTest, EnvelopesAreCutFromTheStreamHoweverTheyArrive) {
    ASSERT_TRUE(hub.start());
    makeClient(&clock);
    connectToHub();
    std::vector<int> seen;
    client->subscribe(
        "t", [&](const CordwireMessage& m) { seen.push_back(m.payload.value("n").toInt()); });
    ASSERT_FALSE(hub.waitForEnvelope("subscribe").isEmpty());
    // Builds one compact notify line ending in a line feed; the stream is split into envelopes at
    // line feeds.
    auto notify = [](int n) {
        return QJsonDocument(QJsonObject{{"type", "notify"},
                                         {"from", "Other"},
                                         {"topic", "t"},
                                         {"payload", QJsonObject{{"n", n}}}})
                   .toJson(QJsonDocument::Compact) +
               "\n";
    };

    // Two in one write.
    hub.sendRaw(notify(1) + notify(2));
    // One split over two writes: the first half rides with a ping, and the ping's answer shows
    // that the client has read it before the rest is sent.
    const QByteArray third = notify(3);
    // The first ten bytes of the third notify follow the ping in the same write and must wait in
    // the client for the rest of their line.
    hub.sendRaw(R"({"type":"ping","from":"HUB","id":"half"})"
                "\n" +
                third.left(10));
    ASSERT_FALSE(hub.waitForEnvelope("reply", 0, "half").isEmpty());
    // The rest of the line completes envelope 3, which must be delivered whole.
    hub.sendRaw(third.mid(10));
    // Lines that are not envelopes, an empty line and an overlong line are skipped.
    hub.sendRaw(
        "not json\n[]\n{\"type\":\"notify\",\"topic\":\"t\"}\n\n\r\n{\"type\":5,\"from\":\"x\"}\n");
    // A line longer than kMaxEnvelopeBytes is thrown away without ending the session.
    hub.sendRaw(QByteArray(kMaxEnvelopeBytes + 10, 'x') + "\n");
    // Envelopes after the skipped lines are still found, so the stream stayed in step.
    hub.sendRaw(notify(4) + notify(5));
    roundTrip();

    // Exactly five deliveries in order: nothing from the junk lines, nothing duplicated from the
    // split line.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(client->currentState().is<Connected>());
}

TEST_F(CordwireClientTest, TimeOutsFollowTheLocalRule) {
    ASSERT_TRUE(hub.start());
    makeClient(&clock);
    connectToHub();

    std::vector<CordwireError> queryErrors;
    // A short 100 ms time-out; the client waits longer than that locally before failing the query.
    client->query("Other", "t", {}, 100, [&](const CordwireQueryResult& r) {
        queryErrors.push_back(std::get<CordwireError>(r));
    });
    const QJsonObject query = hub.waitForEnvelope("query");
    EXPECT_EQ(query.value("timeout_ms"), 100); // the caller's value on the wire
    // 599 ms is still inside the local limit.
    clock.advance(0.599);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(queryErrors.empty());
    clock.advance(0.001); // max(100 + 500, 150) = 600 ms
    ASSERT_TRUE(waitUntil([&] { return queryErrors.size() == 1; }));
    EXPECT_EQ(queryErrors[0].description(),
              "CordwireError(timeout: query timed out locally after 600ms "
              "(no reply from hub or recipient))");

    std::vector<CordwireError> pingErrors;
    // A ping fails at exactly its own time-out, with no added margin, unlike the query above.
    client->ping(50, [&](const CordwirePingResult& r) { pingErrors.push_back(*r.error); });
    ASSERT_FALSE(hub.waitForEnvelope("ping").isEmpty());
    clock.advance(0.049);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(pingErrors.empty());
    clock.advance(0.001);
    ASSERT_TRUE(waitUntil([&] { return pingErrors.size() == 1; }));
    EXPECT_EQ(pingErrors[0].description(), "CordwireError(timeout: ping timed out after 50ms)");
    // Both timers are gone once their requests ended, so nothing is left to fire later.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(CordwireClientTest, EveryCompletionFiresOnceAndLateAnswersAreDropped) {
    ASSERT_TRUE(hub.start());
    makeClient(&clock);
    connectToHub();

    std::map<QString, int> calls;
    std::map<QString, QString> outcome;
    auto done = [&](const QString& name, const QString& text) {
        ++calls[name];
        outcome[name] = text;
    };
    // The n-th request of a type that reached the hub.
    auto nth = [&](const QString& type, size_t n) {
        EXPECT_TRUE(waitUntil([&] { return hub.receivedOfType(type).size() >= n; }));
        const std::vector<QJsonObject> all = hub.receivedOfType(type);
        return all.size() >= n ? all[n - 1] : QJsonObject();
    };
    // A reply is matched to its request by "ref", which carries the request's id.
    auto answer = [&](const QJsonObject& request, const QString& from, const QJsonObject& payload) {
        hub.send({{"type", "reply"},
                  {"from", from},
                  {"ref", request.value("id")},
                  {"payload", payload}});
    };

    // Answered twice: the second answer finds nothing.
    client->stateGet("k", [&](const StateGetResult& r) {
        // Records "other" when the result is not a found value, such as an error or a missing key.
        done("stateGet", r.isFound() ? r.found()->toString() : "other");
    });
    const QJsonObject stateGet = nth("state-get", 1);
    EXPECT_EQ(withoutId(stateGet),
              json(R"({"v":1,"type":"state-get","from":"Wavestow","payload":{"key":"k"}})"));
    // Two answers to the same state-get: the first completes it and the second finds no waiting
    // request.
    answer(stateGet, "HUB", {{"exists", true}, {"value", "first"}});
    answer(stateGet, "HUB", {{"exists", true}, {"value", "second"}});

    // Answered by the recipient, whose "error" key is its own business.
    client->query("Other", "t", {{"q", 1}}, 60000, [&](const CordwireQueryResult& r) {
        const auto* m = std::get_if<CordwireMessage>(&r);
        done("query", m ? m->payload.value("error").toString() : "error");
    });
    const QJsonObject query = nth("query", 1);
    answer(query, "Other", {{"error", "mine"}});
    answer(query, "HUB", {{"error", "timeout"}});

    // Answered by the hub's own time-out.
    client->query("Gone", "t", {}, 60000, [&](const CordwireQueryResult& r) {
        const auto* e = std::get_if<CordwireError>(&r);
        done("hubTimeout", e ? e->description() : "message");
    });
    answer(nth("query", 2), "HUB", {{"error", "timeout"}});

    // Timed out first, answered late.
    client->ping(
        100, [&](const CordwirePingResult& r) { done("ping", r.ok() ? "ok" : r.error->message); });
    const QJsonObject ping = nth("ping", 1);
    // 0.1 s reaches the ping's 100 ms, so it fails locally before the answer below is sent.
    clock.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return calls["ping"] == 1; }));
    // This late answer must not complete the ping a second time.
    answer(ping, "HUB", {});

    // Answered, then timed out: the cancelled timer never fires.
    client->ping(100, [&](const CordwirePingResult& r) { done("answered", r.ok() ? "ok" : "x"); });
    // Answered right away; the clock moved past 100 ms afterwards must not fail it as well.
    answer(nth("ping", 2), "HUB", {});
    ASSERT_TRUE(waitUntil([&] { return calls["answered"] == 1; }));
    clock.advance(1);

    // The round trip makes sure every answer above has been read and its callbacks run.
    roundTrip();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(outcome["stateGet"], "first");
    EXPECT_EQ(outcome["query"], "mine");
    EXPECT_EQ(outcome["hubTimeout"],
              "CordwireError(timeout, hub=timeout: hub error reply: \"timeout\")");
    EXPECT_EQ(outcome["ping"], "ping timed out after 100ms");
    EXPECT_EQ(outcome["answered"], "ok");
    for (const auto& [name, count] : calls) {
        EXPECT_EQ(count, 1) << name.toStdString();
    }
    // Five names, so no callback ran under an unexpected name either.
    EXPECT_EQ(calls.size(), 5u);
}

TEST_F(CordwireClientTest, PingsAreAnsweredToTheirSender) {
    ASSERT_TRUE(hub.start());
    makeClient(&clock);
    connectToHub();
    const size_t from = hub.received().size();
    // A ping without an id gets no reply at all.
    hub.send({{"type", "ping"}, {"from", "Other"}}); // no id: no answer
    // The payload of the ping is not returned in the reply.
    hub.send(
        {{"type", "ping"}, {"from", "Other"}, {"id", "P1"}, {"payload", QJsonObject{{"x", 1}}}});
    hub.send({{"type", "ping"}, {"from", "HUB"}, {"id", "P2"}});
    // Replies go out in order, so once P2's reply is here, P1's already came.
    ASSERT_FALSE(hub.waitForEnvelope("reply", from, "P2").isEmpty());

    std::vector<QJsonObject> replies;
    for (size_t i = from; i < hub.received().size(); ++i) {
        replies.push_back(hub.received()[i]);
    }
    // Each reply goes "to" the ping's sender with "ref" set to the ping's id, and there is no
    // reply for the ping without an id.
    EXPECT_EQ(replies,
              (std::vector<QJsonObject>{
                  json(R"({"v":1,"type":"reply","from":"Wavestow","to":"Other","ref":"P1"})"),
                  json(R"({"v":1,"type":"reply","from":"Wavestow","to":"HUB","ref":"P2"})")}));
}

TEST_F(CordwireClientTest, NotificationsReachOnlyHandlersOfTheirExactTopic) {
    ASSERT_TRUE(hub.start());
    makeClient(&clock);
    connectToHub();
    std::vector<QString> calls;
    auto handler = [&](const QString& name) {
        return [&calls, name](const CordwireMessage& m) {
            calls.push_back(name + ":" + m.topic.value_or("") + ":" +
                            QString::number(m.payload.value("k").toInt()));
        };
    };
    // Two handlers for one topic, then a prefix, a longer topic and a differently cased one, to
    // show that matching is exact.
    client->subscribe("a.b", handler("first"));
    client->subscribe("a.b", handler("second"));
    client->subscribe("a", handler("prefix"));
    client->subscribe("a.b.c", handler("extension"));
    client->subscribe("A.B", handler("case"));
    auto notify = [&](QJsonObject envelope) {
        envelope.insert("type", "notify");
        envelope.insert("from", "Other");
        hub.send(envelope);
    };
    notify({{"topic", "a.b"}, {"payload", QJsonObject{{"k", 1}}}});
    // A direct notify has no topic and reaches no subscription handler.
    notify({{"to", "Wavestow"}, {"payload", QJsonObject{{"k", 2}}}}); // direct: no topic
    // A longer topic does not reach handlers for its prefixes, not even "a.b.c".
    notify({{"topic", "a.b.c.d"}, {"payload", QJsonObject{{"k", 3}}}});
    // A trailing space makes it a different topic.
    notify({{"topic", "a.b "}, {"payload", QJsonObject{{"k", 4}}}});
    roundTrip();
    EXPECT_EQ(calls, (std::vector<QString>{"first:a.b:1", "second:a.b:1"}));
    // A subscribe is sent on every call, including the second one for "a.b".
    EXPECT_EQ(hub.receivedOfType("subscribe").size(), 5u);

    // One unsubscribe removes both handlers.
    client->unsubscribe("a.b");
    const QJsonObject unsubscribe = hub.waitForEnvelope("unsubscribe");
    EXPECT_EQ(unsubscribe, json(R"({"v":1,"type":"unsubscribe","from":"Wavestow","topic":"a.b"})"));
    calls.clear();
    notify({{"topic", "a.b"}, {"payload", QJsonObject{{"k", 5}}}});
    // Other topics keep their handlers after the unsubscribe.
    notify({{"topic", "a"}, {"payload", QJsonObject{{"k", 6}}}});
    roundTrip();
    EXPECT_EQ(calls, std::vector<QString>{"prefix:a:6"});
}

TEST_F(CordwireClientTest, OperationsPutTheirEnvelopesOnTheWire) {
    ASSERT_TRUE(hub.start());
    makeClient(&clock);
    connectToHub();
    const size_t from = hub.received().size();
    // One recipient goes on the wire as a plain string, several as an array, and none as an empty
    // array; an empty payload is left out.
    client->notifyToRecipients({"One"}, {});
    client->notifyToRecipients({"One", "Two"}, {{"a", 1}});
    client->notifyToRecipients({}, {});
    client->notifyTopic("wavestow.aircheck-saved", {{"path", "/x/y.mp3"}});
    client->notifyTopic("t", {});
    client->stateSet("wavestow.heartbeat", QJsonObject{{"recording", true}});
    // Deleting a key is sent as a state-set whose value is null.
    client->stateDelete("gone");
    client->query("Other", "q.t", {}, 1000, [](const CordwireQueryResult&) {});
    const std::vector<QJsonObject> expected = {
        json(R"({"v":1,"type":"notify","from":"Wavestow","to":"One"})"),
        json(R"({"v":1,"type":"notify","from":"Wavestow","to":["One","Two"],"payload":{"a":1}})"),
        json(R"({"v":1,"type":"notify","from":"Wavestow","to":[]})"),
        json(R"({"v":1,"type":"notify","from":"Wavestow","topic":"wavestow.aircheck-saved",
                 "payload":{"path":"/x/y.mp3"}})"),
        json(R"({"v":1,"type":"notify","from":"Wavestow","topic":"t"})"),
        json(R"({"v":1,"type":"state-set","from":"Wavestow",
                 "payload":{"key":"wavestow.heartbeat","value":{"recording":true}}})"),
        json(R"({"v":1,"type":"state-set","from":"Wavestow",
                 "payload":{"key":"gone","value":null}})"),
        json(R"({"v":1,"type":"query","from":"Wavestow","to":"Other","topic":"q.t",
                 "timeout_ms":1000})"),
    };
    // Waits until all eight have arrived; they are compared in the order they were issued.
    ASSERT_TRUE(waitUntil([&] { return hub.received().size() >= from + expected.size(); }));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(withoutId(hub.received()[from + i]), expected[i]) << i;
    }
    // The query needs an id so its reply can be matched; its length is checked, not its value.
    EXPECT_EQ(hub.received().back().value("id").toString().size(), 36);
}

TEST_F(CordwireClientTest, PublicationsUpToTheSizeLimitAreSentLargerOnesDropped) {
    ASSERT_TRUE(hub.start());
    makeClient(&clock);
    connectToHub();
    Envelope probe;
    probe.type = "notify";
    probe.from = "Wavestow";
    probe.topic = "big";
    probe.payload = QJsonObject{{"p", QString()}};
    // The encoded size with an empty "p" string: each ASCII letter added to "p" adds one byte.
    const qsizetype overhead = probe.encode()->size();
    // With its line feed: exactly the limit, then one byte over it.
    const QString fits(kMaxEnvelopeBytes - 1 - overhead, 'x');
    // One byte over the limit: this notify is dropped without ending the session.
    client->notifyTopic("big", {{"p", fits + "y"}});
    // Exactly at the limit: sent.
    client->notifyTopic("big", {{"p", fits}});
    // A small notify after them shows the client keeps sending after a drop.
    client->notifyTopic("after", {});
    // A longer wait, since an envelope of the maximum size takes time to write and read.
    ASSERT_TRUE(waitUntil([&] { return hub.receivedOfType("notify").size() == 2; }, 20000));
    roundTrip();
    const std::vector<QJsonObject> notifies = hub.receivedOfType("notify");
    // Only two notifies reached the hub: the one at the limit and "after".
    ASSERT_EQ(notifies.size(), 2u);
    EXPECT_EQ(notifies[0].value("topic"), "big");
    EXPECT_EQ(notifies[0].value("payload").toObject().value("p").toString(), fits);
    EXPECT_EQ(notifies[1].value("topic"), "after");
}

TEST_F(CordwireClientTest, ReplacedSocketReportsNothing) {
    ASSERT_TRUE(hub.start());
    makeClient(&clock);
    connectToHub();
    // Connecting again while connected replaces the socket; the old socket closing must not report
    // a loss or schedule a retry.
    client->connect("Wavestow", callbacks.get());
    ASSERT_TRUE(waitUntil([&] {
        return states.back() == CordwireState(Connected{"session-2", at(1000)});
    }));
    // The hub sees the replaced connection closed, leaving only the new one.
    ASSERT_TRUE(waitUntil([&] { return hub.openConnections() == 1; }));
    roundTrip();
    // The only states are the two full connects: no Reconnecting or Failed from the old socket.
    EXPECT_EQ(states, (std::vector<CordwireState>{Connecting{1}, CordwireState::AwaitingAnnounce{},
                                                  Connected{"session-1", at(1000)}, Connecting{1},
                                                  CordwireState::AwaitingAnnounce{},
                                                  Connected{"session-2", at(1000)}}));
    // No retry timer was armed by the replacement.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(CordwireClientTest, DisconnectEndsTheLinkForGood) {
    ASSERT_TRUE(hub.start());
    makeClient(&clock);
    connectToHub();
    int delivered = 0;
    client->subscribe("t", [&](const CordwireMessage&) { ++delivered; });
    std::vector<CordwireError> failures;
    client->stateGet("k", [&](const StateGetResult& r) { failures.push_back(*r.error()); });
    ASSERT_FALSE(hub.waitForEnvelope("state-get").isEmpty());

    // Disconnect reports Disconnected at once, without waiting for the socket to close.
    client->disconnect();
    EXPECT_TRUE(client->currentState().is<CordwireState::Disconnected>());
    ASSERT_TRUE(waitUntil([&] { return failures.size() == 1 && hub.openConnections() == 0; }));
    // The waiting state-get fails with a detail telling it was a deliberate disconnect.
    EXPECT_EQ(failures[0].detail->value("detail"), "client disconnected intentionally");
    // 60 s is longer than any back-off delay, so any scheduled retry would have fired by now.
    clock.advance(60);
    // Sending after disconnect opens no new connection.
    client->notifyTopic("t", {});
    QCoreApplication::sendPostedEvents();
    // Still only the one connection accepted at the start.
    EXPECT_EQ(hub.connectionsAccepted(), 1);
    EXPECT_EQ(
        countStates([](const CordwireState& s) { return s.is<CordwireState::Disconnected>(); }),
        1u);
    EXPECT_TRUE(states.back().is<CordwireState::Disconnected>());

    // A later connect starts without the old subscriptions.
    const size_t from = hub.received().size();
    // Connecting again after disconnect opens a new session with no subscriptions.
    connectToHub();
    // A notify for the old topic finds no handler, since disconnect cleared the subscriptions.
    hub.send({{"type", "notify"}, {"from", "Other"}, {"topic", "t"}});
    roundTrip();
    EXPECT_EQ(delivered, 0);
    for (size_t i = from; i < hub.received().size(); ++i) {
        EXPECT_NE(hub.received()[i].value("type"), "subscribe");
    }
}

TEST_F(CordwireClientTest, CallbacksRunOnTheGivenContextOrAPrivateQueue) {
    ASSERT_TRUE(hub.start());
    makeClient(&clock);
    // Callbacks posted to this queue's context run on its thread, not the main thread.
    SerialQueue callbackQueue("test.cordwire.callbacks");
    std::mutex mutex;
    std::vector<QThread*> threads;
    // The observer runs on other threads here, so the recorded list is guarded by the mutex and
    // copied out under it.
    client->addStateObserver([&](const CordwireState&) {
        std::lock_guard lock(mutex);
        threads.push_back(QThread::currentThread());
    });
    auto seen = [&] {
        std::lock_guard lock(mutex);
        return threads;
    };
    client->connect("Wavestow", callbackQueue.context());
    // The three states of the first connect, all reported on the queue's thread.
    ASSERT_TRUE(waitUntil([&] { return seen().size() == 3; }));
    for (QThread* thread : seen()) {
        EXPECT_EQ(thread, callbackQueue.context()->thread());
    }

    // With no context the client uses its own queue: a thread that is neither main nor the test
    // queue's, the same for all three states.
    client->connect("Wavestow", nullptr);
    ASSERT_TRUE(waitUntil([&] { return seen().size() == 6; }));
    const std::vector<QThread*> all = seen();
    EXPECT_NE(all[3], QCoreApplication::instance()->thread());
    EXPECT_NE(all[3], callbackQueue.context()->thread());
    EXPECT_EQ(all[4], all[3]);
    EXPECT_EQ(all[5], all[3]);
    client.reset(); // before the queue whose context it posts to
}

TEST_F(CordwireClientTest, TenThousandNotificationsEachWayArriveInOrder) {
    constexpr int count = 10000;
    ASSERT_TRUE(hub.start());
    makeClient(&clock);
    connectToHub();
    std::vector<int> delivered;
    delivered.reserve(count);
    client->subscribe("stress", [&](const CordwireMessage& m) {
        delivered.push_back(m.payload.value("n").toInt());
    });
    ASSERT_FALSE(hub.waitForEnvelope("subscribe").isEmpty());

    // All ten thousand incoming notifies go into one write, so the client must split one long
    // stream.
    QByteArray burst;
    for (int n = 0; n < count; ++n) {
        burst += QJsonDocument(QJsonObject{{"type", "notify"},
                                           {"from", "Other"},
                                           {"topic", "stress"},
                                           {"payload", QJsonObject{{"n", n}}}})
                     .toJson(QJsonDocument::Compact) +
                 "\n";
    }
    hub.sendRaw(burst);
    const size_t from = hub.received().size();
    // Outgoing notifies are issued while the incoming burst is still being read, so both
    // directions are busy together.
    for (int n = 0; n < count; ++n) {
        client->notifyTopic("wavestow.stress", {{"n", n}});
    }
    // A longer wait for the volume of traffic.
    ASSERT_TRUE(waitUntil([&] { return delivered.size() == count; }, 60000));
    ASSERT_TRUE(waitUntil([&] { return hub.received().size() == from + count; }, 60000));
    for (int n = 0; n < count; ++n) {
        // ASSERT stops at the first mismatch instead of reporting thousands of failures.
        ASSERT_EQ(delivered[n], n);
        const QJsonObject& e = hub.received()[from + n];
        ASSERT_EQ(e.value("topic"), "wavestow.stress");
        ASSERT_EQ(e.value("payload").toObject().value("n").toInt(), n);
    }
}

// A hub that stops reading while it keeps pinging: every answer used to wait in the client's
// memory without end. Past a few megabytes waiting the session ends as a stuck hub (observers
// see why), waiting requests fail, and the usual back-off brings a fresh session.
TEST_F(CordwireClientTest, HubThatStopsReadingEndsTheSessionInsteadOfFillingMemory) {
    using Failed = CordwireState::Failed;
    ASSERT_TRUE(hub.start());
    makeClient(&clock);
    connectToHub();
    std::vector<CordwireError> failures;
    client->stateGet("k", [&](const StateGetResult& r) { failures.push_back(*r.error()); });
    ASSERT_FALSE(hub.waitForEnvelope("state-get").isEmpty());

    // The hub keeps sending but no longer reads, so the client's replies to its pings pile up
    // unsent.
    hub.stopReading();
    QByteArray pings;
    // Each ping demands a reply, and 80000 of them produce far more reply bytes than the client
    // lets wait.
    for (int n = 0; n < 80000; ++n) {
        pings += R"({"type":"ping","from":"HUB","id":"p-)" + QByteArray::number(n) + "\"}\n";
    }
    hub.sendRaw(pings);
    ASSERT_TRUE(waitUntil([&] { return lastIs<Reconnecting>(); }, 60000));

    ASSERT_GE(states.size(), 2u);
    // The state just before Reconnecting is the Failed state that gives the reason the session
    // ended.
    const Failed* failed = states[states.size() - 2].as<Failed>();
    ASSERT_TRUE(failed) << states[states.size() - 2].toString().toStdString();
    const QRegularExpressionMatch waiting =
        QRegularExpression("^hub stopped reading: (\\d+) bytes waiting to be sent; session ended$")
            .match(failed->reason);
    ASSERT_TRUE(waiting.hasMatch()) << failed->reason.toStdString();
    // Ended at the bound, give or take the one answer that would have crossed it.
    EXPECT_LE(waiting.captured(1).toLongLong(), kMaxUnsentBytes);
    EXPECT_GT(waiting.captured(1).toLongLong(), kMaxUnsentBytes - 1024);
    // The usual first back-off: 0.5 s after the unchanged clock time of 1000 s, attempt 1.
    EXPECT_EQ(states.back(), CordwireState(Reconnecting{at(1000.5), 1}));
    ASSERT_TRUE(waitUntil([&] { return failures.size() == 1; }));
    // The waiting state-get fails as a lost connection, and its detail repeats the reason the
    // observers saw.
    EXPECT_EQ(failures[0].hubErrorCode, "connection_lost");
    EXPECT_EQ(failures[0].detail->value("detail").toString(), failed->reason);

    // The retry after 0.5 s opens a new session with a hub that reads again.
    ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() == 1; }));
    clock.advance(0.5);
    ASSERT_TRUE(waitUntil([&] { return lastIs<Connected>(); }));
    EXPECT_EQ(states.back(), CordwireState(Connected{"session-2", at(1000.5)}));
    // Only the one ending was reported as Failed; the new session opened without another.
    EXPECT_EQ(countStates([](const CordwireState& s) { return s.is<Failed>(); }), 1u);
}
