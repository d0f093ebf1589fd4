#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kmSupport/kmMpscQueue.h"

namespace {

struct Item {
    int producer;
    int seq;
};

TEST(MpscQueue, FifoOnOneThread) {
    kmMpscQueue<int> q;
    EXPECT_EQ(q.TryPop(), nullptr);
    for (int i = 0; i < 5; ++i)
        q.Push(std::make_unique<int>(i));
    for (int i = 0; i < 5; ++i) {
        auto v = q.TryPop();
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, i);
    }
    EXPECT_EQ(q.TryPop(), nullptr);
    q.Push(std::make_unique<int>(9)); // left in the queue: freed by the destructor
}

TEST(MpscQueue, ManyProducersLoseNothingAndKeepEachProducersOrder) {
    constexpr int kProducers = 4, kPerProducer = 20000;
    kmMpscQueue<Item> q;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&q, p] {
            for (int i = 0; i < kPerProducer; ++i)
                q.Push(std::make_unique<Item>(Item{p, i}));
        });
    std::vector<int> next(kProducers, 0);
    int taken = 0;
    while (taken < kProducers * kPerProducer) {
        auto item = q.TryPop();
        if (!item) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(item->seq, next[item->producer]) << "producer " << item->producer;
        ++next[item->producer];
        ++taken;
    }
    for (auto& t : producers)
        t.join();
    EXPECT_EQ(q.TryPop(), nullptr);
}

} // namespace
