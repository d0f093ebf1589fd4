// An event that threads wait on: manual reset (stays set until Reset) or
// automatic reset (each Set releases one waiter, or the next Wait).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class CEvent {
public:
    explicit CEvent(bool manualReset, bool initiallySet = false);
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    void Reset();
    // True when the event was set within the timeout (an automatic-reset event is
    // then clear again); false on timeout. A zero timeout only tests.
    bool Wait(std::chrono::milliseconds timeout);
    void Wait();
    bool IsSet() const;

private:
    const bool manualReset;
    mutable std::mutex lock;
    std::condition_variable changed;
    bool set;
};
