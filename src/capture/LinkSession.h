#pragma once

// The client book-keeping both link sessions share, without sockets: one client at a time,
// the newest wins, a stop silences every earlier client, and each read's bytes are handed to
// the session's own stream before the next read is asked for.

#include "capture/LinkTransport.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class LinkSession {
public:
    struct Transport {
        std::function<void(LinkConnectionId)> cancel;
        std::function<void(LinkConnectionId)> read;
    };

    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    void acceptConnection(LinkConnectionId id);
    void readCompleted(LinkConnectionId id, std::span<const uint8_t> bytes, bool endOfStream,
                       const std::optional<std::string>& error);
    // Forgets the client without a report; later events of earlier clients do nothing.
    void stop();

    LinkConnectionId currentConnection() const { return current_; }

protected:
    // onDisconnect is the owner's callback, called only when set.
    LinkSession(Transport transport, std::string_view logPrefix,
                const std::function<void()>& onDisconnect);
    ~LinkSession() = default;

    // Back to a new client's start.
    virtual void resetStream() = 0;
    // Bytes of the current client: kept, and whatever they complete handed on.
    virtual void takeBytes(std::span<const uint8_t> bytes) = 0;

    bool isGone(LinkConnectionId id) const { return id <= stoppedThrough_; }
    bool isReplaced(LinkConnectionId id) const { return id < newest_; }
    // Bumped whenever the current client changes (a stop too): after making a callback, a
    // changed number tells that the callback stopped the server.
    uint64_t generation() const { return generation_; }
    void handleDisconnect();
    void scheduleReceive();
    // Ends the current client at once; its cancellation is reported later.
    void cancelCurrent() { transport_.cancel(current_); }
    void log(const std::string& message) const;

private:
    Transport transport_;
    std::string logPrefix_;
    const std::function<void()>& onDisconnect_;
    LinkConnectionId current_ = 0;
    LinkConnectionId newest_ = 0;
    LinkConnectionId stoppedThrough_ = 0;
    uint64_t generation_ = 0;
};
