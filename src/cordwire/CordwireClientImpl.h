#pragma once

// The engine behind Cordwire: one stream connection to the hub's Unix-domain socket, the
// announce and session, reconnects with back-off, subscriptions, and requests waiting for
// answers. Socket work, framing, dispatch and every timer run on its own network queue;
// observers, handlers and completions always run later on the callback context, never on the
// network queue and never under a lock. It logs nothing: what goes wrong reaches observers
// as a state.

#include "cordwire/CordwireEnvelope.h"
#include "cordwire/CordwireLineFramer.h"
#include "cordwire/CordwireRequests.h"
#include "cordwire/CordwireTypes.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QLocalSocket;

struct CordwireClientOptions {
    QString socketPath;     // empty: cordwireSocketPath()
    Clock* clock = nullptr; // null: the system clock
};

class CordwireClientImpl {
public:
    using StateObserver = std::function<void(const CordwireState&)>;
    using MessageHandler = std::function<void(const CordwireMessage&)>;
    using StateGetHandler = std::function<void(const StateGetResult&)>;
    using QueryHandler = std::function<void(const CordwireQueryResult&)>;
    using PingHandler = std::function<void(const CordwirePingResult&)>;

    using Options = CordwireClientOptions;

    explicit CordwireClientImpl(Options options = {});
    ~CordwireClientImpl();
    CordwireClientImpl(const CordwireClientImpl&) = delete;
    CordwireClientImpl& operator=(const CordwireClientImpl&) = delete;

    // The process-wide instance, made on first use and kept until the process ends.
    static CordwireClientImpl& shared();

    CordwireState currentState() const;
    // Observers are kept for the life of the client, in registration order.
    void addStateObserver(StateObserver observer);

    // Starts (or restarts) the link under appName. Callbacks run on callbackContext's thread;
    // with none, on a private callback queue; before the first connect, on the main thread.
    void connect(const QString& appName, QObject* callbackContext);
    // Ends the link, stops reconnecting, forgets every subscription, fails waiting requests.
    void disconnect();

    void subscribe(const QString& topic, MessageHandler handler);
    void unsubscribe(const QString& topic);
    void notifyToRecipients(const QStringList& recipients, const QJsonObject& payload);
    void notifyTopic(const QString& topic, const QJsonObject& payload);
    void stateSet(const QString& key, const QJsonValue& value);
    void stateDelete(const QString& key);
    void stateGet(const QString& key, StateGetHandler handler);
    void query(const QString& to, const QString& topic, const QJsonObject& payload,
               int64_t timeoutMs, QueryHandler reply);
    void ping(int64_t timeoutMs, PingHandler completion);
    // Waits at most timeoutMs for everything sent before the call to be written to the hub's
    // socket (for a process about to end). False when some of it is still waiting; without a
    // connection nothing is waiting, since sends are not kept.
    bool waitForWritten(int64_t timeoutMs);

    const QString& socketPath() const { return socketPath_; }

private:
    // Everything below runs on the network queue.
    void transition(CordwireState state);
    QPointer<QObject> callbackTarget() const;
    void startConnection();
    void dropConnection();
    void onSocketReady(uint64_t generation);
    void onSocketLost(uint64_t generation, const QString& reason);
    void failOutstandingRequests(const QString& reason);
    void scheduleReconnect();
    void cancelReconnect(); // a reconnect that is waiting does not happen
    void performReconnect();
    void resubscribeAll();
    void openSession(const QString& sessionId);
    void send(const Envelope& envelope);
    // Ends a session whose hub stopped reading: requests fail, observers see failed(reason)
    // (the controller logs it), and the usual reconnect back-off follows.
    void endStuckSession(int64_t waitingBytes);
    // Sends the envelope of type from us, completed by fill; nothing while we have no name
    // (before the first connect).
    void sendFromUs(const QString& type, const std::function<void(Envelope&)>& fill = {});
    // sendFromUs, later on the network queue; called from any thread.
    void postFromUs(const QString& type, std::function<void(Envelope&)> fill);
    // A request made while we have no name is answered with notConnectedError: true then.
    template <typename Result>
    bool answeredNotConnected(const std::function<void(const Result&)>& handler);
    // Request id's answer, read by fromAnswer, goes to handler, unless timedOut went first
    // after timeoutMs on our clock (the request is then forgotten).
    template <typename Result>
    void awaitAnswer(const QString& id, std::function<void(const Result&)> handler,
                     int64_t timeoutMs, Result timedOut,
                     Result (*fromAnswer)(const CordwireMessage&));
    void sendAnnounce();
    void readAvailable(uint64_t generation);
    void handleLine(QByteArrayView line);
    void dispatchIncoming(const Envelope& envelope);
    QDateTime nowPlus(double seconds) const;

    const QString socketPath_;
    Clock& clock_;

    mutable std::mutex stateMutex_; // guards currentState_ and stateObservers_
    CordwireState currentState_;
    std::vector<StateObserver> stateObservers_;

    std::mutex subsMutex_; // guards subscriptions_
    std::map<QString, std::vector<MessageHandler>> subscriptions_;

    CordwirePendingReplies pending_;

    // Owned by the network queue: only its blocks touch these.
    QPointer<QObject> callbackContext_;
    bool hasCallbackContext_ = false;
    std::optional<QString> ourAppName_;
    QLocalSocket* socket_ = nullptr;
    // Bumped whenever the current socket is replaced or dropped; reports of an older socket
    // carry an older number and change nothing.
    uint64_t generation_ = 0;
    CordwireLineFramer framer_;
    bool wasIntentionalDisconnect_ = false;
    int reconnectAttempt_ = 0;
    ClockTimerHandle reconnectTimer_;
    std::unique_ptr<SerialQueue> privateCallbackQueue_;

    // Last member, so it stops first: nothing it runs can reach a field already destroyed.
    SerialQueue networkQueue_;
};
