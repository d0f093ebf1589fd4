/*
 * Passes the left channel of interleaved stereo float frames through a byte FIFO to a reader.
 * CreateBuffer allocates the FIFO and Close frees it; without one, or while IsEnabled is false,
 * WriteFrames drops its input and Read returns 0.
 */
#include "kmAudioEngine/CAudioSharedMem.h"

#include <algorithm>

#include "kmSupport/kmLogHelpers.h"

namespace {
// Left samples gathered on the stack per FIFO write; one 10 ms packet is 480 frames.
constexpr uint32_t kChunkFrames = 1024;
} // namespace

CAudioSharedMem::CAudioSharedMem(CKmLog* log) : m_log(log) {}

CAudioSharedMem::~CAudioSharedMem() {
    if (m_fifo)
        Close();
}

bool CAudioSharedMem::CreateBuffer() {
    kmLogInfo(m_log, L"AudioSharedMem: CreateBuffer");
    Close();
    m_enabled.store(1);
    m_fifo = std::make_unique<CAudioFifo>(kCapacityBytes);
    if (m_fifo->IsAllocated()) {
        kmLogInfo(m_log, L"AudioSharedMem: alloc buffer memory OK");
        return true;
    }
    kmLogError(m_log, L"AudioSharedMem: Undable alloc buffer memory");
    // A FIFO without storage is dropped, so the null checks in WriteFrames and Read cover a failed
    // allocation too.
    m_fifo.reset();
    return false;
}

void CAudioSharedMem::Close() {
    kmLogInfo(m_log, L"AudioSharedMem: Close");
    m_fifo.reset();
}

void CAudioSharedMem::WriteFrames(const float* frames, uint32_t frameCount) {
    if (frames == nullptr || frameCount == 0 || !IsEnabled() || !m_fifo)
        return;
    float left[kChunkFrames];
    for (uint32_t done = 0; done < frameCount;) {
        // 2500 frames go out as chunks of 1024, 1024 and 452, so the stack array is never overrun.
        const uint32_t n = std::min(kChunkFrames, frameCount - done);
        for (uint32_t i = 0; i < n; ++i)
            left[i] = frames[2 * (done + i)];
        const uint64_t bytes = uint64_t(n) * sizeof(float);
        if (m_fifo->Write(left, bytes) < bytes)
            return; // full: the rest of the packet is dropped as well
        done += n;
    }
}

uint64_t CAudioSharedMem::Read(void* destination, uint64_t count) {
    if (!IsEnabled() || !m_fifo)
        return 0;
    return m_fifo->Read(destination, count);
}
