#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/CMicLinkThread.h"

namespace {

// Jobs run one after the other in the order posted, all on the one thread that
// is not the poster's, against the link's device; the end runs what is queued.
TEST(LinkThread, RunsJobsInOrderOnItsOwnThreadAndFinishesTheQueue) {
    CMicDevice device;
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::atomic<bool> release{false};
    {
        CMicLinkThread link(device);
        // The first job holds the thread until the rest are queued behind it.
        link.Post([&](CMicDevice& d) {
            EXPECT_EQ(&d, &device);
            while (!release)
                std::this_thread::yield();
        });
        for (int i = 0; i < 50; ++i)
            link.Post([&, i](CMicDevice&) {
                std::lock_guard lock(m);
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        EXPECT_EQ(link.Pending(), 51u);
        release = true;
    } // the destructor runs the queue, then joins
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    for (std::thread::id id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

} // namespace
