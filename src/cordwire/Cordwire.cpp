/*
 * Forwards each Cordwire call to the single process-wide client, fills in a default timeout where
 * an overload leaves one out, and holds no state of its own.
 */
#include "cordwire/Cordwire.h"

namespace Cordwire {

namespace {
// One second; used only by the ping overload that takes no timeout.
constexpr int64_t kDefaultPingTimeoutMs = 1000;
// Every call looks up the shared client afresh, so all of them reach the same instance.
CordwireClientImpl& client() {
    return CordwireClientImpl::shared();
}
} // namespace

CordwireState connectionState() {
    return client().currentState();
}

void onStateChange(CordwireClientImpl::StateObserver observer) {
    client().addStateObserver(std::move(observer));
}

void connect(const QString& appName, QObject* callbackContext) {
    client().connect(appName, callbackContext);
}

void disconnect() {
    client().disconnect();
}

void subscribe(const QString& topic, CordwireClientImpl::MessageHandler handler) {
    client().subscribe(topic, std::move(handler));
}

void unsubscribe(const QString& topic) {
    client().unsubscribe(topic);
}

void notifyTo(const QString& recipient, const QJsonObject& payload) {
    // A single recipient is wrapped in a one-element list so both overloads take the same client
    // path.
    client().notifyToRecipients(QStringList{recipient}, payload);
}

void notifyTo(const QStringList& recipients, const QJsonObject& payload) {
    client().notifyToRecipients(recipients, payload);
}

void notifyTopic(const QString& topic, const QJsonObject& payload) {
    client().notifyTopic(topic, payload);
}

void stateSet(const QString& key, const QJsonValue& value) {
    client().stateSet(key, value);
}

void stateDelete(const QString& key) {
    client().stateDelete(key);
}

void stateGet(const QString& key, CordwireClientImpl::StateGetHandler handler) {
    client().stateGet(key, std::move(handler));
}

void query(const QString& to, const QString& topic, const QJsonObject& payload, int64_t timeoutMs,
           CordwireClientImpl::QueryHandler reply) {
    client().query(to, topic, payload, timeoutMs, std::move(reply));
}

void query(const QString& to, const QString& topic, const QJsonObject& payload,
           CordwireClientImpl::QueryHandler reply) {
    // The query default comes from kPublicDefaultQueryTimeoutMs, unlike ping's local constant.
    client().query(to, topic, payload, kPublicDefaultQueryTimeoutMs, std::move(reply));
}

void ping(int64_t timeoutMs, CordwireClientImpl::PingHandler completion) {
    client().ping(timeoutMs, std::move(completion));
}

void ping(CordwireClientImpl::PingHandler completion) {
    client().ping(kDefaultPingTimeoutMs, std::move(completion));
}

} // namespace Cordwire
