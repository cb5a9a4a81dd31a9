#include "capture/LinkTransport.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <atomic>
#include <vector>

namespace {

std::vector<uint8_t> addressBytes(const QHostAddress& address) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 value = address.toIPv4Address();
        return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    }
    const Q_IPV6ADDR value = address.toIPv6Address();
    return std::vector<uint8_t>(value.c, value.c + 16);
}

std::string text(const QString& value) {
    return value.toStdString();
}

// Unique in the process, so a restarted server never mistakes a new client for an old one.
std::atomic<LinkConnectionId> gLastConnectionId{0};

} // namespace

// The suffix is appended with no separator added.
QString linkQueueLabel(const char* suffix) {
    const QString app = QCoreApplication::applicationName();
    return (app.isEmpty() ? QStringLiteral("Wavestow") : app) + QLatin1String(suffix);
}

bool isLoopbackPeer(std::span<const uint8_t> address) {
    if (address.size() == 4) {
        return address[0] == 127;
    }
    if (address.size() != 16) {
        return false;
    }
    const auto isZero = [](uint8_t b) { return b == 0; };
    if (std::all_of(address.begin(), address.begin() + 15, isZero)) {
        return address[15] == 1; // ::1
    }
    // ::ffff:127.x.y.z, an IPv4 loopback peer seen through an IPv6 socket
    return std::all_of(address.begin(), address.begin() + 10, isZero) && address[10] == 0xff &&
           address[11] == 0xff && address[12] == 127;
}

LinkTransport::LinkTransport(std::string_view logPrefix, LinkEvents events)
    : logPrefix_(logPrefix), events_(std::move(events)) {}

LinkTransport::~LinkTransport() {
    close();
}

// closed_ is set first so cancellation reports already queued by cancel() are dropped; forget()
// erases each entry, which ends the loop.
void LinkTransport::close() {
    closed_ = true;
    closeListeners();
    while (!connections_.empty()) {
        forget(connections_.begin()->first);
    }
}

// Only the IPv4 listener's failure counts: address in use gives portInUse, anything else unusable.
// With port 0 Qt picks a free port, and port_ takes it so ::1 listens on the same number.
LinkTransport::ListenResult LinkTransport::listen(uint16_t port, std::string& error) {
    auto* ipv4 = new QTcpServer(&context_);
    if (!ipv4->listen(QHostAddress::LocalHost, port)) {
        error = text(ipv4->errorString());
        const bool inUse = ipv4->serverError() == QAbstractSocket::AddressInUseError;
        delete ipv4;
        return inUse ? ListenResult::portInUse : ListenResult::unusable;
    }
    ipv4_ = ipv4;
    port_ = ipv4->serverPort();

    auto* ipv6 = new QTcpServer(&context_);
    if (ipv6->listen(QHostAddress::LocalHostIPv6, port_)) {
        ipv6_ = ipv6;
    } else {
        // A computer without IPv6 is served on 127.0.0.1 alone.
        logLine(logPrefix_,
                "not listening on ::1 (" + text(ipv6->errorString()) + "); serving 127.0.0.1 only");
        delete ipv6;
    }
    // Each lambda captures its server so acceptPending and acceptFailed know which listener fired.
    for (QTcpServer* server : {ipv4_, ipv6_}) {
        if (!server) {
            continue;
        }
        QObject::connect(server, &QTcpServer::newConnection, &context_,
                         [this, server] { acceptPending(server); });
        QObject::connect(server, &QTcpServer::acceptError, &context_,
                         [this, server] { acceptFailed(server); });
    }
    return ListenResult::listening;
}

void LinkTransport::closeListeners() {
    for (QTcpServer** server : {&ipv4_, &ipv6_}) {
        if (*server) {
            QObject::disconnect(*server, nullptr, &context_, nullptr);
            (*server)->close();
            (*server)->deleteLater(); // may be inside its own signal
            *server = nullptr;
        }
    }
}

void LinkTransport::acceptPending(QTcpServer* server) {
    // Stops draining once an accepted handler has closed the listeners, since closeListeners nulls
    // both members.
    while (server == ipv4_ || server == ipv6_) {
        QTcpSocket* socket = server->nextPendingConnection();
        if (!socket) {
            return;
        }
        socket->setParent(&context_);
        const QHostAddress peer = socket->peerAddress();
        if (!isLoopbackPeer(addressBytes(peer))) {
            logLine(logPrefix_, "refused a client from " + text(peer.toString()) +
                                    ": only this computer may connect");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Ids start at 1, leaving 0 free to mean no client in LinkSession.
        const LinkConnectionId id = ++gLastConnectionId;
        // Caps Qt's own buffer, so data beyond it stays in the system's socket buffer.
        socket->setReadBufferSize(kLinkMaxReadBytes);
        connections_[id].socket = socket;
        // readyRead leads to a read only when one was asked for; otherwise the bytes wait for
        // read().
        QObject::connect(socket, &QTcpSocket::readyRead, &context_, [this, id] {
            auto it = connections_.find(id);
            if (it != connections_.end() && it->second.readWanted) {
                scheduleRead(id);
            }
        });
        QObject::connect(socket, &QTcpSocket::errorOccurred, &context_,
                         [this, id, socket](QAbstractSocket::SocketError code) {
                             // Only the first error is kept; socketEnded or performRead reports
                             // it.
                             auto it = connections_.find(id);
                             // The peer's close shows as an error too; it is the end of the stream.
                             if (it != connections_.end() &&
                                 code != QAbstractSocket::RemoteHostClosedError &&
                                 !it->second.error) {
                                 it->second.error = text(socket->errorString());
                             }
                         });
        QObject::connect(socket, &QTcpSocket::disconnected, &context_,
                         [this, id] { socketEnded(id); });
        events_.accepted(id);
    }
}

void LinkTransport::acceptFailed(QTcpServer* server) {
    const std::string error = text(server->errorString());
    closeListeners();
    events_.listenerFailed(error);
}

// The cancelled event comes on a later turn, after the entry is gone; unknown ids report nothing.
void LinkTransport::cancel(LinkConnectionId id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    forget(id);
    QMetaObject::invokeMethod(
        &context_,
        [this, id] {
            if (!closed_) {
                events_.cancelled(id);
            }
        },
        Qt::QueuedConnection);
}

void LinkTransport::read(LinkConnectionId id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    it->second.readWanted = true;
    // Nothing buffered and no end yet: readyRead will schedule the read.
    if (it->second.socket->bytesAvailable() > 0 || it->second.ended) {
        scheduleRead(id);
    }
}

int64_t LinkTransport::socketBufferedBytes(LinkConnectionId id) const {
    auto it = connections_.find(id);
    return it == connections_.end() ? 0 : it->second.socket->bytesAvailable();
}

void LinkTransport::scheduleRead(LinkConnectionId id) {
    Connection& connection = connections_.at(id);
    // At most one queued performRead per connection.
    if (connection.readScheduled) {
        return;
    }
    connection.readScheduled = true;
    // Never inside the caller's own read handling: each read completes on a fresh turn.
    QMetaObject::invokeMethod(
        &context_, [this, id] { performRead(id); }, Qt::QueuedConnection);
}

void LinkTransport::performRead(LinkConnectionId id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    Connection& connection = it->second;
    connection.readScheduled = false;
    if (!connection.readWanted) {
        return;
    }
    if (connection.socket->bytesAvailable() > 0) {
        connection.readWanted = false;
        const QByteArray bytes = connection.socket->read(kLinkMaxReadBytes);
        // The end rides with the last bytes only after an error-free disconnect that this read
        // emptied; a pending error is reported by the next read.
        const bool endOfStream =
            connection.ended && !connection.error && connection.socket->bytesAvailable() == 0;
        events_.readCompleted(
            id, {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())},
            endOfStream, std::nullopt);
        if (endOfStream) {
            forget(id);
        }
        return;
    }
    if (!connection.ended) {
        return; // readyRead brings the next bytes
    }
    connection.readWanted = false;
    const std::optional<std::string> error = connection.error;
    if (!error) {
        events_.readCompleted(id, {}, true, std::nullopt);
        forget(id);
        return;
    }
    events_.readCompleted(id, {}, false, error);
    // The readCompleted handler may have cancelled the connection, and failed is then not sent.
    if (connections_.count(id)) {
        events_.failed(id, *error);
        forget(id);
    }
}

void LinkTransport::socketEnded(LinkConnectionId id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    it->second.ended = true;
    // With no read wanted, an error is reported at once; a clean end waits for the next read().
    if (it->second.readWanted) {
        scheduleRead(id); // the bytes still buffered go first, then the end
    } else if (it->second.error) {
        const std::string error = *it->second.error;
        forget(id);
        events_.failed(id, error);
    }
}

void LinkTransport::forget(LinkConnectionId id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    QTcpSocket* socket = it->second.socket;
    connections_.erase(it);
    // Disconnected before abort, so its handlers do not fire for a forgotten id.
    QObject::disconnect(socket, nullptr, &context_, nullptr);
    socket->abort();
    socket->deleteLater(); // may be inside its own signal
}
