/*
 * Tracks which link client a session serves: accepting makes the id both current and newest, and
 * stop() records the newest id so that any later event from it or an earlier id is ignored. Each
 * change of client bumps the generation and resets the subclass's stream. readCompleted hands
 * bytes to takeBytes, then either ends the client or asks the transport for the next read.
 */
#include "capture/LinkSession.h"

#include "platform/Log.h"

LinkSession::LinkSession(Transport transport, std::string_view logPrefix,
                         const std::function<void()>& onDisconnect)
    : transport_(std::move(transport)), logPrefix_(logPrefix), onDisconnect_(onDisconnect) {}

void LinkSession::acceptConnection(LinkConnectionId id) {
    if (current_) {
        transport_.cancel(current_); // the newest client wins; its end is not reported
    }
    current_ = id;
    newest_ = id;
    ++generation_;
    resetStream();
}

void LinkSession::readCompleted(LinkConnectionId id, std::span<const uint8_t> bytes,
                                bool endOfStream, const std::optional<std::string>& error) {
    // Stopped clients are dropped before even their errors are logged.
    if (isGone(id)) {
        return;
    }
    if (error) {
        log("receive error: " + escapeControl(*error));
    }
    if (id != current_) {
        return; // bytes of a client that is no longer current are dropped, and not read again
    }
    if (error) {
        handleDisconnect();
        return;
    }
    if (!bytes.empty()) {
        const uint64_t generation = generation_;
        takeBytes(bytes);
        // takeBytes may reach the owner, which may stop or replace the client; no read is then
        // asked for this id.
        if (generation != generation_) {
            return; // a callback stopped the server
        }
    }
    if (endOfStream) {
        handleDisconnect();
    } else {
        scheduleReceive();
    }
}

void LinkSession::stop() {
    current_ = 0;
    stoppedThrough_ = newest_;
    ++generation_;
    resetStream();
}

void LinkSession::handleDisconnect() {
    current_ = 0;
    ++generation_;
    resetStream();
    if (onDisconnect_) {
        onDisconnect_();
    }
}

void LinkSession::scheduleReceive() {
    if (current_) {
        transport_.read(current_);
    }
}

void LinkSession::log(const std::string& message) const {
    logLine(logPrefix_, message);
}
