/*
 * Checks that the queue hands items out in push order, first on one thread, then with four
 * producers against one consumer. Items carry their producer and a sequence number, so a lost,
 * repeated or reordered item shows as a mismatch.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kmSupport/kmMpscQueue.h"

namespace {

struct Item {
    int producer;
    int seq;
};

TEST(MpscQueue, FifoOnOneThread) {
    kmMpscQueue<std::string> q;
    std::string v;
    EXPECT_FALSE(q.TryPop(v));
    for (int i = 0; i < 5; ++i)
        q.Push(std::string(100, static_cast<char>('a' + i)));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(q.TryPop(v));
        EXPECT_EQ(v, std::string(100, static_cast<char>('a' + i)));
    }
    EXPECT_FALSE(q.TryPop(v));
    q.Push(std::string(100, 'z')); // left in the queue: freed by the destructor
}

TEST(MpscQueue, ManyProducersLoseNothingAndKeepEachProducersOrder) {
    constexpr int kProducers = 4, kPerProducer = 20000;
    kmMpscQueue<Item> q;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&q, p] {
            for (int i = 0; i < kPerProducer; ++i)
                q.Push(Item{p, i});
        });
    std::vector<int> next(kProducers, 0);
    int taken = 0;
    while (taken < kProducers * kPerProducer) {
        Item item{};
        if (!q.TryPop(item)) {
            std::this_thread::yield();
            continue;
        }
        // Order between producers is open; only each producer's own sequence must arrive as 0, 1,
        // 2 and so on.
        ASSERT_EQ(item.seq, next[item.producer]) << "producer " << item.producer;
        ++next[item.producer];
        ++taken;
    }
    for (auto& t : producers)
        t.join();
    // Checked after the joins, when no push can still be under way.
    Item rest{};
    EXPECT_FALSE(q.TryPop(rest));
}

} // namespace
