/*
 * One flag under a mutex, with a condition variable to wake waiters. An automatic-reset wait
 * clears the flag under the lock hold in which it saw it set, so two waiters cannot pass on one
 * Set.
 */
#include "kmPlatform/CEvent.h"

CEvent::CEvent(bool manualReset, bool initiallySet) : manualReset(manualReset), set(initiallySet) {}

void CEvent::Set() {
    std::lock_guard guard(lock);
    set = true;
    if (manualReset)
        changed.notify_all();
    else
        changed.notify_one();
}

void CEvent::Reset() {
    std::lock_guard guard(lock);
    set = false;
}

bool CEvent::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock);
    // The flag is tested before any sleep.
    if (!changed.wait_until(guard, std::chrono::steady_clock::now() + timeout, [this] { return set; }))
        return false;
    if (!manualReset)
        set = false;
    return true;
}

void CEvent::Wait() {
    std::unique_lock guard(lock);
    changed.wait(guard, [this] { return set; });
    if (!manualReset)
        set = false;
}

bool CEvent::IsSet() const {
    std::lock_guard guard(lock);
    return set;
}
