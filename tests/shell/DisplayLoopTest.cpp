// The display loop with a hand-driven clock: step order, throttles, the playhead's end
// and the connection dot.
#include "shell/DisplayLoop.h"
#include "shell/StatusBarView.h"
#include "support/QtPrinters.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// At a time this far past zero, a throttle stamp that starts at zero is already more than 30 s
// old, so the first tick finds every throttled job due.
constexpr double kStart = 1'780'000'000.0; // a wall-clock time, far from the stamps' 0
}

// Plain and throttled steps share one list and run in the order they were added. A throttled step
// only decides whether it is due; it never moves within that order.
TEST(DisplayLoop, FirstTickRunsEveryStepInOrderAndAllThrottledJobs) {
    ManualClock clock(kStart);
    DisplayLoop loop(clock);
    std::vector<std::string> ran;
    loop.addStep([&] { ran.push_back("playhead"); });
    loop.addStep([&] { ran.push_back("dot"); });
    loop.addThrottledStep(2.0, [&] { ran.push_back("today"); });
    loop.addThrottledStep(30.0, [&] { ran.push_back("scheduler"); });
    loop.addStep([&] { ran.push_back("transition"); });
    loop.addThrottledStep(2.0, [&] { ran.push_back("publish"); });
    loop.tick();
    // Throttled jobs sit between plain steps exactly where they were registered. They are not
    // grouped at the end.
    EXPECT_EQ(ran, (std::vector<std::string>{"playhead", "dot", "today", "scheduler", "transition",
                                             "publish"}));
    ran.clear();
    clock.advance(0.05);
    loop.tick();
    // A 0.05 s gap is below both the 2 s and the 30 s interval, so only the three plain steps run.
    EXPECT_EQ(ran, (std::vector<std::string>{"playhead", "dot", "transition"}));
}

// A throttled job runs when the time since its stamp is greater than its interval, never when it
// is equal. Each run stamps the tick's time.
TEST(DisplayLoop, ThrottlesRunOnlyWhenStrictlyMoreThanTheirIntervalPassed) {
    ManualClock clock(kStart);
    DisplayLoop loop(clock);
    int today = 0, scheduler = 0;
    loop.addThrottledStep(2.0, [&] { ++today; });
    loop.addThrottledStep(30.0, [&] { ++scheduler; });
    // This first tick runs both jobs and stamps kStart on each, so every row starts from counts of
    // 1 and 1.
    loop.tick();
    // Rows give the time and the running totals. At +30.0 today's gap from its +2.05 stamp is
    // 27.95, so it runs (3) while the scheduler waits. At +32.1 today's gap from +30.0 is 2.1, so
    // the total becomes 4.
    const std::vector<std::tuple<double, int, int>> table = {
        {kStart + 2.0, 1, 1},   // exactly 2.0 s: not yet
        {kStart + 2.05, 2, 1},  // the next tick: refreshed
        {kStart + 4.05, 2, 1},  // exactly 2.0 s after that refresh
        {kStart + 30.0, 3, 1},  // exactly 30 s: no scheduler run
        {kStart + 30.05, 3, 2}, // scheduler; today's stamp is 30.0, only 0.05 ago
        {kStart + 32.1, 4, 2},
    };
    for (const auto& [at, expectToday, expectScheduler] : table) {
        clock.setNow(at);
        loop.tick();
        // The offset from kStart is printed so that a failing row reads as, for example, "at
        // +30.05" instead of a huge absolute time.
        EXPECT_EQ(today, expectToday) << "at +" << at - kStart;
        EXPECT_EQ(scheduler, expectScheduler) << "at +" << at - kStart;
    }
}

// A tick before the stored stamp counts as due, so the job runs and restamps at the earlier time.
// Later gaps are measured from that new stamp.
TEST(DisplayLoop, AClockSetBackDoesNotHoldThrottledJobsBack) {
    ManualClock clock(kStart);
    DisplayLoop loop(clock);
    int runs = 0;
    loop.addThrottledStep(2.0, [&] { ++runs; });
    loop.tick();
    clock.setNow(kStart - 3600); // the computer's clock set back an hour
    loop.tick();
    // The tick after the set-back ran the job and stamped kStart - 3600.
    EXPECT_EQ(runs, 2);
    clock.advance(1.0);
    loop.tick();
    // One second after the new stamp is not more than 2 s, so the job does not run.
    EXPECT_EQ(runs, 2);
    clock.advance(1.05);
    loop.tick();
    // 2.05 s after the new stamp is past the interval.
    EXPECT_EQ(runs, 3);
}

// This overload reads the caller's variable as the stamp and writes the run time back into it, so
// the owner and the loop share one stamp.
TEST(DisplayLoop, AThrottleStampKeptByTheOwnerIsReadAndSet) {
    ManualClock clock(kStart);
    DisplayLoop loop(clock);
    double lastRefresh = kStart - 1.0; // refreshed a second ago
    int runs = 0;
    loop.addThrottledStep(2.0, lastRefresh, [&] { ++runs; });
    loop.tick();
    // Only 1.0 s has passed since the owner's stamp, which is not more than 2 s.
    EXPECT_EQ(runs, 0);
    clock.advance(1.05);
    loop.tick();
    EXPECT_EQ(runs, 1);
    // The shared stamp now holds the time of the tick that ran the job.
    EXPECT_EQ(lastRefresh, kStart + 1.05);
}

// Colour rule: idle grey when the first flag is false or the mode is line input, red in TCP mode
// without a link, green in TCP mode with a link.
TEST(DisplayLoop, ConnectionDotColours) {
    using M = WSRecorderSourceMode;
    EXPECT_EQ(connectionDotColor(false, M::brightdeckTCP, true), kColorDotIdle);
    EXPECT_EQ(connectionDotColor(true, M::lineInput, false), kColorDotIdle);
    EXPECT_EQ(connectionDotColor(true, M::brightdeckTCP, false), kColorSystemRed);
    EXPECT_EQ(connectionDotColor(true, M::brightdeckTCP, true), kColorSystemGreen);
    EXPECT_EQ(kColorDotIdle, QColor::fromRgbF(0.35f, 0.35f, 0.35f));

    // The dot's colour follows the link on each tick: red, green at the handshake, red again.
    ManualClock clock(kStart);
    DisplayLoop loop(clock);
    ConnectionDot dot;
    bool connected = false;
    // The step recomputes the colour from `connected` on every tick, so a change of link shows at
    // the next tick and not before.
    loop.addStep([&] { dot.setColor(connectionDotColor(true, M::brightdeckTCP, connected)); });
    std::vector<QColor> seen;
    for (bool link : {false, true, false}) {
        connected = link;
        loop.tick();
        seen.push_back(dot.color());
    }
    EXPECT_EQ(seen, (std::vector<QColor>{kColorSystemRed, kColorSystemGreen, kColorSystemRed}));
}

// The default constructor drives ticks from a real QTimer child. Calling start a second time must
// not add another timer.
TEST(DisplayLoop, TimerTicksAndRestartingKeepsOneTimer) {
    DisplayLoop loop;
    int ticks = 0;
    loop.addStep([&] { ++ticks; });
    EXPECT_FALSE(loop.isRunning());
    loop.start();
    loop.start();
    EXPECT_TRUE(loop.isRunning());
    // Counting QTimer children of the loop shows that restarting reused the one timer.
    EXPECT_EQ(loop.findChildren<QTimer*>().size(), 1);
    // QTRY_ runs the event loop for up to 5 s so the real timer gets the chance to fire.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 5000);
}
