#pragma once

// What the two link servers share: their own queue with a LinkTransport on it, the
// transport's events handed to the server's session, the port, the listener's status and
// the log lines about listening. Session is the server's logic without sockets
// (AudioLinkSession, MarkerLinkSession).

#include "capture/LinkTransport.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// A state of the listener, as reported to onListenerStateChange.
struct ListenerState {
    enum class Kind { ready, failed, cancelled };
    Kind kind = Kind::ready;
    std::string error; // failed only
};

template <typename Session> class LinkServer {
public:
    using ListenerReport = std::function<void(const ListenerState&)>;

    // callbacks are the owner's, read when an event comes; the queue is named by
    // linkQueueLabel(queueSuffix). reportListener, when given, hears every change of the
    // listener's state on the queue, but not the closing done by the destructor.
    LinkServer(const typename Session::Callbacks& callbacks, uint16_t port, const char* queueSuffix,
               std::string_view logPrefix, ListenerReport reportListener = {});
    // Closes what is still open, without reports; the owner calls stop() first.
    ~LinkServer() { shutDown(false); }

    LinkServer(const LinkServer&) = delete;
    LinkServer& operator=(const LinkServer&) = delete;

    // Both may be called from any thread, also from a callback; they return when done.
    void start();
    void stop() { shutDown(true); }

    uint16_t port() const { return port_.load(); }
    // Bytes of the current client kept by the session between reads.
    size_t pendingBytes() const;
    // Those plus the bytes the current client's socket holds that no read has taken yet.
    size_t bufferedBytes() const;

private:
    enum class ListenerStatus { none, listening, failed };

    LinkEvents eventsForSession();
    void listenerFailed(const std::string& error);
    void shutDown(bool reportClosing);
    void report(const ListenerState& state) const {
        if (reportListener_) {
            reportListener_(state);
        }
    }
    void log(const std::string& message) const { logLine(logPrefix_, message); }

    const uint16_t requestedPort_;
    const std::string logPrefix_;
    const ListenerReport reportListener_;
    std::atomic<uint16_t> port_;
    ListenerStatus listener_ = ListenerStatus::none;
    std::shared_ptr<LinkTransport> transport_;
    Session session_;
    mutable SerialQueue queue_; // last: stopped first, while everything its blocks use is alive
};

template <typename Session>
LinkServer<Session>::LinkServer(const typename Session::Callbacks& callbacks, uint16_t port,
                                const char* queueSuffix, std::string_view logPrefix,
                                ListenerReport reportListener)
    : requestedPort_(port), logPrefix_(logPrefix), reportListener_(std::move(reportListener)),
      port_(port), session_(callbacks, {[this](LinkConnectionId id) {
                                            if (transport_) {
                                                transport_->cancel(id);
                                            }
                                        },
                                        [this](LinkConnectionId id) {
                                            if (transport_) {
                                                transport_->read(id);
                                            }
                                        }}),
      queue_(linkQueueLabel(queueSuffix)) {}

template <typename Session> void LinkServer<Session>::start() {
    queue_.sync([this] {
        if (listener_ != ListenerStatus::none) {
            return; // listening, or failed until stop()
        }
        auto transport = std::make_shared<LinkTransport>(logPrefix_, eventsForSession());
        std::string error;
        const auto result = transport->listen(requestedPort_, error);
        if (result == LinkTransport::ListenResult::unusable) {
            log("NWListener(create) failed: " + error);
            return;
        }
        transport_ = std::move(transport);
        listener_ = ListenerStatus::listening;
        if (result == LinkTransport::ListenResult::listening) {
            port_ = transport_->port();
        }
        log("listening on " + std::to_string(port_.load()));
        if (result == LinkTransport::ListenResult::portInUse) {
            listenerFailed(error);
        } else {
            report({ListenerState::Kind::ready, {}});
        }
    });
}

template <typename Session> LinkEvents LinkServer<Session>::eventsForSession() {
    LinkEvents events;
    events.accepted = [this](LinkConnectionId id) {
        session_.acceptConnection(id);
        session_.connectionReady(id);
    };
    events.readCompleted = [this](LinkConnectionId id, std::span<const uint8_t> bytes,
                                  bool endOfStream, const std::optional<std::string>& error) {
        session_.readCompleted(id, bytes, endOfStream, error);
    };
    events.failed = [this](LinkConnectionId id, const std::string& error) {
        session_.connectionFailed(id, error);
    };
    events.cancelled = [this](LinkConnectionId id) { session_.connectionCancelled(id); };
    events.listenerFailed = [this](const std::string& error) { listenerFailed(error); };
    return events;
}

template <typename Session> void LinkServer<Session>::listenerFailed(const std::string& error) {
    listener_ = ListenerStatus::failed;
    report({ListenerState::Kind::failed, error});
    log("listener failed: " + error);
}

template <typename Session> void LinkServer<Session>::shutDown(bool reportClosing) {
    queue_.sync([this, reportClosing] {
        session_.stop();
        if (listener_ == ListenerStatus::none) {
            return;
        }
        listener_ = ListenerStatus::none;
        // Closed at once, freed on a later turn: this may run inside one of its own events.
        auto transport = std::move(transport_);
        transport->close();
        queue_.async([transport] {});
        if (reportClosing) {
            report({ListenerState::Kind::cancelled, {}});
        }
    });
}

template <typename Session> size_t LinkServer<Session>::pendingBytes() const {
    size_t bytes = 0;
    queue_.sync([&] { bytes = session_.pendingBytes(); });
    return bytes;
}

template <typename Session> size_t LinkServer<Session>::bufferedBytes() const {
    size_t bytes = 0;
    queue_.sync([&] {
        bytes = session_.pendingBytes();
        if (transport_ && session_.currentConnection()) {
            bytes += size_t(transport_->socketBufferedBytes(session_.currentConnection()));
        }
    });
    return bytes;
}
