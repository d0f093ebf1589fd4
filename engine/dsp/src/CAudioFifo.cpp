/*
 * A byte ring buffer guarded by one lock: Write appends at the write position, Read copies out
 * from the read position, and Discard moves the read position on without copying. The fill count
 * tells a full ring from an empty one, since the two positions are equal in both cases. Requests
 * that do not fit are shortened, and the return value is the number of bytes taken.
 */
#include "kmAudioEngine/CAudioFifo.h"

#include <algorithm>
#include <cstring>
#include <new>

CAudioFifo::CAudioFifo(uint64_t capacity) {
    if (capacity == 0)
        return;
    m_storage.reset(new (std::nothrow) uint8_t[capacity]);
    if (m_storage)
        m_capacity = capacity;
}

uint64_t CAudioFifo::Write(const void* source, uint64_t count) {
    CKmLockGuard guard(m_lock);
    if (count == 0 || source == nullptr)
        return 0;
    const uint64_t n = std::min(count, m_capacity - m_fill);
    if (n == 0)
        return 0;
    const auto* src = static_cast<const uint8_t*>(source);
    const uint64_t tail = m_capacity - m_writePosition;
    if (n <= tail) {
        std::memcpy(m_storage.get() + m_writePosition, src, n);
        m_writePosition += n;
        // Wrapping here keeps the position below the capacity, so the next tail is at least 1.
        if (m_writePosition == m_capacity)
            m_writePosition = 0;
    } else {
        // With capacity 10, position 8 and n = 5, two bytes go to the end, three to the start, and
        // the position becomes 3.
        std::memcpy(m_storage.get() + m_writePosition, src, tail);
        std::memcpy(m_storage.get(), src + tail, n - tail);
        m_writePosition = n - tail;
    }
    m_fill += n;
    return n;
}

uint64_t CAudioFifo::Discard(uint64_t count) {
    CKmLockGuard guard(m_lock);
    const uint64_t n = std::min(count, m_fill);
    if (n == 0)
        return 0;
    m_readPosition = (m_readPosition + n) % m_capacity;
    m_fill -= n;
    return n;
}

uint64_t CAudioFifo::Read(void* destination, uint64_t count) {
    CKmLockGuard guard(m_lock);
    if (count == 0 || destination == nullptr)
        return 0;
    const uint64_t n = std::min(count, m_fill);
    if (n == 0)
        return 0;
    auto* dst = static_cast<uint8_t*>(destination);
    const uint64_t tail = m_capacity - m_readPosition;
    if (n <= tail) {
        std::memcpy(dst, m_storage.get() + m_readPosition, n);
        m_readPosition += n;
        if (m_readPosition == m_capacity)
            m_readPosition = 0;
    } else {
        std::memcpy(dst, m_storage.get() + m_readPosition, tail);
        std::memcpy(dst + tail, m_storage.get(), n - tail);
        m_readPosition = n - tail;
    }
    m_fill -= n;
    return n;
}

CAudioFifo::State CAudioFifo::GetState() const {
    CKmLockGuard guard(m_lock);
    // Copied under the lock, so the three values belong to the same moment.
    return {m_readPosition, m_writePosition, m_fill};
}
