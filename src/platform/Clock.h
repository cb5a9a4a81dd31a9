#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

// A one-shot timer started through a Clock; cancel() makes sure it never fires afterwards.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
    virtual void cancel() = 0;
};
using ClockTimerHandle = std::shared_ptr<ClockTimer>;

// The one source of wall time and timers, so midnight, throttles and time-outs can be
// driven by a test clock without waiting.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since 1970-01-01 UTC.
    virtual double nowSec() const = 0;
    // Local date and time of nowSec().
    QDateTime nowLocal() const;
    // Calls fn once, on context's thread, after ms milliseconds; never once context is gone.
    virtual ClockTimerHandle startTimer(int64_t ms, QObject* context, std::function<void()> fn) = 0;

    // The clock every component uses unless it is handed another one.
    static Clock& system();
};

class SystemClock final : public Clock {
public:
    double nowSec() const override;
    ClockTimerHandle startTimer(int64_t ms, QObject* context, std::function<void()> fn) override;
};

// Time stands still until advanced; due timers fire in order of their due time, on their
// context's thread (waiting for each when that is another thread).
class ManualClock final : public Clock {
public:
    explicit ManualClock(double startSec = 0);
    double nowSec() const override;
    ClockTimerHandle startTimer(int64_t ms, QObject* context, std::function<void()> fn) override;

    void setNow(double sec); // moves time without firing anything (a clock set back)
    void advance(double seconds);
    int pendingTimers() const;

private:
    struct Pending;
    class Timer;
    mutable std::mutex mutex_;
    double nowSec_;
    uint64_t nextId_ = 0;
    std::multimap<double, std::shared_ptr<Pending>> timers_;
};
