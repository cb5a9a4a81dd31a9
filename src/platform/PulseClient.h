#pragma once

// One connection to the sound server (PulseAudio, or any server speaking its protocol): its
// own threaded main loop, with the loop's thread, and its own context. Streams made on it
// belong to their owner, who frees them after stopLoop() and before the connection goes.
// Nothing here is shared between connections, so a server that died and came back is
// reached again by the next connection made.

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// How long one start (its connection, its queries and its stream's opening) may take: a hung
// server must not hang the caller.
inline constexpr int kSoundServerTimeoutMs = 2000;
// Why a start failed when its time ran out.
inline constexpr const char* kSoundServerNotAnswering = "sound server not answering";

// Holds the main loop's lock for its scope (not on the loop's own thread, where callbacks
// already hold it).
class PulseLock {
public:
    explicit PulseLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~PulseLock() { pa_threaded_mainloop_unlock(loop_); }
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

class PulseConnection {
public:
    // Called on the loop's thread, at most once, when a connected context fails or ends.
    using FailureHandler = std::function<void(const std::string& reason)>;

    PulseConnection(); // makes the loop (not yet its thread), so cancel() works from the start
    ~PulseConnection(); // stopLoop(), then the context and the loop are freed
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Set before connect().
    void setFailureHandler(FailureHandler onFailure) { onFailure_ = std::move(onFailure); }

    // Starts the loop's thread and connects to the session's server (PULSE_SERVER when set),
    // never spawning one, before the deadline (pa_rtclock_now() time). False with the reason
    // otherwise.
    bool connectBy(const char* clientName, pa_usec_t deadline, std::string* error);
    // The same within timeoutMs from now.
    bool connect(const char* clientName, int timeoutMs, std::string* error);

    // From any thread but the loop's: every wait, now and later, returns false at once. A
    // start that is given up ends this way without waiting for the server.
    void cancel();
    bool isCancelled() const { return cancelled_; }

    // Ends the loop's thread: no callback runs after this returns. Not on the loop's thread.
    void stopLoop();

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    // With the lock held: waits until done() holds, the context fails, the deadline
    // (pa_rtclock_now() time) passes or the connection is cancelled; true when done() holds.
    bool waitLocked(const std::function<bool()>& done, pa_usec_t deadline);
    // Wakes waitLocked(); callbacks call it when something it may wait for happened.
    void signal() { pa_threaded_mainloop_signal(loop_, 0); }

    // The context's last error as text.
    std::string lastError() const;
    // Why a wait returned false: given up, the server not answering in time, or the connection
    // failed. With the lock held.
    std::string whyWaitFailed() const;

private:
    static void onContextState(pa_context* context, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    FailureHandler onFailure_;
    bool loopRunning_ = false;
    std::atomic<bool> cancelled_{false};
    bool ready_ = false;    // loop thread, under the lock
    bool reported_ = false; // loop thread, under the lock
};

// When a start's failures (its stream's or its connection's) count as its loss: only from
// the posting of its outcome on, so a loss is never told before the outcome. One that comes
// before is kept: a start that did not open says what went wrong in its outcome, and one that
// opened has it told right after. Used under the connection's lock.
class StartLoss {
public:
    // A failure: true when it is to be told now (the first one after the outcome).
    bool noteFailure(const std::string& reason) {
        if (lost_) {
            return false;
        }
        if (!outcomePosted_) {
            if (!kept_) {
                kept_ = reason;
            }
            return false;
        }
        lost_ = true;
        return true;
    }
    // The outcome of a start that opened was posted: the failure kept meanwhile, to be told now.
    std::optional<std::string> outcomePosted() {
        outcomePosted_ = true;
        lost_ = kept_.has_value();
        return kept_;
    }
    bool isOutcomePosted() const { return outcomePosted_; }
    bool isLost() const { return lost_; }

private:
    bool outcomePosted_ = false;
    bool lost_ = false;
    std::optional<std::string> kept_;
};

// A stream's state as text for failure reports.
std::string describeStreamFailure(pa_stream* stream, const char* what);

// Waits (lock held) until the stream is ready; false with the reason when it failed or the
// deadline passed.
bool waitStreamReady(PulseConnection& connection, pa_stream* stream, pa_usec_t deadline,
                     std::string* error);

// The server's default input or output device.
struct PulseDevice {
    std::string name;
    std::string description;
    pa_sample_spec spec{};
};
enum class PulseDirection { input, output };

// Asks the connected server for its default device of that direction; none when it has
// none (with the reason). Takes the lock itself.
std::optional<PulseDevice> queryDefaultDevice(PulseConnection& connection, PulseDirection direction,
                                              pa_usec_t deadline, std::string* error);

// The deadline timeoutMs from now, on the clock the loop's timers use.
inline pa_usec_t deadlineAfterMs(int timeoutMs) {
    return pa_rtclock_now() + pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC;
}
