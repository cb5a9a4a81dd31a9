/*
 * A blocking POSIX TCP client for tests, plus byte-building helpers. The constructor parses
 * numeric addresses with toSockaddr, opens a socket of the target's family, optionally binds it,
 * and connects. Any failure records an errno in connectError_ and leaves connected_ false. send
 * loops until every byte is written, so it blocks while the server is not reading.
 * waitClosedByServer polls in short slices and serves the Qt event loop between them, so a server
 * on the same thread keeps running. The free functions append 32-bit values in either byte order
 * and query the local interfaces.
 */
#include "support/LinkTestClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTcpServer>
#include <arpa/inet.h>
#include <bit>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Only numeric literals are accepted, with no name lookup. IPv4 is tried first, so "::1" fails
// that parse and becomes a sockaddr_in6. Zeroing first leaves flow info and scope id at zero.
bool toSockaddr(const std::string& host, uint16_t port, sockaddr_storage& out, socklen_t& length) {
    std::memset(&out, 0, sizeof out);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

} // namespace

LinkTestClient::LinkTestClient(uint16_t port, const std::string& host,
                               const std::string& bindAddress) {
    sockaddr_storage target;
    socklen_t targetLength = 0;
    // A host that is not a numeric address fails with EINVAL before any socket is made.
    if (!toSockaddr(host, port, target, targetLength)) {
        connectError_ = EINVAL;
        return;
    }
    // The socket's family follows the target, so a bind address must be of the same family or bind
    // fails.
    fd_ = ::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        connectError_ = errno;
        return;
    }
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!bindAddress.empty()) {
        sockaddr_storage local;
        socklen_t localLength = 0;
        // Port 0 lets the kernel choose the local port. When parsing fails errno may be zero, and
        // then EINVAL is recorded.
        if (!toSockaddr(bindAddress, 0, local, localLength) ||
            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), localLength) != 0) {
            connectError_ = errno ? errno : EINVAL;
            return;
        }
    }
    // This is a blocking connect. On failure fd_ stays open until close or the destructor, and
    // isConnected() reports false.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&target), targetLength) != 0) {
        connectError_ = errno;
        return;
    }
    connected_ = true;
}

LinkTestClient::~LinkTestClient() {
    close();
}

bool LinkTestClient::send(std::span<const uint8_t> bytes) {
    if (!isConnected()) {
        return false;
    }
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes writing to a closed peer return an error instead of raising SIGPIPE.
        // Partial writes advance `sent`, and EINTR retries the same remainder.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        sent += size_t(n);
    }
    return true;
}

void LinkTestClient::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    connected_ = false;
}

bool LinkTestClient::waitClosedByServer(int timeoutMs) {
    // With no socket, it reports false at once rather than waiting.
    if (fd_ < 0) {
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        pollfd p{fd_, POLLIN, 0};
        // Each poll waits at most 50 ms, so events are processed at least that often. A 10000 ms
        // timeout gives roughly 200 rounds when nothing arrives.
        const int ready = ::poll(&p, 1, int(std::min<qint64>(deadline.remainingTime(), 50)));
        if (ready > 0) {
            char scratch[4096];
            const ssize_t n = ::recv(fd_, scratch, sizeof scratch, 0);
            // Received data is discarded and waiting goes on. recv returning 0 is an orderly
            // close, and errors such as a reset also count as closed.
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                return true; // the server sends nothing, so any readable end is the close
            }
        }
        QCoreApplication::processEvents();
    }
    return false;
}

// The least significant byte goes first: 0x01020304 appends 04 03 02 01.
void appendLE32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(uint8_t(value >> shift));
    }
}

// The most significant byte goes first: 0x01020304 appends 01 02 03 04.
void appendBE32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(uint8_t(value >> shift));
    }
}

void appendFloat(std::vector<uint8_t>& out, float value, bool bigEndian) {
    // bit_cast keeps the IEEE bits unchanged: 1.0f is 0x3F800000, which appends 00 00 80 3F
    // little-endian.
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    bigEndian ? appendBE32(out, bits) : appendLE32(out, bits);
}

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<std::string> nonLoopbackAddresses() {
    std::vector<std::string> out;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        // Link-local addresses and any address with a scope id are skipped, so every returned
        // string is usable without naming an interface.
        if (address.isLoopback() || address.isLinkLocal() || !address.scopeId().isEmpty()) {
            continue;
        }
        out.push_back(address.toString().toStdString());
    }
    return out;
}

bool hasIpv6Loopback() {
    QTcpServer probe;
    // This succeeds only when a listener can bind ::1 on a free port. The probe closes when it
    // goes out of scope.
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}
