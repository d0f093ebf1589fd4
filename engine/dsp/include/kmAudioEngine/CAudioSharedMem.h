// One analysis feed ("in" or "out"): a FIFO of mono 32-bit float samples at 48000 Hz,
// 12000 samples (250 ms) deep, filled by the capture stream thread with the left
// channel of each converted packet and drained by the analysis thread. Lives in the
// process's ordinary memory; nothing is shared with other processes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "kmAudioEngine/CAudioFifo.h"

class CKmLog;

class CAudioSharedMem {
public:
    static constexpr uint64_t kCapacityBytes = 48000;

    // The log must outlive the object; null logs nothing.
    explicit CAudioSharedMem(CKmLog* log = nullptr);
    // Frees the FIFO if one is held (and logs that as Close does).
    ~CAudioSharedMem();
    CAudioSharedMem(const CAudioSharedMem&) = delete;
    CAudioSharedMem& operator=(const CAudioSharedMem&) = delete;

    // Closes whatever was held, sets the enabled flag and creates a 48000-byte FIFO;
    // true when its storage was allocated. Only while no thread uses the buffer.
    bool CreateBuffer();
    // Frees the FIFO and its storage. Only while no thread uses the buffer.
    void Close();

    // Appends the left sample of each interleaved stereo float frame, in order.
    // Nothing for null frames, a count of 0, or a buffer that is not enabled or
    // has no FIFO. What does not fit is dropped (the newest samples).
    void WriteFrames(const float* frames, uint32_t frameCount);
    // Reads up to count bytes; 0 when the buffer is not enabled or has no FIFO.
    uint64_t Read(void* destination, uint64_t count);

    bool IsEnabled() const { return m_enabled.load(std::memory_order_relaxed) != 0; }
    // The FIFO, null until CreateBuffer and after Close.
    CAudioFifo* GetFifo() const { return m_fifo.get(); }

private:
    std::unique_ptr<CAudioFifo> m_fifo;
    std::atomic<int32_t> m_enabled{0};
    CKmLog* m_log = nullptr;
};
