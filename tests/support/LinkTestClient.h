#pragma once

#include "support/Wait.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// A plain blocking TCP client for the link tests: its sends block when the server stops
// reading, so flow control can be observed, and it can run on any thread.
class LinkTestClient {
public:
    // Connects to host:port; when bindAddress is given the connection leaves from there.
    explicit LinkTestClient(uint16_t port, const std::string& host = "127.0.0.1",
                            const std::string& bindAddress = {});
    ~LinkTestClient();

    LinkTestClient(const LinkTestClient&) = delete;
    LinkTestClient& operator=(const LinkTestClient&) = delete;

    bool isConnected() const { return fd_ >= 0 && connected_; }
    int connectError() const { return connectError_; } // errno of a failed connect

    // Sends every byte; false once the connection is gone.
    bool send(std::span<const uint8_t> bytes);
    bool send(const std::vector<uint8_t>& bytes) { return send(std::span<const uint8_t>(bytes)); }
    void close();

    // Waits, at most timeoutMs, until the server has closed the connection.
    bool waitClosedByServer(int timeoutMs = 10000);

private:
    int fd_ = -1;
    bool connected_ = false;
    int connectError_ = 0;
};

// Wire helpers.
void appendLE32(std::vector<uint8_t>& out, uint32_t value);
void appendBE32(std::vector<uint8_t>& out, uint32_t value);
void appendFloat(std::vector<uint8_t>& out, float value, bool bigEndian);
std::vector<uint8_t> bytesOf(const std::string& text);

// Addresses of this computer that are not loopback (IPv4 and global IPv6, as text).
std::vector<std::string> nonLoopbackAddresses();
bool hasIpv6Loopback();
