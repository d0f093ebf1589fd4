// The threaded main loop of one server connection and its lock. libpulse runs
// every callback on the loop's thread with the lock held; other threads take
// the lock (kmPulseContext::LoopLock) only briefly, to issue requests.
//
// The lock is a capability of clang's thread-safety analysis: what the loop
// thread shares with its callers is KM_GUARDED_BY the loop. A function states
// its side at entry with
//  - KM_ASSERT_LOOP_THREAD: runs on the loop thread (the libpulse callbacks
//    that only the loop's dispatch calls: data, events, answers, timers);
//  - KM_ASSERT_LOOP_LOCKED: runs with the loop lock held, on the loop thread or
//    on a caller's thread inside a LoopLock (the state callbacks among them:
//    pa_context_connect and pa_stream_connect_* call them at once, on the
//    caller's thread);
//  - KM_ASSERT_LOOP_UNLOCKED: the caller does not hold the loop lock (a
//    function that waits for the loop thread).
// Builds with KM_THREAD_CHECKS check these and abort with the rule on stderr;
// elsewhere the first two only tell the analysis that the lock is held and the
// loop lock costs nothing beyond libpulse's own.
#pragma once

#include <pulse/thread-mainloop.h>

#include <atomic>
#include <thread>

#include "kmSupport/kmThreadCheck.h"

class KM_CAPABILITY("audio loop lock") kmPulseLoop {
public:
    kmPulseLoop() = default;
    ~kmPulseLoop() { Free(); }
    kmPulseLoop(const kmPulseLoop&) = delete;
    kmPulseLoop& operator=(const kmPulseLoop&) = delete;

    // Creates the loop and starts its thread; false when libpulse could not.
    bool Start(const char* threadName) {
        m_loop = pa_threaded_mainloop_new();
        if (m_loop == nullptr)
            return false;
        pa_threaded_mainloop_set_name(m_loop, threadName);
        return pa_threaded_mainloop_start(m_loop) >= 0;
    }
    bool Created() const { return m_loop != nullptr; }
    // Stops the loop thread and frees the loop (not on the loop thread, lock not held).
    void Free() {
        if (m_loop == nullptr)
            return;
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
    }

    pa_mainloop_api* Api() const { return pa_threaded_mainloop_get_api(m_loop); }
    bool InThread() const { return pa_threaded_mainloop_in_thread(m_loop) != 0; }

    // The loop lock (recursive, as libpulse's is).
    void lock() KM_ACQUIRE() {
        pa_threaded_mainloop_lock(m_loop);
#if defined(KM_THREAD_CHECKS) && KM_THREAD_CHECKS
        if (m_depth++ == 0)
            m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
#endif
    }
    void unlock() KM_RELEASE() {
#if defined(KM_THREAD_CHECKS) && KM_THREAD_CHECKS
        if (--m_depth == 0)
            m_holder.store(std::thread::id(), std::memory_order_relaxed);
#endif
        pa_threaded_mainloop_unlock(m_loop);
    }

    // Whether the calling thread holds the lock: the loop thread while it runs
    // callbacks, or a thread inside a LoopLock (known in KM_THREAD_CHECKS builds).
    bool HeldByCaller() const {
        return m_holder.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    bool HeldByCurrentThread() const {
        return InThread() || HeldByCaller();
    }

    // For the analysis: the lock is held from here on (the checks below check it).
    void AssumeHeld() const KM_ASSERT_CAPABILITY(this) {}
    void CheckInThread(const char* file, int line) const KM_ASSERT_CAPABILITY(this) {
        if (!InThread())
            kmThreadRuleBroken(file, line, "called on the audio loop thread");
    }
    void CheckHeld(const char* file, int line) const KM_ASSERT_CAPABILITY(this) {
        if (!HeldByCurrentThread())
            kmThreadRuleBroken(file, line, "the audio loop lock is held by the calling thread");
    }
    // The loop thread itself is let through: the functions that check this
    // answer a call on it with an error of their own.
    void CheckNotHeld(const char* file, int line) const {
        if (HeldByCaller())
            kmThreadRuleBroken(file, line, "the audio loop lock is not held by the calling thread");
    }

private:
    pa_threaded_mainloop* m_loop = nullptr;
    std::atomic<std::thread::id> m_holder{}; // a caller's thread inside a LoopLock
    [[maybe_unused]] int m_depth = 0;        // the holder's LoopLocks; touched by the holder only
};

#if defined(KM_THREAD_CHECKS) && KM_THREAD_CHECKS
#define KM_ASSERT_LOOP_THREAD(loop) (loop).CheckInThread(__FILE__, __LINE__)
#define KM_ASSERT_LOOP_LOCKED(loop) (loop).CheckHeld(__FILE__, __LINE__)
#define KM_ASSERT_LOOP_UNLOCKED(loop) (loop).CheckNotHeld(__FILE__, __LINE__)
#else
#define KM_ASSERT_LOOP_THREAD(loop) (loop).AssumeHeld()
#define KM_ASSERT_LOOP_LOCKED(loop) (loop).AssumeHeld()
#define KM_ASSERT_LOOP_UNLOCKED(loop)                                                                        \
    do {                                                                                                     \
    } while (false)
#endif
