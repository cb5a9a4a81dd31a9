#pragma once

#include "support/Wait.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <map>
#include <vector>

class QLocalServer;
class QLocalSocket;

// A stand-in for the station's message hub: a local socket server on the test's thread that
// records every envelope it receives, answers announces with a new session id, and sends
// whatever a test asks it to.
class FakeCordwireHub {
public:
    explicit FakeCordwireHub(QString path);
    ~FakeCordwireHub();
    FakeCordwireHub(const FakeCordwireHub&) = delete;
    FakeCordwireHub& operator=(const FakeCordwireHub&) = delete;

    bool start();
    // Closes the listener and every connection (its pending output is written first).
    void stop();
    const QString& path() const { return path_; }

    bool answersAnnounce = true;

    // Every envelope received, from every connection, in order of arrival.
    const std::vector<QJsonObject>& received() const { return received_; }
    std::vector<QJsonObject> receivedOfType(const QString& type) const;
    int connectionsAccepted() const { return accepted_; }
    int openConnections() const;
    int sessionsOpened() const { return sessions_; }

    // The connections open now stop reading, as a hung hub does: what the client writes piles
    // up in its own socket. Later connections read as usual.
    void stopReading();

    // To the newest connection.
    void send(const QJsonObject& envelope);
    void sendRaw(const QByteArray& bytes);

    // Waits, serving the event loop, until an envelope of that type (and ref, when given)
    // has arrived since the index `from`; returns it, or an empty object after timeoutMs.
    QJsonObject waitForEnvelope(const QString& type, size_t from = 0, const QString& ref = {},
                                int timeoutMs = 10000);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);

    QString path_;
    QLocalServer* server_ = nullptr;
    std::vector<QLocalSocket*> sockets_;
    std::map<QLocalSocket*, QByteArray> buffers_;
    std::vector<QJsonObject> received_;
    int accepted_ = 0;
    int sessions_ = 0;
};
