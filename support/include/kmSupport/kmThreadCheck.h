// The thread rules that comments state ("analysis thread only", "under m_lock",
// "one caller at a time"), checked:
//  - at compile time by clang's thread-safety analysis (-Wthread-safety, on in
//    every clang build): KM_GUARDED_BY, KM_REQUIRES and the other attributes
//    below, over CKmMutex and its guards (libstdc++'s std::mutex carries no
//    attributes, so the analysis cannot see it);
//  - at run time in builds with KM_THREAD_CHECKS (Debug builds, or the CMake
//    option of that name): KM_ASSERT_THREAD (a CKmThreadChecker's thread),
//    KM_ASSERT_SERIAL (no two threads inside at once) and KM_ASSERT_HELD (the
//    calling thread holds a CKmMutex).
//    A broken rule prints the place and the rule to stderr and aborts. In other
//    builds the checks compile to nothing.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "kmExport.h"

// ---- clang's thread-safety attributes ----------------------------------------
#if defined(__clang__)
#define KM_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define KM_THREAD_ATTRIBUTE(x)
#endif

#define KM_CAPABILITY(x) KM_THREAD_ATTRIBUTE(capability(x))
#define KM_SCOPED_CAPABILITY KM_THREAD_ATTRIBUTE(scoped_lockable)
#define KM_GUARDED_BY(x) KM_THREAD_ATTRIBUTE(guarded_by(x))
#define KM_PT_GUARDED_BY(x) KM_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define KM_ACQUIRED_BEFORE(...) KM_THREAD_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define KM_REQUIRES(...) KM_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define KM_ACQUIRE(...) KM_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define KM_RELEASE(...) KM_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define KM_TRY_ACQUIRE(...) KM_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define KM_EXCLUDES(...) KM_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define KM_ASSERT_CAPABILITY(x) KM_THREAD_ATTRIBUTE(assert_capability(x))
#define KM_NO_THREAD_SAFETY_ANALYSIS KM_THREAD_ATTRIBUTE(no_thread_safety_analysis)

// Prints "<file>:<line>: thread rule broken: <rule>" to stderr and aborts.
[[noreturn]] KMSUPPORT_API void kmThreadRuleBroken(const char* file, int line, const char* rule);

// ---- an annotated mutex ---------------------------------------------------------
// A std::mutex the analysis can follow, which also knows its holder, so that
// KM_ASSERT_HELD can check a "lock held" rule at a function's entry. Meets
// BasicLockable and Lockable (std::unique_lock, std::condition_variable_any).
// The classes here are the same in every build (only the macros differ), so a
// file built with the checks links with one built without them.
class KM_CAPABILITY("mutex") CKmMutex {
public:
    CKmMutex() = default;
    CKmMutex(const CKmMutex&) = delete;
    CKmMutex& operator=(const CKmMutex&) = delete;

    void lock() KM_ACQUIRE() {
        m_mutex.lock();
        m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    bool try_lock() KM_TRY_ACQUIRE(true) {
        if (!m_mutex.try_lock())
            return false;
        m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }
    void unlock() KM_RELEASE() {
        m_holder.store(std::thread::id(), std::memory_order_relaxed);
        m_mutex.unlock();
    }

    // Whether the calling thread holds the mutex.
    bool HeldByCurrentThread() const {
        return m_holder.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    // For the analysis: the mutex is held from here on (KM_ASSERT_HELD checks it).
    void AssumeHeld() const KM_ASSERT_CAPABILITY(this) {}

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_holder{};
};

// std::lock_guard for CKmMutex, in a form the analysis understands.
class KM_SCOPED_CAPABILITY CKmLockGuard {
public:
    explicit CKmLockGuard(CKmMutex& mutex) KM_ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~CKmLockGuard() KM_RELEASE() { m_mutex.unlock(); }
    CKmLockGuard(const CKmLockGuard&) = delete;
    CKmLockGuard& operator=(const CKmLockGuard&) = delete;

private:
    CKmMutex& m_mutex;
};

// ---- one thread -------------------------------------------------------------------
// The thread an object belongs to: the first that checks (or the one Bind names),
// until Detach hands the object on (e.g. a worker that ended).
class CKmThreadChecker {
public:
    // True on the thread the checker is bound to; the first call binds it.
    bool IsCurrent() const {
        const std::thread::id self = std::this_thread::get_id();
        std::thread::id expected{};
        if (m_owner.compare_exchange_strong(expected, self, std::memory_order_relaxed))
            return true;
        return expected == self;
    }
    void Bind() { m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed); }
    void Detach() { m_owner.store(std::thread::id(), std::memory_order_relaxed); }

private:
    mutable std::atomic<std::thread::id> m_owner{};
};

// ---- one caller at a time -----------------------------------------------------------
// An object without a lock whose callers take turns (any thread, never two at
// once). A scope of KM_ASSERT_SERIAL marks a call; nested calls on the same thread
// are fine, a second thread inside at the same time breaks the rule.
class CKmSerialCheck {
public:
    class Scope {
    public:
        Scope(CKmSerialCheck& check, const char* file, int line) : m_check(check) {
            const std::thread::id self = std::this_thread::get_id();
            std::thread::id expected{};
            if (!m_check.m_owner.compare_exchange_strong(expected, self, std::memory_order_acquire) &&
                expected != self)
                kmThreadRuleBroken(file, line, "one caller at a time");
            ++m_check.m_depth;
        }
        ~Scope() {
            if (--m_check.m_depth == 0)
                m_check.m_owner.store(std::thread::id(), std::memory_order_release);
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CKmSerialCheck& m_check;
    };

private:
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0; // touched by the owner only
};

#define KM_THREAD_CHECK_CONCAT2(a, b) a##b
#define KM_THREAD_CHECK_CONCAT(a, b) KM_THREAD_CHECK_CONCAT2(a, b)

#if defined(KM_THREAD_CHECKS) && KM_THREAD_CHECKS
// At a function's entry: the calling thread holds the CKmMutex.
#define KM_ASSERT_HELD(mutex)                                                                                \
    do {                                                                                                     \
        if (!(mutex).HeldByCurrentThread())                                                                  \
            kmThreadRuleBroken(__FILE__, __LINE__, #mutex " is held by the calling thread");                 \
        (mutex).AssumeHeld();                                                                                \
    } while (false)
// At a function's entry: the call comes on the checker's thread.
#define KM_ASSERT_THREAD(checker)                                                                            \
    do {                                                                                                     \
        if (!(checker).IsCurrent())                                                                          \
            kmThreadRuleBroken(__FILE__, __LINE__, "called on the thread " #checker " belongs to");          \
    } while (false)
// At a function's entry: until the function returns, no other thread is inside `check`.
#define KM_ASSERT_SERIAL(check)                                                                              \
    CKmSerialCheck::Scope KM_THREAD_CHECK_CONCAT(kmSerialScope, __LINE__)((check), __FILE__, __LINE__)
// A thread that takes an object over, at its start (a stream thread started anew).
#define KM_BIND_THREAD(checker) (checker).Bind()
#else
#define KM_ASSERT_HELD(mutex) (mutex).AssumeHeld()
#define KM_ASSERT_THREAD(checker)                                                                            \
    do {                                                                                                     \
    } while (false)
#define KM_ASSERT_SERIAL(check)                                                                              \
    do {                                                                                                     \
    } while (false)
#define KM_BIND_THREAD(checker)                                                                              \
    do {                                                                                                     \
    } while (false)
#endif
