// A single-producer single-consumer byte ring: one thread writes, another
// reads, neither ever waits for the other. A stream's callbacks (run under its
// connection's lock by whichever thread runs that connection) and the
// program's stream thread pass sound through it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class kmAudioRing {
public:
    explicit kmAudioRing(size_t capacity = 0) : m_data(capacity) {}
    kmAudioRing(const kmAudioRing&) = delete;
    kmAudioRing& operator=(const kmAudioRing&) = delete;

    size_t Capacity() const { return m_data.size(); }

    // Either side.
    size_t ReadableBytes() const {
        return static_cast<size_t>(m_written.load(std::memory_order_acquire) -
                                   m_read.load(std::memory_order_acquire));
    }

    // Producer.
    size_t WritableBytes() const { return Capacity() - ReadableBytes(); }
    // The contiguous free space at the write position.
    uint8_t* WriteRegion(size_t& contiguous) {
        const uint64_t w = m_written.load(std::memory_order_relaxed);
        const size_t offset = static_cast<size_t>(w % Capacity());
        contiguous = std::min(WritableBytes(), Capacity() - offset);
        return m_data.data() + offset;
    }
    void CommitWrite(size_t bytes) { m_written.fetch_add(bytes, std::memory_order_release); }
    // Copies (or zeroes, for a null source) `bytes` in, wrapping; false when they do not fit.
    bool Write(const void* source, size_t bytes) {
        if (bytes > WritableBytes())
            return false;
        const auto* from = static_cast<const uint8_t*>(source);
        size_t done = 0;
        while (done < bytes) {
            size_t contiguous = 0;
            uint8_t* to = WriteRegion(contiguous);
            const size_t n = std::min(contiguous, bytes - done);
            if (from != nullptr)
                std::memcpy(to, from + done, n);
            else
                std::memset(to, 0, n);
            CommitWrite(n);
            done += n;
        }
        return true;
    }

    // Consumer.
    // The contiguous filled space at the read position.
    const uint8_t* ReadRegion(size_t& contiguous) const {
        const uint64_t r = m_read.load(std::memory_order_relaxed);
        const size_t offset = static_cast<size_t>(r % Capacity());
        contiguous = std::min(ReadableBytes(), Capacity() - offset);
        return m_data.data() + offset;
    }
    void CommitRead(size_t bytes) { m_read.fetch_add(bytes, std::memory_order_release); }

    // Empties the ring; only while neither side is running.
    void Clear() { m_read.store(m_written.load(std::memory_order_acquire), std::memory_order_release); }

private:
    std::vector<uint8_t> m_data;
    std::atomic<uint64_t> m_written{0}; // total bytes ever written
    std::atomic<uint64_t> m_read{0};    // total bytes ever read
};

// A single-producer single-consumer queue of small records of fixed capacity.
template <typename T, size_t N> class kmAudioRecordQueue {
public:
    bool Push(const T& value) {
        const uint64_t w = m_written.load(std::memory_order_relaxed);
        if (w - m_read.load(std::memory_order_acquire) >= N)
            return false;
        m_items[w % N] = value;
        m_written.store(w + 1, std::memory_order_release);
        return true;
    }
    // The oldest record, or null.
    const T* Front() const {
        const uint64_t r = m_read.load(std::memory_order_relaxed);
        if (r == m_written.load(std::memory_order_acquire))
            return nullptr;
        return &m_items[r % N];
    }
    void Pop() { m_read.fetch_add(1, std::memory_order_release); }
    size_t Size() const {
        return static_cast<size_t>(m_written.load(std::memory_order_acquire) -
                                   m_read.load(std::memory_order_acquire));
    }
    void Clear() { m_read.store(m_written.load(std::memory_order_acquire), std::memory_order_release); }

private:
    T m_items[N]{};
    std::atomic<uint64_t> m_written{0};
    std::atomic<uint64_t> m_read{0};
};
