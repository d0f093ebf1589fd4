#include "kmAudioEngine/CRenderQueueHold.h"

#include <algorithm>
#include <limits>

void CRenderQueueHold::Reset(uint32_t rate) {
    m_rate = std::max<uint32_t>(1, rate);
    m_started = false;
    m_least = std::numeric_limits<uint64_t>::max();
}

std::optional<CRenderQueueHold::Correction> CRenderQueueHold::Note(uint64_t leftFrames,
                                                                   Clock::time_point now) {
    if (!m_started) {
        m_started = true;
        m_windowStart = now;
        m_least = leftFrames;
        return std::nullopt;
    }
    m_least = std::min(m_least, leftFrames);
    if (now - m_windowStart < kWindow)
        return std::nullopt;
    const uint64_t standing = m_least;
    m_windowStart = now;
    m_least = leftFrames;
    const uint64_t margin = uint64_t(m_rate) * kMarginMs / 1000;
    const uint64_t target = uint64_t(m_rate) * kTargetMs / 1000;
    if (standing <= margin)
        return std::nullopt;
    // The whole excess over one window's worth of sound, or slower when that
    // would be more than 2 % faster (5 % for a long queue, after a stall); a
    // window later the next look takes over (a new correction replaces one
    // still running).
    const uint64_t excess = std::min<uint64_t>(standing - target, std::numeric_limits<int>::max() / 64);
    const uint64_t fastFrom = uint64_t(m_rate) * kFastFromMs / 1000;
    const uint64_t divisor = standing > fastFrom ? kFastStretchDivisor : kMaxStretchDivisor;
    const uint64_t distance = std::max<uint64_t>(m_rate, excess * divisor);
    return Correction{-static_cast<int>(excess), static_cast<int>(distance)};
}
