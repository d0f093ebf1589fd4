// The small pieces under the audio layer: the samples-ready event, the ring
// between a stream's callbacks and its stream thread, the notification thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "../src/kmAudioRing.h"
#include "kmPlatform/kmAudioEvent.h"
#include "kmPlatform/kmAudioNotifier.h"

namespace {

TEST(AudioEvent, AutoResetAndWaitAny) {
    kmAudioEvent a, b;
    ASSERT_TRUE(a.IsValid() && b.IsValid());
    EXPECT_FALSE(a.Wait(0));
    a.Set();
    a.Set(); // two signals before a wait are one
    EXPECT_TRUE(a.Wait(0));
    EXPECT_FALSE(a.Wait(0));

    EXPECT_EQ(kmAudioEvent::WaitAny({&a, &b}, 0), -1);
    b.Set();
    EXPECT_EQ(kmAudioEvent::WaitAny({&a, &b}, 1000), 1);
    a.Set();
    b.Set();
    EXPECT_EQ(kmAudioEvent::WaitAny({&a, &b}, 1000), 0); // the lowest index first
    EXPECT_EQ(kmAudioEvent::WaitAny({&a, &b}, 1000), 1);
    b.Set();
    b.Reset();
    EXPECT_FALSE(b.Wait(0));
}

TEST(AudioEvent, WakesAWaiterOnAnotherThread) {
    kmAudioEvent event;
    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = event.Wait(10000); });
    event.Set();
    waiter.join();
    EXPECT_TRUE(woke);
}

// A wait turns the pump of its first event with a pump, and takes the events
// that the pump's work signalled as well as the ones the poll saw.
TEST(AudioEvent, AWaitTurnsTheFirstPumpAndTakesWhatItSignalled) {
    struct Pump : kmAudioEventPump {
        kmAudioEvent* signals = nullptr; // set on the third turn
        int turns = 0;
        void Turn(pollfd* fds, size_t count, int timeoutMs) override {
            ++turns;
            if (turns == 3 && signals != nullptr) {
                signals->Set();
                return;
            }
            poll(fds, count, std::min(timeoutMs, 1)); // the pump's work: here, nothing
        }
    };
    kmAudioEvent stop, ready, other;
    auto pump = std::make_shared<Pump>();
    auto unused = std::make_shared<Pump>();
    ready.SetPump(pump);
    other.SetPump(unused);
    pump->signals = &ready;
    EXPECT_EQ(kmAudioEvent::WaitAny({&stop, &ready, &other}, 5000), 1);
    EXPECT_EQ(pump->turns, 3);
    EXPECT_EQ(unused->turns, 0); // one pump per wait: the first
    other.Set();
    EXPECT_EQ(kmAudioEvent::WaitAny({&stop, &ready, &other}, 5000), 2); // seen by the pump's poll
    EXPECT_EQ(pump->turns, 4);
    ready.SetPump(nullptr);
    EXPECT_EQ(kmAudioEvent::WaitAny({&stop, &ready}, 0), -1); // no pump: a plain poll
    EXPECT_EQ(pump->turns, 4);
}

TEST(AudioRing, WrapsAndRefusesWhatDoesNotFit) {
    kmAudioRing ring(10);
    const uint8_t a[] = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_TRUE(ring.Write(a, 7));
    EXPECT_FALSE(ring.Write(a, 4));
    size_t contiguous = 0;
    ring.ReadRegion(contiguous);
    ring.CommitRead(5);
    ASSERT_TRUE(ring.Write(a, 7)); // 3 bytes at the end, 4 at the start
    EXPECT_EQ(ring.ReadableBytes(), 9u);
    std::vector<uint8_t> out;
    while (ring.ReadableBytes() > 0) {
        const uint8_t* p = ring.ReadRegion(contiguous);
        out.insert(out.end(), p, p + contiguous);
        ring.CommitRead(contiguous);
    }
    EXPECT_EQ(out, (std::vector<uint8_t>{6, 7, 1, 2, 3, 4, 5, 6, 7}));
    ASSERT_TRUE(ring.Write(nullptr, 3)); // zeroes
    const uint8_t* p = ring.ReadRegion(contiguous);
    EXPECT_EQ(contiguous, 3u);
    EXPECT_EQ(p[0] + p[1] + p[2], 0);
}

// One thread writes a counting sequence in odd-sized pieces, another reads it:
// every byte arrives once, in order.
TEST(AudioRing, ProducerAndConsumerThreadsKeepTheSequence) {
    kmAudioRing ring(1000);
    constexpr uint32_t kTotal = 2000000;
    std::thread producer([&] {
        uint32_t next = 0;
        uint8_t piece[97];
        while (next < kTotal) {
            const uint32_t n = std::min<uint32_t>(1 + next % 97, kTotal - next);
            for (uint32_t i = 0; i < n; ++i)
                piece[i] = static_cast<uint8_t>((next + i) * 7);
            if (ring.Write(piece, n))
                next += n;
            else
                std::this_thread::yield();
        }
    });
    uint32_t expected = 0;
    bool inOrder = true;
    while (expected < kTotal && inOrder) {
        size_t contiguous = 0;
        const uint8_t* p = ring.ReadRegion(contiguous);
        for (size_t i = 0; i < contiguous; ++i)
            inOrder = inOrder && p[i] == static_cast<uint8_t>((expected + i) * 7);
        ring.CommitRead(contiguous);
        expected += static_cast<uint32_t>(contiguous);
        if (contiguous == 0)
            std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(expected, kTotal);
}

TEST(AudioNotifier, ForgetDropsQueuedCallsOfATarget) {
    kmAudioNotifier notifier;
    std::vector<int> seen;
    std::mutex mutex;
    auto note = [&](int n) {
        std::lock_guard lock(mutex);
        seen.push_back(n);
    };
    int a = 0, b = 0;
    kmAudioEvent gate;
    notifier.Post(&b, [&] {
        gate.Wait(10000); // holds the queue
        note(1);
    });
    notifier.Post(&a, [&] { note(2); });
    notifier.Post(&b, [&] { note(3); });
    notifier.Forget(&a); // nothing of `a` runs: returns at once
    gate.Set();
    ASSERT_TRUE(notifier.WaitIdle(10000));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<int>{1, 3}));
}

TEST(AudioNotifier, ForgetWaitsForARunningCallOfTheTarget) {
    kmAudioNotifier notifier;
    int a = 0;
    kmAudioEvent inside, gate;
    std::atomic<bool> finished{false};
    notifier.Post(&a, [&] {
        inside.Set();
        gate.Wait(10000);
        finished = true;
    });
    ASSERT_TRUE(inside.Wait(10000));
    std::atomic<bool> finishedWhenForgotten{false};
    std::thread forgetter([&] {
        notifier.Forget(&a);
        finishedWhenForgotten = finished.load();
    });
    gate.Set();
    forgetter.join();
    EXPECT_TRUE(finishedWhenForgotten);
}

TEST(AudioNotifier, MayBeDestroyedFromItsOwnCall) {
    auto notifier = std::make_shared<kmAudioNotifier>();
    kmAudioEvent gate, done;
    notifier->Post(nullptr, [&] { gate.Wait(10000); });
    notifier->Post(nullptr, [owned = notifier, &done]() mutable {
        owned.reset(); // the last owner goes inside the notification thread
        done.Set();
    });
    notifier.reset();
    gate.Set();
    EXPECT_TRUE(done.Wait(10000));
}

} // namespace
