// A lock-free multi-producer single-consumer FIFO of owned pointers.
//
// Push is one allocation and one atomic exchange: it never locks and never
// waits, so audio and device threads can hand items over. Items come out in the
// order their pushes exchanged the tail. Only one thread may pop at a time.
// A pop that meets a push still linking its node reports "empty" for now; the
// item is taken by a later pop, never lost.
#pragma once

#include <atomic>
#include <memory>

template <typename T> class kmMpscQueue {
public:
    kmMpscQueue() : m_head(new Node), m_tail(m_head) {}
    ~kmMpscQueue() {
        while (TryPop()) {
        }
        delete m_head;
    }
    kmMpscQueue(const kmMpscQueue&) = delete;
    kmMpscQueue& operator=(const kmMpscQueue&) = delete;

    // Any thread. Takes ownership of the item.
    void Push(std::unique_ptr<T> item) {
        Node* node = new Node;
        node->value = item.release();
        Node* prev = m_tail.exchange(node, std::memory_order_acq_rel);
        prev->next.store(node, std::memory_order_release);
    }

    // Consumer thread only. Null when nothing is ready.
    std::unique_ptr<T> TryPop() {
        Node* head = m_head;
        Node* next = head->next.load(std::memory_order_acquire);
        if (next == nullptr)
            return nullptr;
        std::unique_ptr<T> value(next->value);
        next->value = nullptr;
        m_head = next;
        delete head;
        return value;
    }

private:
    struct Node {
        std::atomic<Node*> next{nullptr};
        T* value = nullptr;
    };
    Node* m_head;              // consumer side: the stub whose successor is the oldest item
    std::atomic<Node*> m_tail; // producer side: the newest node
};
