/*
 * Keeps the next due time on a fixed grid; WaitNext sleeps until then or until Stop sets the flag.
 */
#include "kmPlatform/CPeriodicTimer.h"

// WaitNext divides by the period, so zero or less becomes one clock tick.
CPeriodicTimer::CPeriodicTimer(clock::duration period, clock::duration firstDelay)
    : period(period > clock::duration::zero() ? period : clock::duration(1)),
      first(clock::now() + firstDelay), next(first) {}

bool CPeriodicTimer::WaitNext() {
    std::unique_lock guard(lock);
    if (changed.wait_until(guard, next, [this] { return stopped; }))
        return false;
    // Due now: schedule the next tick on the grid, past every tick already missed.
    const clock::time_point now = clock::now();
    // With a period of 10, next at 100 and now at 137, missed is 3 and next becomes 140.
    const auto missed = (now - next) / period; // whole periods late
    next += period * (missed + 1);
    return true;
}

void CPeriodicTimer::Stop() {
    std::lock_guard guard(lock);
    stopped = true;
    changed.notify_all();
}

bool CPeriodicTimer::IsStopped() const {
    std::lock_guard guard(lock);
    return stopped;
}

CPeriodicTimer::clock::time_point CPeriodicTimer::NextDue() const {
    std::lock_guard guard(lock);
    return next;
}
