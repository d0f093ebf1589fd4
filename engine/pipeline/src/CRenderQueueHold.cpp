#include "kmAudioEngine/CRenderQueueHold.h"

#include <algorithm>
#include <limits>

void CRenderQueueHold::Reset(uint32_t rate) {
    m_rate = std::max<uint32_t>(1, rate);
    m_started = false;
    m_least = std::numeric_limits<uint64_t>::max();
    m_dropLeast = std::numeric_limits<uint64_t>::max();
}

CRenderQueueHold::Decision CRenderQueueHold::Note(uint64_t leftFrames, Clock::time_point now) {
    Decision decision;
    if (!m_started) {
        m_started = true;
        m_windowStart = m_dropWindowStart = now;
        m_least = m_dropLeast = leftFrames;
        return decision;
    }
    m_least = std::min(m_least, leftFrames);
    m_dropLeast = std::min(m_dropLeast, leftFrames);
    if (now - m_dropWindowStart >= kDropWindow) {
        const uint64_t standing = m_dropLeast;
        m_dropWindowStart = now;
        m_dropLeast = leftFrames;
        if (standing > Frames(kDropFromMs)) {
            decision.drop = standing - Frames(kDropToMs);
            leftFrames -= decision.drop;
            m_dropLeast = leftFrames;
            // The long window goes on from what the drop leaves: the standing
            // sound it saw is gone.
            m_least = leftFrames;
            return decision;
        }
    }
    if (now - m_windowStart < kWindow)
        return decision;
    const uint64_t standing = m_least;
    m_windowStart = now;
    m_least = leftFrames;
    if (standing <= Frames(kMarginMs))
        return decision;
    // The whole excess over one window's worth of sound, or slower when that
    // would be more than 2 % faster (more than the drop level never stands
    // through a whole second); a window later the next look takes over (a new
    // correction replaces one still running).
    const uint64_t excess =
        std::min<uint64_t>(standing - Frames(kTargetMs), std::numeric_limits<int>::max() / 64);
    const uint64_t distance = std::max<uint64_t>(m_rate, excess * kMaxStretchDivisor);
    decision.stretch = Correction{-static_cast<int>(excess), static_cast<int>(distance)};
    return decision;
}
