#pragma once

// What the audio and marker link tests share: a session driven without sockets, and a
// started server on a free loopback port.

#include "capture/LinkTransport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Records, in order, the session's requests to the transport ("cancel 1", "read 1") and what
// the test's callbacks add through record().
template <typename Session> struct LinkSessionProbe {
    std::vector<std::string> events;
    typename Session::Callbacks callbacks;
    Session session;

    LinkSessionProbe()
        : session(callbacks,
                  {[this](LinkConnectionId id) { record("cancel " + std::to_string(id)); },
                   [this](LinkConnectionId id) { record("read " + std::to_string(id)); }}) {}

    void record(std::string event) { events.push_back(std::move(event)); }
    void connect(LinkConnectionId id) {
        session.acceptConnection(id);
        session.connectionReady(id);
    }
    void receive(LinkConnectionId id, const std::vector<uint8_t>& bytes, bool end = false) {
        session.readCompleted(id, bytes, end, std::nullopt);
    }
    std::vector<std::string> take() { return std::exchange(events, {}); }
};

// A server on a free port with sink attached, started for each test and stopped after it.
template <typename Server, typename Sink> class LinkServerLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        sink.attach(server);
        server.start();
        ASSERT_NE(server.port(), 0);
    }
    void TearDown() override { server.stop(); }

    LogCapture log;
    Server server{0};
    Sink sink;
};
