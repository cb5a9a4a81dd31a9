/*
 * Supplies wall time and one-shot timers through the Clock interface. SystemClock reads the system
 * clock and arms Qt single-shot timers on the context's thread. ManualClock keeps its own time and
 * a queue of timers ordered by due time, and only advance() fires them. Both return a handle whose
 * cancel() sets a flag that the firing path checks and sets in one exchange, so a timer runs its
 * function at most once and not after a cancel. ManualClock's time and queue sit behind one mutex,
 * which is released before a timer function runs.
 */
#include "platform/Clock.h"

#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>

QDateTime Clock::nowLocal() const {
    // Seconds become whole milliseconds by truncation: 12.3456 s gives 12345 ms.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(nowSec() * 1000.0));
}

Clock& Clock::system() {
    // A function-local static is built on the first call, its initialisation is thread-safe in
    // C++11, and every caller shares it.
    static SystemClock clock;
    return clock;
}

double SystemClock::nowSec() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

namespace {

class SystemTimer final : public ClockTimer {
public:
    std::atomic<bool> cancelled{false};
    void cancel() override { cancelled = true; }
};

} // namespace

ClockTimerHandle SystemClock::startTimer(int64_t ms, QObject* context, std::function<void()> fn) {
    auto timer = std::make_shared<SystemTimer>();
    std::weak_ptr<SystemTimer> weak = timer;
    // mutable lets this lambda move fn into the timer's lambda. The timer holds only a weak
    // reference, so once every handle is released the function is skipped.
    auto arm = [context, ms, weak, fn = std::move(fn)]() mutable {
        QTimer::singleShot(std::chrono::milliseconds(ms), Qt::PreciseTimer, context,
                           [weak, fn = std::move(fn)] {
                               auto t = weak.lock();
                               // exchange(true) checks and marks in one step, so a cancel() racing
                               // this call either stops it or comes after it.
                               if (t && !t->cancelled.exchange(true)) {
                                   fn();
                               }
                           });
    };
    // The timer is created on context's thread: directly when already there, else through a queued
    // call into that thread's event loop. Qt drops the call if context is destroyed first.
    if (QThread::currentThread() == context->thread()) {
        arm();
    } else {
        QMetaObject::invokeMethod(context, std::move(arm), Qt::QueuedConnection);
    }
    return timer;
}

struct ManualClock::Pending {
    QPointer<QObject> context;
    std::function<void()> fn;
    std::atomic<bool> cancelled{false};
};

class ManualClock::Timer final : public ClockTimer {
public:
    explicit Timer(std::weak_ptr<Pending> pending) : pending_(std::move(pending)) {}
    void cancel() override {
        if (auto p = pending_.lock()) {
            p->cancelled = true;
        }
    }

private:
    std::weak_ptr<Pending> pending_;
};

ManualClock::ManualClock(double startSec) : nowSec_(startSec) {}

double ManualClock::nowSec() const {
    std::lock_guard lock(mutex_);
    return nowSec_;
}

ClockTimerHandle ManualClock::startTimer(int64_t ms, QObject* context, std::function<void()> fn) {
    auto pending = std::make_shared<Pending>();
    pending->context = context;
    pending->fn = std::move(fn);
    std::lock_guard lock(mutex_);
    // Equal keys in a multimap keep insertion order, so timers due at the same moment fire in the
    // order they were started.
    timers_.emplace(nowSec_ + static_cast<double>(ms) / 1000.0, pending);
    return std::make_shared<Timer>(pending);
}

void ManualClock::setNow(double sec) {
    std::lock_guard lock(mutex_);
    nowSec_ = sec;
}

void ManualClock::advance(double seconds) {
    double target;
    {
        std::lock_guard lock(mutex_);
        target = nowSec_ + seconds;
    }
    // Each pass takes the earliest timer under the lock and releases the lock before running it,
    // so a timer function may call nowSec() or startTimer(). A timer it starts that falls due by
    // target fires within this same advance.
    for (;;) {
        std::shared_ptr<Pending> due;
        {
            std::lock_guard lock(mutex_);
            auto it = timers_.begin();
            if (it == timers_.end() || it->first > target) {
                nowSec_ = target;
                return;
            }
            // max keeps time from moving back when a timer is already overdue after setNow(). For
            // example, with now 10, a timer due at 12 and advance(5), time goes to 12, the timer
            // fires, and time ends at 15.
            nowSec_ = std::max(nowSec_, it->first);
            due = it->second;
            timers_.erase(it);
        }
        QObject* context = due->context.data();
        // A timer whose context is gone, or that was cancelled, is dropped. exchange(true) also
        // marks a firing one, so a later cancel() does nothing.
        if (!context || due->cancelled.exchange(true)) {
            continue;
        }
        if (QThread::currentThread() == context->thread()) {
            due->fn();
        } else {
            // BlockingQueuedConnection waits for the function to finish on context's thread, so
            // timers run one after another in due order.
            QMetaObject::invokeMethod(context, due->fn, Qt::BlockingQueuedConnection);
        }
    }
}

int ManualClock::pendingTimers() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (auto& [at, p] : timers_) {
        // Cancelled entries stay in the map until advance() reaches them; fired ones are already
        // erased.
        n += p->cancelled ? 0 : 1;
    }
    return n;
}
