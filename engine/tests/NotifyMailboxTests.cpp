// The queued notify target: order, senders waiting for their message, and a
// closed mailbox that lets every sender go.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kmAudioEngine/CKmNotifyMailbox.h"

namespace {

// Two flags make the order visible: wakeups tells when both messages have been announced, and
// sendReturned tells when the blocking call ends.
TEST(NotifyMailbox, TheOwnerHandlesMessagesInOrderAndSendersWaitForTheirs) {
    std::atomic<int> wakeups{0};
    CKmNotifyMailbox mailbox([&] { wakeups.fetch_add(1); });
    mailbox.PostNotify(1224, 0, 0);
    std::atomic<bool> sendReturned{false};
    std::thread sender([&] {
        mailbox.SendNotify(1228, 0, 0);
        sendReturned.store(true);
    });
    // One wakeup comes from the post and one from the send. Dispatching before the second could
    // find just 1224 and leave the sender waiting.
    while (wakeups.load() < 2)
        std::this_thread::yield();
    EXPECT_FALSE(sendReturned.load());

    // The flag is sampled inside the handler, so false beside 1228 shows that the sender is still
    // held while its own message is handled.
    std::vector<std::pair<uint32_t, bool>> handled; // message, had the sender returned
    EXPECT_EQ(mailbox.Dispatch([&](uint32_t m, KM_WPARAM, KM_LPARAM) {
        handled.push_back({m, sendReturned.load()});
    }),
              2u);
    sender.join();
    EXPECT_EQ(handled, (std::vector<std::pair<uint32_t, bool>>{{1224, false}, {1228, false}}));
    EXPECT_TRUE(sendReturned.load());
    EXPECT_FALSE(mailbox.Wait(std::chrono::milliseconds(1)));
}

TEST(NotifyMailbox, CloseReleasesWaitingSendersAndDropsLaterMessages) {
    CKmNotifyMailbox mailbox;
    std::thread sender([&] { mailbox.SendNotify(1228, 0, 0); });
    // Makes sure the send is queued first; had Close won the race, the message would be dropped
    // and no waiting sender released.
    ASSERT_TRUE(mailbox.Wait(std::chrono::seconds(10)));
    mailbox.Close();
    sender.join(); // returns without a Dispatch
    mailbox.SendNotify(1228, 0, 0);
    mailbox.PostNotify(1224, 0, 0);
    // The 0 also covers the 1228 whose sender Close let go.
    EXPECT_EQ(mailbox.Dispatch({}), 0u);

    mailbox.Open();
    mailbox.PostNotify(1234, 7, 1);
    uint32_t got = 0;
    KM_WPARAM wParam = 0;
    KM_LPARAM lParam = 0;
    EXPECT_EQ(mailbox.Dispatch([&](uint32_t m, KM_WPARAM w, KM_LPARAM l) {
        got = m;
        wParam = w;
        lParam = l;
    }),
              1u);
    EXPECT_EQ(got, 1234u);
    EXPECT_EQ(wParam, 7u);
    EXPECT_EQ(lParam, 1);
}

} // namespace
