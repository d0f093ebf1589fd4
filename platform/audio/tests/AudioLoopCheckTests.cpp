// The audio loop's thread rules with the run-time checks switched on for this
// file, whatever the build: a call on the wrong side of the loop lock ends the
// process with the rule on stderr. No sound server is needed: the rules are
// about the loop's thread and lock only.
#define KM_THREAD_CHECKS 1
#include "../src/kmPulseLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>

namespace {

// libpulse's lock is recursive; clang's analysis knows no recursive locks.
void LockTwiceUnlockOnce(kmPulseLoop& loop) KM_NO_THREAD_SAFETY_ANALYSIS {
    loop.lock();
    loop.lock();
    loop.unlock();
}

class AudioLoopCheck : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_TRUE(loop.Start("kmTestLoop"));
    }
    void TearDown() override { loop.Free(); }

    // Runs `f` on the loop thread, as libpulse runs a callback, and waits for it.
    void OnLoopThread(std::function<void()> f) {
        struct Job {
            std::function<void()> f;
            std::promise<void> done;
        } job{std::move(f), {}};
        std::future<void> done = job.done.get_future();
        loop.lock();
        pa_mainloop_api_once(
            loop.Api(),
            [](pa_mainloop_api*, void* userdata) {
                auto* j = static_cast<Job*>(userdata);
                j->f();
                j->done.set_value();
            },
            &job);
        loop.unlock();
        done.wait();
    }

    kmPulseLoop loop;
};

TEST_F(AudioLoopCheck, ACallerWithoutTheLockBreaksTheLockedAndTheLoopThreadRules) {
    EXPECT_DEATH(KM_ASSERT_LOOP_LOCKED(loop),
                 "thread rule broken: the audio loop lock is held by the calling thread");
    EXPECT_DEATH(KM_ASSERT_LOOP_THREAD(loop), "thread rule broken: called on the audio loop thread");
    KM_ASSERT_LOOP_UNLOCKED(loop);
}

TEST_F(AudioLoopCheck, ACallerInsideTheLockMayUseWhatItGuardsButNotWaitForTheLoop) {
    LockTwiceUnlockOnce(loop);
    KM_ASSERT_LOOP_LOCKED(loop); // still held after the inner unlock
    EXPECT_DEATH(KM_ASSERT_LOOP_THREAD(loop), "called on the audio loop thread");
    EXPECT_DEATH(KM_ASSERT_LOOP_UNLOCKED(loop), "the audio loop lock is not held by the calling thread");
    loop.unlock();
    EXPECT_DEATH(KM_ASSERT_LOOP_LOCKED(loop), "the audio loop lock is held by the calling thread");
}

TEST_F(AudioLoopCheck, TheLoopThreadPassesEveryCheck) {
    bool inThread = false;
    OnLoopThread([&] {
        KM_ASSERT_LOOP_THREAD(loop);
        KM_ASSERT_LOOP_LOCKED(loop);
        KM_ASSERT_LOOP_UNLOCKED(loop); // the loop thread is let through: its callers answer it with an error
        inThread = loop.InThread();
    });
    EXPECT_TRUE(inThread);
    EXPECT_FALSE(loop.HeldByCurrentThread());
}

} // namespace
