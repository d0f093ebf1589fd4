// A lock-free multi-producer single-consumer FIFO of values.
//
// Push is one node allocation (the value lives in the node) and one atomic exchange: it never locks and never
// waits, so audio and device threads can hand items over. Items come out in the
// order their pushes exchanged the tail. Only one thread may pop at a time.
// A pop that meets a push still linking its node reports "empty" for now; the
// item is taken by a later pop, never lost.
#pragma once

#include <atomic>
#include <utility>

template <typename T> class kmMpscQueue {
public:
    kmMpscQueue() : m_head(new Node), m_tail(m_head) {}
    ~kmMpscQueue() {
        for (Node* n = m_head; n != nullptr;) {
            Node* next = n->next.load(std::memory_order_relaxed);
            delete n;
            n = next;
        }
    }
    kmMpscQueue(const kmMpscQueue&) = delete;
    kmMpscQueue& operator=(const kmMpscQueue&) = delete;

    // Any thread.
    void Push(T item) {
        Node* node = new Node{std::move(item)};
        Node* prev = m_tail.exchange(node, std::memory_order_acq_rel);
        prev->next.store(node, std::memory_order_release);
    }

    // Consumer thread only. False when nothing is ready.
    bool TryPop(T& out) {
        Node* head = m_head;
        Node* next = head->next.load(std::memory_order_acquire);
        if (next == nullptr)
            return false;
        out = std::move(next->value); // `next` becomes the new stub
        m_head = next;
        delete head;
        return true;
    }

private:
    struct Node {
        T value{};
        std::atomic<Node*> next{nullptr};
    };
    Node* m_head;              // consumer side: the stub whose successor is the oldest item
    std::atomic<Node*> m_tail; // producer side: the newest node
};
