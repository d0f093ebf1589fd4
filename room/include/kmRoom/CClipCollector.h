// Collects what the engine captures for a set number of samples: a capture tap
// (kmCaptureTap) that copies the left channel of each packet into storage
// reserved before it is set, then tells the waiting thread it is full. The
// capture thread never allocates or waits here; the waiting thread reads the
// progress at any time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "kmAudioEngine/kmCaptureTap.h"

class CClipCollector final : public kmCaptureTap {
public:
    // Reserves room for `samples` samples (mono, 48000 Hz).
    explicit CClipCollector(size_t samples);

    void OnCaptured(const float* frames, uint32_t frameCount) override;

    // Waits until the clip is full or the timeout passes; true when full.
    bool WaitFull(std::chrono::milliseconds timeout);
    size_t Collected() const { return m_collected.load(); }
    size_t Wanted() const { return m_samples.size(); }
    // The samples collected so far (call once the tap is removed, or when full).
    std::vector<float> Take();

private:
    std::vector<float> m_samples;
    std::atomic<size_t> m_collected{0};
    std::mutex m_lock;
    std::condition_variable m_full;
};
