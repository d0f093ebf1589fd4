// A periodic timer for worker loops: WaitNext returns at each due time of a
// fixed schedule on the steady clock (first + k * period, so late wake-ups do
// not shift later ticks), or at once when Stop was called. Ticks that passed
// while nobody waited count as one, which is then due at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class CPeriodicTimer {
public:
    using clock = std::chrono::steady_clock;

    // The first tick is due firstDelay after construction.
    CPeriodicTimer(clock::duration period, clock::duration firstDelay);
    explicit CPeriodicTimer(clock::duration period) : CPeriodicTimer(period, period) {}
    CPeriodicTimer(const CPeriodicTimer&) = delete;
    CPeriodicTimer& operator=(const CPeriodicTimer&) = delete;

    // Waits for the next tick: true at a tick, false once the timer is stopped.
    bool WaitNext();
    // Ends every present and future wait (any thread).
    void Stop();
    bool IsStopped() const;

    clock::duration Period() const { return period; }
    // The schedule: the first due time and the due time of the next tick.
    clock::time_point First() const { return first; }
    clock::time_point NextDue() const;

private:
    const clock::duration period;
    const clock::time_point first;
    mutable std::mutex lock;
    std::condition_variable changed;
    clock::time_point next;
    bool stopped = false;
};
