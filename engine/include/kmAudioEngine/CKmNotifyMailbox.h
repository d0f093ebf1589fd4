// A notify target for programs whose main thread runs its own loop: messages
// queue here and the owner thread handles them with Dispatch, in order.
//
// SendNotify waits until the owner has handled the message. A thread that is
// about to shut the engine down calls Close first: waiting senders return at
// once, later sends and posts are dropped, so the engine's notification thread
// can never wait for a thread that is itself waiting for that notification
// thread to end. Open makes the mailbox deliver again (before a new Init).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "kmAudioEngine/IKmNotifyTarget.h"
#include "kmAudioEngine/kmEngineExport.h"

class KMENGINE_API CKmNotifyMailbox final : public IKmNotifyTarget {
public:
    using Handler = std::function<void(uint32_t message, KM_WPARAM wParam, KM_LPARAM lParam)>;

    // wakeup, when set, is called on the sender's thread after each queued
    // message (a Qt window posts itself an event there). It must not block.
    explicit CKmNotifyMailbox(std::function<void()> wakeup = {});
    ~CKmNotifyMailbox();
    CKmNotifyMailbox(const CKmNotifyMailbox&) = delete;
    CKmNotifyMailbox& operator=(const CKmNotifyMailbox&) = delete;

    void PostNotify(uint32_t message, KM_WPARAM wParam, KM_LPARAM lParam) override;
    void SendNotify(uint32_t message, KM_WPARAM wParam, KM_LPARAM lParam) override;

    // Owner thread: handles every message queued so far, oldest first, and
    // then releases their senders. Returns how many it handled.
    size_t Dispatch(const Handler& handler);
    // Owner thread without an event loop: waits until a message is queued,
    // the mailbox is closed or the time is up; true when a message waits.
    bool Wait(std::chrono::milliseconds timeout);

    void Close();
    void Open();
    bool IsClosed() const;

private:
    struct Item {
        uint32_t message;
        KM_WPARAM wParam;
        KM_LPARAM lParam;
        uint64_t ticket; // 0 for a posted message
    };

    void Queue(const Item& item);

    std::function<void()> m_wakeup;
    mutable std::mutex m_lock;
    std::condition_variable m_queued;  // the owner waits for messages
    std::condition_variable m_handled; // senders wait for their ticket
    std::deque<Item> m_items;
    uint64_t m_nextTicket = 1;
    uint64_t m_handledUpTo = 0; // every send ticket up to here is done
    bool m_closed = false;
};
