/*
 * Fills a buffer of fixed size from interleaved stereo packets and publishes the progress through
 * an atomic count, which the waiting side checks.
 */
#include "kmRoom/CClipCollector.h"

CClipCollector::CClipCollector(size_t samples) : m_samples(samples) {}

void CClipCollector::OnCaptured(const float* frames, uint32_t frameCount) {
    size_t at = m_collected.load(std::memory_order_relaxed);
    if (at >= m_samples.size())
        return;
    for (uint32_t i = 0; i < frameCount && at < m_samples.size(); ++i)
        m_samples[at++] = frames[2 * size_t(i)];
    // Published after the copy, so a reader that sees the count also sees the samples below it.
    m_collected.store(at, std::memory_order_release);
    if (at == m_samples.size()) {
        // Taking the lock keeps the notification from falling between a waiter's check and its
        // sleep.
        std::lock_guard lock(m_lock);
        m_full.notify_all();
    }
}

bool CClipCollector::WaitFull(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_lock);
    return m_full.wait_for(lock, timeout, [this] { return m_collected.load() >= m_samples.size(); });
}

std::vector<float> CClipCollector::Take() {
    std::vector<float> out(m_samples.begin(), m_samples.begin() + std::ptrdiff_t(m_collected.load()));
    return out;
}
