// A byte ring between one producer and one consumer (the capture stream thread and
// the analysis or render stream thread). A write that does not fit keeps what fits
// and drops the rest, the newest bytes; a read returns what is there, possibly less
// than asked. Neither blocks on the other side: the FIFO's own lock is held for the
// one copy of a Write or a Read and for nothing else.
#pragma once

#include <cstdint>
#include <memory>

#include "kmSupport/kmThreadCheck.h"

class CAudioFifo {
public:
    // The storage is allocated here, once; IsAllocated tells whether that worked
    // (a FIFO without storage stores and returns nothing).
    explicit CAudioFifo(uint64_t capacity);
    CAudioFifo(const CAudioFifo&) = delete;
    CAudioFifo& operator=(const CAudioFifo&) = delete;

    bool IsAllocated() const { return m_storage != nullptr; }
    uint64_t GetCapacity() const { return m_capacity; }

    // Copies min(count, free space) bytes in; returns how many were stored.
    uint64_t Write(const void* source, uint64_t count);
    // Copies min(count, fill) bytes out, oldest first; returns how many were read.
    uint64_t Read(void* destination, uint64_t count);
    // Drops min(count, fill) bytes, oldest first, unread; returns how many.
    uint64_t Discard(uint64_t count);

    // Positions and fill at one instant, read under the lock (diagnostics and tests).
    struct State {
        uint64_t readPosition;
        uint64_t writePosition;
        uint64_t fill;
    };
    State GetState() const;

private:
    mutable CKmMutex m_lock;
    uint64_t m_readPosition KM_GUARDED_BY(m_lock) = 0;
    uint64_t m_writePosition KM_GUARDED_BY(m_lock) = 0;
    uint64_t m_fill KM_GUARDED_BY(m_lock) = 0;
    uint64_t m_capacity = 0;              // fixed at construction
    std::unique_ptr<uint8_t[]> m_storage; // the bytes between the positions are guarded by m_lock
};
