/*
 * Runs the client side of the hub link. Public calls may come from any thread and hand their work
 * to the network queue, which alone touches the socket, the framer, the generation counter and the
 * reconnect timer. Once the socket connects, the client announces itself. The hub's reply carrying
 * a session_id moves AwaitingAnnounce to Connected and re-sends every subscription. Each incoming
 * line is decoded and dispatched: replies go to waiting requests by ref, pings are answered, and
 * notifies reach their topic's handlers, always posted to the callback target. Losing the socket
 * fails waiting requests and, unless disconnect ran, schedules a reconnect whose delay depends on
 * the attempt number.
 */
#include "cordwire/CordwireClientImpl.h"

#include "cordwire/CordwireSocketPath.h"
#include "cordwire/CordwireTiming.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QLocalSocket>
#include <algorithm>
#include <cmath>

namespace {

// An empty payload is left out of the envelope.
std::optional<QJsonObject> payloadUnlessEmpty(const QJsonObject& payload) {
    // Both notify paths and query use this, so an empty payload object and no payload produce the
    // same line on the wire.
    if (payload.isEmpty()) {
        return std::nullopt;
    }
    return payload;
}

} // namespace

// clock_ is a reference, so a clock passed in the options must outlive the client.
CordwireClientImpl::CordwireClientImpl(Options options)
    : socketPath_(options.socketPath.isEmpty() ? cordwireSocketPath() : options.socketPath),
      clock_(options.clock ? *options.clock : Clock::system()),
      networkQueue_("com.kelvarin.cordwire.network") {}

CordwireClientImpl::~CordwireClientImpl() {
    // Requests still waiting are dropped unanswered: their owners may be going away too.
    networkQueue_.sync([this] {
        wasIntentionalDisconnect_ = true;
        cancelReconnect();
        dropConnection();
        pending_.takeAll();
    });
}

CordwireClientImpl& CordwireClientImpl::shared() {
    // Never destroyed: its thread and socket must not be torn down after the application object.
    static CordwireClientImpl* instance = new CordwireClientImpl();
    return *instance;
}

CordwireState CordwireClientImpl::currentState() const {
    std::lock_guard lock(stateMutex_);
    return currentState_;
}

void CordwireClientImpl::addStateObserver(StateObserver observer) {
    std::lock_guard lock(stateMutex_);
    stateObservers_.push_back(std::move(observer));
}

void CordwireClientImpl::connect(const QString& appName, QObject* callbackContext) {
    QPointer<QObject> context(callbackContext);
    // Runs synchronously, so on return any earlier link is gone, the name and callback target are
    // set, and the first Connecting state has been posted; calling connect again simply restarts
    // the link.
    networkQueue_.sync([&] {
        dropConnection();
        cancelReconnect();
        ourAppName_ = appName;
        if (context) {
            callbackContext_ = context;
        } else {
            // Made once and reused by later connects that pass no context.
            if (!privateCallbackQueue_) {
                privateCallbackQueue_ =
                    std::make_unique<SerialQueue>("com.kelvarin.cordwire.callbacks");
            }
            callbackContext_ = privateCallbackQueue_->context();
        }
        hasCallbackContext_ = true;
        wasIntentionalDisconnect_ = false;
        // Reset so the back-off of the next loss starts again from the first attempt;
        // Connecting{1} names this first try.
        reconnectAttempt_ = 0;
        transition(CordwireState::Connecting{1});
        startConnection();
    });
}

void CordwireClientImpl::disconnect() {
    // Order matters: the flag and the cancelled timer stop any reconnect, dropping the socket
    // bumps the generation so its queued reports are ignored, clearing subscriptions keeps a later
    // connect from re-sending them, and only then are requests failed and Disconnected posted.
    networkQueue_.sync([this] {
        wasIntentionalDisconnect_ = true;
        cancelReconnect();
        dropConnection();
        {
            std::lock_guard lock(subsMutex_);
            subscriptions_.clear();
        }
        failOutstandingRequests("client disconnected intentionally");
        transition(CordwireState::Disconnected{});
    });
}

// The handler is stored at once under the lock, while the envelope goes out later on the network
// queue; if no session is open it is dropped, but resubscribeAll sends the topic when one opens.
// Each call adds a handler and sends again.
void CordwireClientImpl::subscribe(const QString& topic, MessageHandler handler) {
    {
        std::lock_guard lock(subsMutex_);
        subscriptions_[topic].push_back(std::move(handler));
    }
    postFromUs("subscribe", [topic](Envelope& envelope) { envelope.topic = topic; });
}

// Removes every handler of the topic, not just one.
void CordwireClientImpl::unsubscribe(const QString& topic) {
    {
        std::lock_guard lock(subsMutex_);
        subscriptions_.erase(topic);
    }
    postFromUs("unsubscribe", [topic](Envelope& envelope) { envelope.topic = topic; });
}

void CordwireClientImpl::notifyToRecipients(const QStringList& recipients,
                                            const QJsonObject& payload) {
    postFromUs("notify", [recipients, payload](Envelope& envelope) {
        // One recipient goes out as a plain string and several as an array: {"a"} gives "to":"a",
        // {"a","b"} gives "to":["a","b"].
        envelope.to = recipients.size() == 1 ? QJsonValue(recipients.front())
                                             : QJsonValue(QJsonArray::fromStringList(recipients));
        envelope.payload = payloadUnlessEmpty(payload);
    });
}

void CordwireClientImpl::notifyTopic(const QString& topic, const QJsonObject& payload) {
    postFromUs("notify", [topic, payload](Envelope& envelope) {
        envelope.topic = topic;
        envelope.payload = payloadUnlessEmpty(payload);
    });
}

void CordwireClientImpl::stateSet(const QString& key, const QJsonValue& value) {
    postFromUs("state-set", [key, value](Envelope& envelope) {
        // An undefined value would vanish from the object; it deletes the key like null does.
        envelope.payload =
            QJsonObject{{"key", key}, {"value", value.isUndefined() ? QJsonValue() : value}};
    });
}

void CordwireClientImpl::stateDelete(const QString& key) {
    // A null value deletes the key, so a delete is a state-set with null.
    stateSet(key, QJsonValue());
}

void CordwireClientImpl::stateGet(const QString& key, StateGetHandler handler) {
    networkQueue_.async([this, key, handler = std::move(handler)] {
        if (answeredNotConnected(handler)) {
            return;
        }
        const QString id = newRequestId();
        // No local time-out: the answer or the next loss of the connection ends it.
        pending_.add(id, [handler](const CordwireMessage& answer) {
            handler(stateGetResultFromAnswer(answer));
        });
        sendFromUs("state-get", [&](Envelope& envelope) {
            envelope.id = id;
            envelope.payload = QJsonObject{{"key", key}};
        });
    });
}

void CordwireClientImpl::query(const QString& to, const QString& topic, const QJsonObject& payload,
                               int64_t timeoutMs, QueryHandler reply) {
    networkQueue_.async([this, to, topic, payload, timeoutMs, reply = std::move(reply)] {
        if (answeredNotConnected(reply)) {
            return;
        }
        const QString id = newRequestId();
        // Outlasts the hub's own time-out, so the hub's "timeout" answer can still arrive.
        const int64_t localMs = queryLocalTimeoutMs(timeoutMs);
        // Registered before sending so the timer runs even when send drops the envelope; the
        // caller then gets queryTimeoutError after localMs.
        awaitAnswer<CordwireQueryResult>(id, reply, localMs, queryTimeoutError(localMs),
                                         queryResultFromAnswer);
        sendFromUs("query", [&](Envelope& envelope) {
            envelope.id = id;
            envelope.to = QJsonValue(to);
            envelope.topic = topic;
            envelope.timeoutMs = timeoutMs;
            envelope.payload = payloadUnlessEmpty(payload);
        });
    });
}

void CordwireClientImpl::ping(int64_t timeoutMs, PingHandler completion) {
    networkQueue_.async([this, timeoutMs, completion = std::move(completion)] {
        if (answeredNotConnected(completion)) {
            return;
        }
        const QString id = newRequestId();
        // The ping waits exactly timeoutMs locally, since the hub is not asked to time anything.
        awaitAnswer<CordwirePingResult>(id, completion, timeoutMs, {pingTimeoutError(timeoutMs)},
                                        pingResultFromAnswer);
        sendFromUs("ping", [&](Envelope& envelope) { envelope.id = id; });
    });
}

bool CordwireClientImpl::waitForWritten(int64_t timeoutMs) {
    // A negative timeout becomes 0, so the deadline is already expired: the loop never runs and
    // the call only reports whether bytes are still waiting.
    const QDeadlineTimer deadline(std::max<int64_t>(timeoutMs, 0));
    bool written = true;
    // The queue runs blocks in order, so every send made before this call has been handed
    // to the socket when this block runs.
    networkQueue_.sync([&] {
        while (socket_ && socket_->state() == QLocalSocket::ConnectedState &&
               socket_->bytesToWrite() > 0 && !deadline.hasExpired()) {
            // At least 1 ms, so a deadline about to expire still gets one wait; a failed wait
            // (error or time-out) ends the loop.
            if (!socket_->waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
                break;
            }
        }
        // No socket or no connection counts as written, since send keeps nothing for later.
        written = !socket_ || socket_->state() != QLocalSocket::ConnectedState ||
                  socket_->bytesToWrite() == 0;
    });
    return written;
}

void CordwireClientImpl::transition(CordwireState state) {
    std::vector<StateObserver> observers;
    {
        std::lock_guard lock(stateMutex_);
        // Stored under the lock before posting, so currentState() already returns the new state
        // before any observer runs; observers are copied and then called outside the lock on the
        // callback target.
        currentState_ = state;
        observers = stateObservers_;
    }
    postCallback(callbackTarget(), [observers = std::move(observers), state = std::move(state)] {
        for (const auto& observer : observers) {
            observer(state);
        }
    });
}

QPointer<QObject> CordwireClientImpl::callbackTarget() const {
    if (hasCallbackContext_) {
        return callbackContext_;
    }
    return QPointer<QObject>(QCoreApplication::instance());
}

void CordwireClientImpl::startConnection() {
    dropConnection();
    // A partial line left by the old socket must not be joined to the new stream.
    framer_.clear();
    auto* socket = new QLocalSocket(networkQueue_.context());
    socket_ = socket;
    // Read after dropConnection has bumped the counter, so this socket's reports match generation_
    // until the next drop or replacement.
    const uint64_t generation = generation_;
    // Queued, so that a report made inside connectToServer() runs after this function, and
    // a report of a socket deleted meanwhile is never delivered.
    QObject::connect(
        socket, &QLocalSocket::connected, socket, [this, generation] { onSocketReady(generation); },
        Qt::QueuedConnection);
    QObject::connect(
        socket, &QLocalSocket::readyRead, socket, [this, generation] { readAvailable(generation); },
        Qt::QueuedConnection);
    QObject::connect(
        socket, &QLocalSocket::errorOccurred, socket,
        [this, generation, socket](QLocalSocket::LocalSocketError error) {
            // A call made in the wrong socket state is our mistake, not the hub going away.
            if (error == QLocalSocket::OperationError &&
                socket->state() == QLocalSocket::ConnectedState) {
                return;
            }
            // The reason carries the socket's own error text after a fixed prefix.
            onSocketLost(generation, "NWConnection failed: " + socket->errorString());
        },
        Qt::QueuedConnection);
    QObject::connect(
        socket, &QLocalSocket::disconnected, socket,
        [this, generation] { onSocketLost(generation, "socket closed by the hub"); },
        Qt::QueuedConnection);
    socket->connectToServer(socketPath_);
}

void CordwireClientImpl::dropConnection() {
    // Bumped even when there is no socket, so queued reports of an already dropped socket stay
    // stale.
    ++generation_;
    if (QLocalSocket* socket = socket_) {
        socket_ = nullptr;
        // Signals are cut before abort, so the abort's own disconnected or error reports never
        // reach onSocketLost.
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        socket->deleteLater();
    }
}

void CordwireClientImpl::onSocketReady(uint64_t generation) {
    if (generation != generation_) {
        return;
    }
    // The state is set before announcing because dispatchIncoming accepts the session reply only
    // while AwaitingAnnounce.
    transition(CordwireState::AwaitingAnnounce{});
    sendAnnounce();
}

void CordwireClientImpl::onSocketLost(uint64_t generation, const QString& reason) {
    if (generation != generation_) {
        return;
    }
    // Lines that arrived with the end of the stream are still dispatched.
    readAvailable(generation);
    // A line read just above can end the session itself (endStuckSession bumps the generation);
    // this check keeps that loss from being handled a second time.
    if (generation != generation_) {
        return;
    }
    // The end of the stream counts as a lost connection: the hub is gone, so waiting requests
    // fail now and the link comes back by itself once the hub does.
    dropConnection();
    failOutstandingRequests(reason);
    if (wasIntentionalDisconnect_) {
        transition(CordwireState::Disconnected{});
    } else {
        scheduleReconnect();
    }
}

void CordwireClientImpl::failOutstandingRequests(const QString& reason) {
    const std::vector<CordwirePendingReplies::ReplyCallback> replies = pending_.takeAll();
    if (replies.empty()) {
        return;
    }
    // Every waiting request gets the same connection-lost answer, each posted as its own callback.
    const CordwireMessage answer = connectionLostAnswer(reason);
    const QPointer<QObject> target = callbackTarget();
    for (const auto& reply : replies) {
        postCallback(target, [reply, answer] { reply(answer); });
    }
}

void CordwireClientImpl::scheduleReconnect() {
    if (wasIntentionalDisconnect_) {
        return;
    }
    // The counter grows with each loss that has no session in between: after two failed tries this
    // is attempt 3. openSession and connect reset it.
    const int attempt = ++reconnectAttempt_;
    transition(CordwireState::Reconnecting{nowPlus(reconnectDelaySec(attempt)), attempt});
    // Cancelled just before the new timer is started, so at most one reconnect waits at a time.
    cancelReconnect();
    reconnectTimer_ = clock_.startTimer(reconnectDelayMs(attempt), networkQueue_.context(),
                                        [this] { performReconnect(); });
}

void CordwireClientImpl::cancelReconnect() {
    if (reconnectTimer_) {
        reconnectTimer_->cancel();
        reconnectTimer_.reset();
    }
}

void CordwireClientImpl::performReconnect() {
    // The timer has fired, so only its handle is cleared; Connecting then carries the same attempt
    // number as the Reconnecting before it.
    reconnectTimer_.reset();
    if (wasIntentionalDisconnect_) {
        return;
    }
    transition(CordwireState::Connecting{reconnectAttempt_});
    startConnection();
}

void CordwireClientImpl::resubscribeAll() {
    // Only topic names are copied under the lock, and the sends happen outside it; the handlers
    // stay where they are.
    std::vector<QString> topics;
    {
        std::lock_guard lock(subsMutex_);
        for (const auto& [topic, handlers] : subscriptions_) {
            topics.push_back(topic);
        }
    }
    for (const QString& topic : topics) {
        sendFromUs("subscribe", [&](Envelope& envelope) { envelope.topic = topic; });
    }
}

void CordwireClientImpl::openSession(const QString& sessionId) {
    // Connected is stamped with the client clock's current time.
    transition(CordwireState::Connected{sessionId, nowPlus(0)});
    reconnectAttempt_ = 0;
    resubscribeAll();
}

void CordwireClientImpl::send(const Envelope& envelope) {
    // Nothing is queued: without a connected socket the envelope is lost, like one too large.
    if (!socket_ || socket_->state() != QLocalSocket::ConnectedState) {
        return;
    }
    // An envelope that cannot be framed (unwritable or too large) is dropped without a report.
    if (const std::optional<QByteArray> bytes = frameEnvelope(envelope)) {
        const int64_t waiting = socket_->bytesToWrite();
        // If the bytes still waiting plus this envelope exceed kMaxUnsentBytes, the session ends
        // instead of growing the write buffer.
        if (waiting + bytes->size() > kMaxUnsentBytes) {
            endStuckSession(waiting);
            return;
        }
        socket_->write(*bytes);
    }
}

void CordwireClientImpl::endStuckSession(int64_t waitingBytes) {
    const QString reason =
        QStringLiteral("hub stopped reading: %1 bytes waiting to be sent; session ended")
            .arg(waitingBytes);
    dropConnection();
    failOutstandingRequests(reason);
    // Observers see Failed(reason) and then, through scheduleReconnect, Reconnecting, in that
    // order.
    transition(CordwireState::Failed{reason});
    scheduleReconnect();
}

void CordwireClientImpl::sendFromUs(const QString& type,
                                    const std::function<void(Envelope&)>& fill) {
    // The name is set by connect; until then every send, including replies to pings, is skipped.
    if (!ourAppName_) {
        return;
    }
    Envelope envelope;
    envelope.type = type;
    envelope.from = *ourAppName_;
    if (fill) {
        fill(envelope);
    }
    send(envelope);
}

void CordwireClientImpl::postFromUs(const QString& type, std::function<void(Envelope&)> fill) {
    // Blocks run in posting order, so sends from one thread leave in the order they were called.
    networkQueue_.async([this, type, fill = std::move(fill)] { sendFromUs(type, fill); });
}

template <typename Result>
bool CordwireClientImpl::answeredNotConnected(const std::function<void(const Result&)>& handler) {
    if (ourAppName_) {
        return false;
    }
    // Posted rather than called inline, so a handler never runs inside the call that made the
    // request.
    postCallback(callbackTarget(), [handler] { handler(Result{notConnectedError()}); });
    return true;
}

template <typename Result>
void CordwireClientImpl::awaitAnswer(const QString& id, std::function<void(const Result&)> handler,
                                     int64_t timeoutMs, Result timedOut,
                                     Result (*fromAnswer)(const CordwireMessage&)) {
    // The same shot is held by both the timer and the pending reply, so either path can deliver.
    // The timer also takes the id out of pending_, so a late answer finds no entry and is dropped
    // in dispatchIncoming.
    auto shot = std::make_shared<OneShot<Result>>(std::move(handler), callbackTarget());
    ClockTimerHandle timer = clock_.startTimer(timerDelayMs(timeoutMs), networkQueue_.context(),
                                               [this, id, shot, timedOut = std::move(timedOut)] {
                                                   pending_.take(id);
                                                   shot->fire(timedOut);
                                               });
    pending_.add(
        id, [shot, fromAnswer](const CordwireMessage& answer) { shot->fire(fromAnswer(answer)); },
        timer);
}

void CordwireClientImpl::sendAnnounce() {
    // The announce carries a fresh id, but its reply is recognised by session_id and the current
    // state, not by ref.
    sendFromUs("announce", [](Envelope& envelope) { envelope.id = newRequestId(); });
}

void CordwireClientImpl::readAvailable(uint64_t generation) {
    // Reads in chunks of at most kReceiveChunkBytes; the generation is checked on each pass and
    // for each line, since handling a line may drop the socket.
    while (generation == generation_ && socket_ && socket_->bytesAvailable() > 0) {
        const QByteArray chunk = socket_->read(kReceiveChunkBytes);
        if (chunk.isEmpty()) {
            break;
        }
        // A line may end the session (a reply that finds the hub stuck): the rest of the
        // chunk belongs to it and is dropped.
        framer_.feed(chunk, [this, generation](QByteArrayView line) {
            if (generation == generation_) {
                handleLine(line);
            }
        });
    }
}

void CordwireClientImpl::handleLine(QByteArrayView line) {
    // Lines that fail to decode are ignored, with no state change and no log.
    EnvelopeDecodeResult decoded = Envelope::decode(line);
    if (const Envelope* envelope = std::get_if<Envelope>(&decoded)) {
        dispatchIncoming(*envelope);
    }
    // A line that is not an envelope is dropped; the next one is read as usual.
}

void CordwireClientImpl::dispatchIncoming(const Envelope& envelope) {
    // A session is opened only by a reply from kHubName while the state is AwaitingAnnounce. Any
    // other reply, even one with a session_id, falls through to ordinary matching by ref.
    if (envelope.type == "reply" && envelope.from == kHubName && envelope.payload) {
        const QJsonValue sessionId = envelope.payload->value("session_id");
        if (sessionId.isString() && currentState().is<CordwireState::AwaitingAnnounce>()) {
            openSession(sessionId.toString());
            return;
        }
    }
    if (envelope.type == "reply") {
        if (envelope.ref) {
            // take removes the entry, so a second answer with the same ref finds nothing.
            if (auto reply = pending_.take(*envelope.ref)) {
                postCallback(callbackTarget(),
                             [reply = std::move(*reply), message = messageFromEnvelope(envelope)] {
                                 reply(message);
                             });
            }
        }
        return; // unknown, late or duplicate answers are dropped
    }
    // The ping is answered at once with a reply addressed to its sender, with ref set to the
    // ping's id.
    if (envelope.type == "ping" && envelope.id) {
        sendFromUs("reply", [&](Envelope& answer) {
            answer.to = QJsonValue(envelope.from);
            answer.ref = envelope.id;
        });
        return;
    }
    if (envelope.type == "notify" && envelope.topic) {
        std::vector<MessageHandler> handlers;
        {
            std::lock_guard lock(subsMutex_);
            if (auto it = subscriptions_.find(*envelope.topic); it != subscriptions_.end()) {
                // Handlers are copied under the lock, then each is posted separately with the same
                // message, outside the lock.
                handlers = it->second;
            }
        }
        if (handlers.empty()) {
            return;
        }
        const CordwireMessage message = messageFromEnvelope(envelope);
        const QPointer<QObject> target = callbackTarget();
        for (auto& handler : handlers) {
            postCallback(target, [handler = std::move(handler), message] { handler(message); });
        }
    }
    // Anything else (queries to us, announces, direct notifications) is dropped unanswered.
}

QDateTime CordwireClientImpl::nowPlus(double seconds) const {
    // Rounded to whole milliseconds: nowSec 100.0004 plus 2 s gives 102000.4 ms, stored as 102000.
    const double ms = std::round((clock_.nowSec() + seconds) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}
