// The queued notify target of programs with their own main loop.
#include "kmAudioEngine/CKmNotifyMailbox.h"

#include <algorithm>

CKmNotifyMailbox::CKmNotifyMailbox(std::function<void()> wakeup) : m_wakeup(std::move(wakeup)) {}

CKmNotifyMailbox::~CKmNotifyMailbox() {
    Close();
}

// Call with m_lock held; PostNotify and SendNotify both do. Ticket 0 marks a posted item that
// nobody waits for.
void CKmNotifyMailbox::Queue(const Item& item) {
    m_items.push_back(item);
    m_queued.notify_all();
}

void CKmNotifyMailbox::PostNotify(uint32_t message, KM_WPARAM wParam, KM_LPARAM lParam) {
    {
        std::lock_guard lock(m_lock);
        if (m_closed)
            return;
        Queue({message, wParam, lParam, 0});
    }
    // Runs after the lock is released, so the wakeup may itself call into the mailbox.
    if (m_wakeup)
        m_wakeup();
}

// Blocks until Dispatch has handled the item or Close gives it up. A thread that does the
// dispatching itself would wait here for its own work.
void CKmNotifyMailbox::SendNotify(uint32_t message, KM_WPARAM wParam, KM_LPARAM lParam) {
    std::unique_lock lock(m_lock);
    if (m_closed)
        return;
    // Ticket and item are taken under one lock, so queue order is ticket order.
    const uint64_t ticket = m_nextTicket++;
    Queue({message, wParam, lParam, ticket});
    if (m_wakeup) {
        lock.unlock();
        m_wakeup();
        lock.lock();
    }
    m_handled.wait(lock, [&] { return m_closed || m_handledUpTo >= ticket; });
}

size_t CKmNotifyMailbox::Dispatch(const Handler& handler) {
    size_t count = 0;
    for (;;) {
        Item item{};
        {
            std::lock_guard lock(m_lock);
            if (m_items.empty())
                return count;
            item = m_items.front();
            m_items.pop_front();
        }
        // The handler runs unlocked and may post, or close the mailbox.
        if (handler)
            handler(item.message, item.wParam, item.lParam);
        ++count;
        if (item.ticket != 0) {
            std::lock_guard lock(m_lock);
            // A handler that closed the mailbox has already raised the mark, say to 5; max keeps
            // ticket 3 from lowering it again.
            m_handledUpTo = std::max(m_handledUpTo, item.ticket); // tickets leave in order
            m_handled.notify_all();
        }
    }
}

bool CKmNotifyMailbox::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_lock);
    m_queued.wait_for(lock, timeout, [&] { return m_closed || !m_items.empty(); });
    // False on timeout and also at once when closed, since Close empties the queue; IsClosed tells
    // the two apart.
    return !m_items.empty();
}

void CKmNotifyMailbox::Close() {
    std::lock_guard lock(m_lock);
    m_closed = true;
    m_items.clear();
    // Releases all tickets issued so far: with 5 next, the mark becomes 4. A sender that wakes
    // only after Open has cleared m_closed still gets out this way.
    m_handledUpTo = m_nextTicket - 1;
    m_handled.notify_all();
    m_queued.notify_all();
}

void CKmNotifyMailbox::Open() {
    std::lock_guard lock(m_lock);
    m_closed = false;
}

bool CKmNotifyMailbox::IsClosed() const {
    std::lock_guard lock(m_lock);
    return m_closed;
}
