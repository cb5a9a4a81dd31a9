/*
 * Connects to the sound server on a threaded main loop and waits, with the loop's lock held, for
 * replies that the loop's callbacks report by setting a flag and signalling. connectBy() creates
 * the context, starts the loop's thread and waits until the context is ready. After that,
 * waitStreamReady() and queryDefaultDevice() reuse the same waitLocked() loop. Each wait ends when
 * its condition holds, when the context fails, when the deadline passes or when cancel() has been
 * called. The cancelled flag and the context's state are shared with the destructor, which stops
 * the loop before freeing anything.
 */
#include "platform/PulseClient.h"

namespace {

// The deadline of one wait: says it passed and wakes the waiter.
struct WaitDeadline {
    PulseConnection* connection = nullptr;
    bool passed = false;
};

// Runs on the loop's thread with the lock held. Setting passed and signalling wakes waitLocked()
// even when nothing else changes before the deadline.
void deadlinePassed(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* deadline) {
    auto* d = static_cast<WaitDeadline*>(deadline);
    d->passed = true;
    d->connection->signal();
}

} // namespace

PulseConnection::PulseConnection() : loop_(pa_threaded_mainloop_new()) {}

// The loop is stopped first so that no callback can run while the context is disconnected and
// freed.
PulseConnection::~PulseConnection() {
    stopLoop();
    if (context_) {
        // With the loop stopped nothing else touches the context; its end calls no one.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_) {
        pa_threaded_mainloop_free(loop_);
    }
}

// Stops only a loop that connectBy() actually started; a second call does nothing.
void PulseConnection::stopLoop() {
    if (loopRunning_) {
        pa_threaded_mainloop_stop(loop_);
        loopRunning_ = false;
    }
}

// Runs on the loop's thread under the lock. A failure is reported only for a context that once
// became ready, and only once; failures while connecting reach connectBy() through its wait
// instead. Every state change signals, so any wait rechecks its condition.
void PulseConnection::onContextState(pa_context* context, void* self) {
    auto* c = static_cast<PulseConnection*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        c->ready_ = true;
    } else if (!PA_CONTEXT_IS_GOOD(state) && c->ready_ && !c->reported_) {
        c->reported_ = true;
        if (c->onFailure_) {
            c->onFailure_(state == PA_CONTEXT_FAILED
                              ? "the connection to the sound server failed (" + c->lastError() + ")"
                              : std::string("the sound server ended the connection"));
        }
    }
    c->signal();
}

// A connection whose loop could not be created has nothing to wake. Otherwise the flag is set
// under the lock and the loop is signalled, so a wait in progress rechecks cancelled_ and returns
// false.
void PulseConnection::cancel() {
    if (!loop_) {
        return;
    }
    PulseLock lock(loop_);
    cancelled_ = true;
    signal();
}

bool PulseConnection::connect(const char* clientName, int timeoutMs, std::string* error) {
    return connectBy(clientName, deadlineAfterMs(timeoutMs), error);
}

// Usable once: a second call finds context_ set and fails. The state callback is installed before
// the loop's thread starts, so no transition is missed.
bool PulseConnection::connectBy(const char* clientName, pa_usec_t deadline, std::string* error) {
    auto failWith = [&](const std::string& why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    if (!loop_ || context_) {
        return failWith("the sound server client could not be set up");
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName);
    if (!context_) {
        return failWith("the sound server client could not be set up");
    }
    pa_context_set_state_callback(context_, &PulseConnection::onContextState, this);
    if (pa_threaded_mainloop_start(loop_) < 0) {
        return failWith("the sound server client's thread could not be started");
    }
    // Set only after a successful start, so stopLoop() never stops a loop that is not running.
    loopRunning_ = true;
    PulseLock lock(loop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return failWith("no sound server (" + lastError() + ")");
    }
    const bool ready = waitLocked([this] { return ready_; }, deadline);
    // A context still in a good state means the deadline passed or the wait was cancelled;
    // otherwise the connection itself failed.
    if (!ready) {
        const pa_context_state_t state = pa_context_get_state(context_);
        return failWith(PA_CONTEXT_IS_GOOD(state) ? whyWaitFailed()
                                                  : "no sound server (" + lastError() + ")");
    }
    return true;
}

// The caller must hold the lock; pa_threaded_mainloop_wait() releases it while sleeping, and each
// signal wakes the loop to recheck. done() is tested first, so a condition that already holds
// returns true even after cancel().
bool PulseConnection::waitLocked(const std::function<bool()>& done, pa_usec_t deadline) {
    WaitDeadline timeout{this, false};
    pa_time_event* timer = nullptr;
    bool result = false;
    for (;;) {
        if (done()) {
            result = true;
            break;
        }
        if (cancelled_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) || timeout.passed ||
            pa_rtclock_now() >= deadline) {
            break;
        }
        // The timer is created once, and only when a real wait is needed. The clock check above
        // still catches a deadline already past.
        if (!timer) {
            timer = pa_context_rttime_new(context_, deadline, deadlinePassed, &timeout);
        }
        pa_threaded_mainloop_wait(loop_);
    }
    // Freed before timeout leaves scope, so deadlinePassed() never writes to a dead frame.
    if (timer) {
        pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    }
    return result;
}

// Cancellation takes precedence; with a context still good, the only remaining cause is the
// deadline.
std::string PulseConnection::whyWaitFailed() const {
    if (cancelled_) {
        return "given up";
    }
    return PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))
               ? std::string(kSoundServerNotAnswering)
               : "the connection to the sound server failed (" + lastError() + ")";
}

std::string PulseConnection::lastError() const {
    return context_ ? pa_strerror(pa_context_errno(context_)) : "no connection";
}

// The reason text comes from the error number of the context the stream belongs to.
std::string describeStreamFailure(pa_stream* stream, const char* what) {
    return std::string(what) + " (" + pa_strerror(pa_context_errno(pa_stream_get_context(stream))) +
           ")";
}

bool waitStreamReady(PulseConnection& connection, pa_stream* stream, pa_usec_t deadline,
                     std::string* error) {
    // Any terminal stream state also ends the wait, so a refused stream returns at once instead of
    // at the deadline.
    const bool ready = connection.waitLocked(
        [stream] {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        deadline);
    if (ready && pa_stream_get_state(stream) == PA_STREAM_READY) {
        return true;
    }
    // For example, a stream that failed while the context stayed good is reported as refused; a
    // dead context or a timeout gets whyWaitFailed()'s reason.
    if (error) {
        const bool connected = PA_CONTEXT_IS_GOOD(pa_context_get_state(connection.context()));
        *error = ready && connected
                     ? describeStreamFailure(stream, "the sound server refused the stream")
                     : connection.whyWaitFailed();
    }
    return false;
}

namespace {

// Lives on the caller's stack and is written by the loop's callbacks; it is touched only under the
// lock.
struct DeviceQuery {
    PulseConnection* connection = nullptr;
    PulseDirection direction = PulseDirection::input;
    bool serverDone = false;
    bool deviceDone = false;
    std::string defaultName;
    std::optional<PulseDevice> device;
};

// Keeps the first entry only. A nonzero eol ends the list and wakes the waiter; when no entry came
// before it, device stays empty.
template <typename Info>
void takeDevice(DeviceQuery* q, const Info* info, int eol) {
    if (eol == 0 && info && !q->device) {
        q->device = PulseDevice{info->name ? info->name : "",
                                info->description ? info->description : "", info->sample_spec};
    }
    if (eol != 0) {
        q->deviceDone = true;
        q->connection->signal();
    }
}

} // namespace

// Works in two round trips under one held lock: the server info gives the default device's name,
// then that sink or source is looked up by name.
std::optional<PulseDevice> queryDefaultDevice(PulseConnection& connection, PulseDirection direction,
                                              pa_usec_t deadline, std::string* error) {
    DeviceQuery q;
    q.connection = &connection;
    q.direction = direction;
    PulseLock lock(connection.loop());
    // A request that could not be sent fails without waiting. A wait that fails cancels the
    // operation, so its callback cannot run later against q after this function returns.
    auto finish = [&](pa_operation* op, bool* done) {
        if (!op) {
            return false;
        }
        const bool ok = connection.waitLocked([done] { return *done; }, deadline);
        if (!ok) {
            pa_operation_cancel(op);
        }
        pa_operation_unref(op);
        return ok;
    };
    pa_operation* op = pa_context_get_server_info(
        connection.context(),
        [](pa_context*, const pa_server_info* info, void* self) {
            auto* query = static_cast<DeviceQuery*>(self);
            if (info) {
                const char* name = query->direction == PulseDirection::input
                                       ? info->default_source_name
                                       : info->default_sink_name;
                query->defaultName = name ? name : "";
            }
            query->serverDone = true;
            query->connection->signal();
        },
        &q);
    if (!finish(op, &q.serverDone)) {
        if (error) {
            *error = connection.whyWaitFailed();
        }
        return std::nullopt;
    }
    const char* kind = direction == PulseDirection::input ? "input" : "output";
    // The server answered but names no default device of this direction.
    if (q.defaultName.empty()) {
        if (error) {
            *error = std::string("no audio ") + kind + " device";
        }
        return std::nullopt;
    }
    if (direction == PulseDirection::input) {
        op = pa_context_get_source_info_by_name(
            connection.context(), q.defaultName.c_str(),
            [](pa_context*, const pa_source_info* info, int eol, void* self) {
                takeDevice(static_cast<DeviceQuery*>(self), info, eol);
            },
            &q);
    } else {
        op = pa_context_get_sink_info_by_name(
            connection.context(), q.defaultName.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* self) {
                takeDevice(static_cast<DeviceQuery*>(self), info, eol);
            },
            &q);
    }
    if (!finish(op, &q.deviceDone)) {
        if (error) {
            *error = connection.whyWaitFailed();
        }
        return std::nullopt;
    }
    // The lookup by name ended without an entry, for example because the device vanished between
    // the two requests.
    if (!q.device) {
        if (error) {
            *error = std::string("the default audio ") + kind + " device \"" + q.defaultName +
                     "\" could not be read";
        }
        return std::nullopt;
    }
    return q.device;
}
