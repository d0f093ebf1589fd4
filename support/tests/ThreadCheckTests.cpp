// The thread checks with the run-time checks switched on for this file, whatever
// the build: a broken rule ends the process with the rule on stderr.
#define KM_THREAD_CHECKS 1
#include "kmSupport/kmThreadCheck.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace {

// Runs `f` on a thread of its own and waits for it.
template <typename F> void OnOtherThread(F f) {
    std::thread t(f);
    t.join();
}

class ThreadCheckDeath : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ThreadCheckDeath, AThreadCheckerBelongsToTheFirstThreadThatChecksUntilDetached) {
    CKmThreadChecker checker;
    KM_ASSERT_THREAD(checker); // binds this thread
    KM_ASSERT_THREAD(checker);
    EXPECT_DEATH(OnOtherThread([&] { KM_ASSERT_THREAD(checker); }),
                 "thread rule broken: called on the thread checker belongs to");
    checker.Detach();
    OnOtherThread([&] { KM_ASSERT_THREAD(checker); }); // the other thread takes it over
    EXPECT_FALSE(checker.IsCurrent());
    KM_BIND_THREAD(checker); // a thread that takes the object over
    EXPECT_TRUE(checker.IsCurrent());
}

TEST_F(ThreadCheckDeath, AssertHeldPassesForTheHolderOnly) {
    CKmMutex mutex;
    EXPECT_DEATH(KM_ASSERT_HELD(mutex), "thread rule broken: mutex is held by the calling thread");
    {
        CKmLockGuard guard(mutex);
        KM_ASSERT_HELD(mutex);
        EXPECT_TRUE(mutex.HeldByCurrentThread());
        OnOtherThread([&] { EXPECT_FALSE(mutex.HeldByCurrentThread()); });
    }
    EXPECT_FALSE(mutex.HeldByCurrentThread());
    EXPECT_DEATH(KM_ASSERT_HELD(mutex), "mutex is held by the calling thread");
    ASSERT_TRUE(mutex.try_lock());
    KM_ASSERT_HELD(mutex);
    mutex.unlock();
}

TEST_F(ThreadCheckDeath, SerialUseAllowsTurnsAndNestingButNotTwoThreadsAtOnce) {
    CKmSerialCheck check;
    auto call = [&] { KM_ASSERT_SERIAL(check); };
    auto nested = [&] {
        KM_ASSERT_SERIAL(check);
        call();
    };
    nested();
    OnOtherThread(nested); // turns on any thread
    call();
    // A second thread enters while the first is inside.
    EXPECT_DEATH(
        {
            std::mutex m;
            std::condition_variable cv;
            bool inside = false;
            std::thread first([&] {
                KM_ASSERT_SERIAL(check);
                std::unique_lock lock(m);
                inside = true;
                cv.notify_all();
                cv.wait(lock, [] { return false; }); // stays inside until the process ends
            });
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return inside; });
            }
            call();
            first.join();
        },
        "thread rule broken: one caller at a time");
}

} // namespace
