// Events (manual and automatic reset) and the periodic timer of worker loops.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "kmPlatform/CEvent.h"
#include "kmPlatform/CPeriodicTimer.h"

using namespace std::chrono_literals;

namespace {

TEST(EventTest, ManualResetStaysSetUntilReset) {
    CEvent event(true);
    EXPECT_FALSE(event.Wait(0ms));
    EXPECT_FALSE(event.Wait(20ms));
    event.Set();
    EXPECT_TRUE(event.Wait(0ms));
    EXPECT_TRUE(event.Wait(0ms));
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_FALSE(event.Wait(0ms));
    EXPECT_TRUE(CEvent(true, true).Wait(0ms));
}

TEST(EventTest, AutoResetReleasesOneWaitPerSet) {
    CEvent event(false, true);
    EXPECT_TRUE(event.Wait(0ms));
    EXPECT_FALSE(event.Wait(0ms));
    event.Set();
    event.Set(); // a second set before anyone waited counts once
    EXPECT_TRUE(event.Wait(0ms));
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(20ms));
}

TEST(EventTest, SetWakesWaitersOnOtherThreads) {
    for (const bool manual : {true, false}) {
        SCOPED_TRACE(manual ? "manual" : "auto");
        CEvent event(manual);
        CEvent ready(true);
        std::atomic<int> woken{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.emplace_back([&] {
                event.Wait();
                ++woken;
            });
        if (manual) {
            event.Set(); // all three pass, whenever they arrive
        } else {
            for (int i = 0; i < 3; ++i) { // one set per waiter, each after the previous one woke
                event.Set();
                while (woken.load() < i + 1)
                    std::this_thread::yield();
            }
        }
        for (std::thread& t : waiters)
            t.join();
        EXPECT_EQ(woken.load(), 3);
    }
}

TEST(PeriodicTimerTest, TicksStayOnTheScheduleOfTheFirstTick) {
    const auto period = std::chrono::duration_cast<CPeriodicTimer::clock::duration>(3ms);
    CPeriodicTimer timer(period, 1ms);
    EXPECT_EQ(timer.NextDue(), timer.First());
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(timer.WaitNext());
        const auto offset = timer.NextDue() - timer.First();
        EXPECT_EQ(offset % period, CPeriodicTimer::clock::duration::zero()); // no drift from late wake-ups
        EXPECT_GE(offset, period * (i + 1));
        EXPECT_GT(timer.NextDue(), CPeriodicTimer::clock::now() - period);
    }
    // Ticks missed while nobody waited come as one, then the schedule goes on.
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(timer.WaitNext());
    EXPECT_GT(timer.NextDue(), CPeriodicTimer::clock::now() - period);
    EXPECT_EQ((timer.NextDue() - timer.First()) % period, CPeriodicTimer::clock::duration::zero());
}

TEST(PeriodicTimerTest, StopEndsAWaitAndEveryLaterOne) {
    CPeriodicTimer timer(1h);
    std::thread stopper([&] { timer.Stop(); });
    EXPECT_FALSE(timer.WaitNext()); // would wait an hour without the stop
    stopper.join();
    EXPECT_TRUE(timer.IsStopped());
    EXPECT_FALSE(timer.WaitNext());
}

} // namespace
