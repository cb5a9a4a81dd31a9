#pragma once

// The TCP side of the playout program's links: listeners on the loopback addresses only,
// one bounded read at a time per client, and every socket event reported by connection id
// so the servers' logic never touches a socket.

#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class QTcpServer;
class QTcpSocket;

// Clients are numbered from 1 in the order they were accepted, across every transport of
// the process; 0 means none.
using LinkConnectionId = uint64_t;

// Largest single read; the socket's own buffer is capped at this too, so a slow owner makes
// the kernel buffers fill up and TCP flow control hold the sender back.
inline constexpr int64_t kLinkMaxReadBytes = 65536;

// Label of a link server's queue: the application's name followed by suffix.
QString linkQueueLabel(const char* suffix);

// Unsigned 32-bit integers on the wire, in either byte order, at any alignment.
inline uint32_t loadUInt32LE(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t loadUInt32BE(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// True for an address of this computer's loopback: 127.0.0.0/8, ::1 and IPv4-mapped
// 127.0.0.0/8. address holds 4 (IPv4) or 16 (IPv6) bytes in network order.
bool isLoopbackPeer(std::span<const uint8_t> address);

struct LinkEvents {
    // A new loopback client, already connected.
    std::function<void(LinkConnectionId)> accepted;
    // The read asked for by read(): 1 to kLinkMaxReadBytes bytes, possibly with the end of
    // the stream; or no bytes with the end of the stream; or an error.
    std::function<void(LinkConnectionId, std::span<const uint8_t> bytes, bool endOfStream,
                       const std::optional<std::string>& error)>
        readCompleted;
    // The connection ended in an error (reported after a pending read's error).
    std::function<void(LinkConnectionId, const std::string& error)> failed;
    // The connection was cancelled by cancel(); reported later, never from inside cancel().
    std::function<void(LinkConnectionId)> cancelled;
    // Accepting stopped for good; the listener accepts nothing until closed and reopened.
    std::function<void(const std::string& error)> listenerFailed;
};

// Lives on one SerialQueue: create, use and destroy it on that queue's thread only.
class LinkTransport {
public:
    enum class ListenResult { listening, portInUse, unusable };

    LinkTransport(std::string_view logPrefix, LinkEvents events);
    ~LinkTransport(); // close()

    LinkTransport(const LinkTransport&) = delete;
    LinkTransport& operator=(const LinkTransport&) = delete;

    // Listens on 127.0.0.1 and, on the same port, on ::1 when this computer has it.
    // Port 0 takes a free port; port() tells which.
    ListenResult listen(uint16_t port, std::string& error);
    uint16_t port() const { return port_; }
    // Closes the listeners and every connection; nothing is reported afterwards.
    void close();

    // Ends the connection at once; `cancelled` follows later.
    void cancel(LinkConnectionId id);
    // Asks for one read; nothing happens for a connection that is gone.
    void read(LinkConnectionId id);
    // Bytes the socket holds that no read has taken yet.
    int64_t socketBufferedBytes(LinkConnectionId id) const;

private:
    struct Connection {
        QTcpSocket* socket = nullptr;
        bool readWanted = false;
        bool readScheduled = false;
        bool ended = false;
        std::optional<std::string> error;
    };

    void acceptPending(QTcpServer* server);
    void acceptFailed(QTcpServer* server);
    void scheduleRead(LinkConnectionId id);
    void performRead(LinkConnectionId id);
    void socketEnded(LinkConnectionId id);
    void forget(LinkConnectionId id);
    void closeListeners();

    std::string logPrefix_;
    LinkEvents events_;
    QObject context_; // receiver of socket signals and queued steps; dies with the transport
    QTcpServer* ipv4_ = nullptr;
    QTcpServer* ipv6_ = nullptr;
    uint16_t port_ = 0;
    bool closed_ = false;
    std::map<LinkConnectionId, Connection> connections_;
};
