/*
 * A local-socket server that accepts client connections, splits each connection's incoming bytes
 * into newline-ended JSON envelopes, and appends them all to one shared list in arrival order. It
 * can also answer "announce" envelopes with a reply carrying a numbered session id. start() tears
 * down any earlier state through stop() and then listens. onNewConnection keeps each accepted
 * socket and routes its readyRead to onReadyRead. Tests read the list directly or through
 * waitForEnvelope, which serves the event loop while it waits. send and sendRaw write only to the
 * most recently accepted socket.
 */
#include "support/FakeCordwireHub.h"

#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>

FakeCordwireHub::FakeCordwireHub(QString path) : path_(std::move(path)) {}

FakeCordwireHub::~FakeCordwireHub() {
    stop();
}

bool FakeCordwireHub::start() {
    stop();
    // Removing any leftover server at the path lets listen succeed when an earlier run left its
    // socket behind.
    QLocalServer::removeServer(path_);
    server_ = new QLocalServer;
    // The connection's context is server_, so the handler goes away when stop deletes the server.
    QObject::connect(server_, &QLocalServer::newConnection, server_, [this] { onNewConnection(); });
    return server_->listen(path_);
}

void FakeCordwireHub::stop() {
    for (QLocalSocket* socket : sockets_) {
        // Every signal is cut before the socket is closed, so no late readyRead reaches
        // onReadyRead after the buffers are cleared.
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->disconnectFromServer();
        socket->deleteLater();
    }
    sockets_.clear();
    // received_, accepted_ and sessions_ are not reset, so envelopes and counts carry over across
    // stop and start.
    buffers_.clear();
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
}

std::vector<QJsonObject> FakeCordwireHub::receivedOfType(const QString& type) const {
    std::vector<QJsonObject> result;
    for (const QJsonObject& envelope : received_) {
        if (envelope.value("type").toString() == type) {
            result.push_back(envelope);
        }
    }
    return result;
}

int FakeCordwireHub::openConnections() const {
    int open = 0;
    // Sockets whose client has closed stay in sockets_ until stop, so only those still in
    // ConnectedState are counted.
    for (QLocalSocket* socket : sockets_) {
        open += socket->state() == QLocalSocket::ConnectedState ? 1 : 0;
    }
    return open;
}

void FakeCordwireHub::stopReading() {
    for (QLocalSocket* socket : sockets_) {
        QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
        // Once this little is buffered the socket takes nothing more from the system.
        socket->setReadBufferSize(1);
    }
}

void FakeCordwireHub::send(const QJsonObject& envelope) {
    // Compact JSON plus a newline is the same framing that onReadyRead splits on.
    sendRaw(QJsonDocument(envelope).toJson(QJsonDocument::Compact) + "\n");
}

void FakeCordwireHub::sendRaw(const QByteArray& bytes) {
    // With no connection accepted yet, the bytes are dropped and nothing is queued for later.
    if (!sockets_.empty()) {
        sockets_.back()->write(bytes);
        sockets_.back()->flush();
    }
}

QJsonObject FakeCordwireHub::waitForEnvelope(const QString& type, size_t from, const QString& ref,
                                             int timeoutMs) {
    QJsonObject found;
    waitUntil(
        [&] {
            // Scanning from `from` lets a test pass received().size() taken before an action, so
            // older envelopes are ignored. An empty ref matches any envelope, and the first match
            // wins.
            for (size_t i = from; i < received_.size(); ++i) {
                const QJsonObject& e = received_[i];
                if (e.value("type").toString() == type &&
                    (ref.isEmpty() || e.value("ref").toString() == ref)) {
                    found = e;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

void FakeCordwireHub::onNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Detaching from the server means deleting the server in stop does not delete the socket.
        // The socket is freed by its deleteLater instead.
        socket->setParent(nullptr);
        ++accepted_;
        sockets_.push_back(socket);
        QObject::connect(socket, &QLocalSocket::readyRead, socket,
                         [this, socket] { onReadyRead(socket); });
    }
}

void FakeCordwireHub::onReadyRead(QLocalSocket* socket) {
    // The per-socket buffer keeps an unfinished line between reads. For example, "{a}\n{b" records
    // {a} and leaves "{b" for the next readyRead.
    QByteArray& buffer = buffers_[socket];
    buffer.append(socket->readAll());
    qsizetype lf;
    while ((lf = buffer.indexOf('\n')) >= 0) {
        const QByteArray line = buffer.left(lf);
        buffer.remove(0, lf + 1);
        // A line that is not a JSON object becomes an empty QJsonObject, which is still recorded.
        const QJsonObject envelope = QJsonDocument::fromJson(line).object();
        received_.push_back(envelope);
        // The numbering is shared across all connections: the first announce gets "session-1", the
        // next "session-2". The reply's ref is the announce's id, and it goes back on the socket
        // that sent the announce.
        if (answersAnnounce && envelope.value("type").toString() == "announce") {
            ++sessions_;
            const QJsonObject answer{
                {"v", 1},
                {"type", "reply"},
                {"from", "HUB"},
                {"ref", envelope.value("id")},
                {"payload", QJsonObject{{"session_id", QString("session-%1").arg(sessions_)}}}};
            socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + "\n");
        }
    }
}
