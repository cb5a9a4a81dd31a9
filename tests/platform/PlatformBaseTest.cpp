/*
 * Tests the platform base: escaping and prefixing of log lines, a serial queue that runs blocks in
 * order off the main thread, and a manual clock that fires timers only when advanced. It also
 * covers settings files under the test home, integer reading of stored values, and SIGTERM and
 * SIGINT arriving as a call on the event loop.
 */
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "platform/Settings.h"
#include "platform/TerminationSignal.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QThread>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <limits>

TEST(Log, ControlCharactersFromOutsideAreEscaped) {
    // Newline, return and tab become backslash letters, other control bytes become a \xNN escape,
    // and the bytes of UTF-8 text pass unchanged.
    EXPECT_EQ(escapeControl("a\nb\rc\td"), "a\\nb\\rc\\td");
    EXPECT_EQ(escapeControl(std::string("x\0y", 3)), "x\\x00y");
    EXPECT_EQ(escapeControl("\x1b[31m"), "\\x1b[31m");
    EXPECT_EQ(escapeControl("caf\xc3\xa9"), "caf\xc3\xa9"); // UTF-8 stays as it is
}

TEST(Log, LineCarriesPrefixAndIsObserved) {
    LogCapture capture;
    logLine(LogPrefix::recovery, "hello");
    EXPECT_TRUE(capture.contains("Wavestow recovery: hello"));
}

TEST(SerialQueue, RunsBlocksInOrderOnItsOwnThread) {
    // order is a plain vector written only on the queue thread; the empty sync runs after every
    // earlier block, so all are done before it is read here.
    SerialQueue queue("test.queue");
    std::vector<int> order;
    std::atomic<bool> offMain{true};
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            order.push_back(i);
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                offMain = false;
            }
        });
    }
    queue.sync([] {});
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_TRUE(offMain);
}

TEST(SerialQueue, SyncFromTheQueueItselfDoesNotDeadlock) {
    SerialQueue queue("test.queue");
    int value = 0;
    // The nested sync, called from inside a queue block, runs its block before the outer block
    // finishes.
    queue.sync([&] { queue.sync([&] { value = 7; }); });
    EXPECT_EQ(value, 7);
}

TEST(ManualClock, FiresDueTimersInOrderAndSkipsCancelled) {
    // The clock starts at 1000 s. Timer delays are in milliseconds and advance takes seconds, so
    // advance(1.0) fires only the 1000 ms timer, and the 2000 ms one fires on the advance to 1006
    // s.
    ManualClock clock(1000);
    QObject context;
    std::vector<int> fired;
    clock.startTimer(2000, &context, [&] { fired.push_back(2); });
    clock.startTimer(1000, &context, [&] { fired.push_back(1); });
    auto cancelled = clock.startTimer(1500, &context, [&] { fired.push_back(99); });
    // The cancelled 1500 ms timer never runs, and it no longer counts as pending.
    cancelled->cancel();
    clock.advance(1.0);
    EXPECT_EQ(fired, std::vector<int>({1}));
    clock.advance(5.0);
    EXPECT_EQ(fired, std::vector<int>({1, 2}));
    EXPECT_DOUBLE_EQ(clock.nowSec(), 1006.0);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(ManualClock, TimerOfDestroyedContextNeverFires) {
    ManualClock clock;
    bool fired = false;
    {
        // The context is destroyed before the clock advances, so its timer must not fire.
        QObject context;
        clock.startTimer(10, &context, [&] { fired = true; });
    }
    clock.advance(1);
    EXPECT_FALSE(fired);
}

TEST(ManualClock, TimerRunsOnItsContextsQueue) {
    ManualClock clock;
    SerialQueue queue("test.clock");
    std::atomic<bool> onQueue{false};
    // The callback is given the queue's context, and isCurrent inside it shows it ran on that
    // queue.
    clock.startTimer(100, queue.context(), [&] { onQueue = queue.isCurrent(); });
    clock.advance(0.2);
    EXPECT_TRUE(onQueue);
}

TEST(Settings, StoresLiveInTheIsolatedConfigFolder) {
    TestHome home;
    {
        QSettings app = appSettings();
        app.setValue("WSQualityLevel", 3);
        QSettings station = stationSettings();
        station.setValue("StationFolderPath", "/x");
    }
    // Both stores are written as .conf files inside the .config folder of the test home.
    EXPECT_TRUE(QFile::exists(home.home() + "/.config/Kelvarin/Wavestow.conf"));
    EXPECT_TRUE(QFile::exists(home.home() + "/.config/Kelvarin/Station.conf"));
}

TEST(Settings, IntegerReadingOfStoredValues) {
    // Doubles truncate toward zero and clamp at the long long bounds, and booleans give 1 and 0.
    // Strings are read from a leading number after spaces ("  12abc" gives 12) and clamp on
    // overflow. Text without a number, lists and empty values give 0.
    const std::pair<QVariant, long long> cases[] = {
        {QVariant(3), 3},
        {QVariant(-7), -7},
        {QVariant(2.9), 2},
        {QVariant(-2.9), -2},
        {QVariant(1e30), std::numeric_limits<long long>::max()},
        {QVariant(true), 1},
        {QVariant(false), 0},
        {QVariant(QString("4")), 4},
        {QVariant(QString("  12abc")), 12},
        {QVariant(QString("-3")), -3},
        {QVariant(QString("+3")), 3},
        {QVariant(QString("abc")), 0},
        {QVariant(QString("")), 0},
        {QVariant(QString("99999999999999999999")), std::numeric_limits<long long>::max()},
        {QVariant(QString("-99999999999999999999")), std::numeric_limits<long long>::min()},
        {QVariant(QStringList{"1", "2"}), 0},
        {QVariant(), 0},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(settingsInteger(value), expected) << value.toString().toStdString();
    }
}

TEST(TerminationSignal, SigtermBecomesACallOnTheEventLoop) {
    int calls = 0;
    bool onMain = false;
    onTerminationSignal([&] {
        ++calls;
        onMain = isMainThread();
    });
    ASSERT_EQ(::raise(SIGTERM), 0); // with the handler in place the process lives on
    EXPECT_EQ(calls, 0);            // nothing runs inside the signal handler
    // The macro runs the event loop for up to 5000 ms until the deferred call arrives.
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 5000);
    EXPECT_TRUE(onMain);
    ASSERT_EQ(::raise(SIGINT), 0);
    QTRY_COMPARE_WITH_TIMEOUT(calls, 2, 5000);
    // An empty callback is installed at the end, so the lambda that refers to this test's locals
    // is not called after they are gone.
    onTerminationSignal({});
}
