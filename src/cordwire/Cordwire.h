#pragma once

// The hub client's public face: every call forwards to the one process-wide client. All calls
// return at once; observers, handlers and completions run on the callback context given at
// connect (the main thread before any connect).

#include "cordwire/CordwireClientImpl.h"
#include "cordwire/CordwireTypes.h"

namespace Cordwire {

CordwireState connectionState();
void onStateChange(CordwireClientImpl::StateObserver observer);
void connect(const QString& appName, QObject* callbackContext);
void disconnect();

void subscribe(const QString& topic, CordwireClientImpl::MessageHandler handler);
void unsubscribe(const QString& topic);
void notifyTo(const QString& recipient, const QJsonObject& payload = {});
void notifyTo(const QStringList& recipients, const QJsonObject& payload = {});
void notifyTopic(const QString& topic, const QJsonObject& payload = {});
void stateSet(const QString& key, const QJsonValue& value);
void stateDelete(const QString& key);
void stateGet(const QString& key, CordwireClientImpl::StateGetHandler handler);
// The reply callback gets exactly one outcome.
void query(const QString& to, const QString& topic, const QJsonObject& payload, int64_t timeoutMs,
           CordwireClientImpl::QueryHandler reply);
void query(const QString& to, const QString& topic, const QJsonObject& payload,
           CordwireClientImpl::QueryHandler reply);
// The completion gets exactly one outcome.
void ping(int64_t timeoutMs, CordwireClientImpl::PingHandler completion);
void ping(CordwireClientImpl::PingHandler completion);

} // namespace Cordwire
