#include "kmAudioEngine/CRenderQueueHold.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// A correction is spread over ten seconds of frames (a resolution of 2 ppm);
// the next window's step replaces it long before it runs out.
constexpr uint32_t kCorrectionSeconds = 10;
// Corrections closer than this to the one in force are not set.
constexpr int kCorrectionStepPpm = 10;

} // namespace

void CRenderQueueHold::Reset(uint32_t rate) {
    m_rate = std::max<uint32_t>(1, rate);
    m_startTarget = m_target = Frames(kStartTargetMs);
    m_started = false;
    m_least = m_cutLeast = std::numeric_limits<uint64_t>::max();
    m_filtered = 0;
    m_havePrevious = false;
    m_windowCut = 0;
    m_driftPpm = 0;
    m_baseFrames = m_baseGrowth = 0;
    m_correctionPpm = 0;
    m_corrections = m_cuts = m_raises = 0;
    m_underruns = {};
    m_underrunCount = m_underrunNext = 0;
    m_anyUnderrun = false;
}

CRenderQueueHold::Decision CRenderQueueHold::Note(uint64_t queuedFrames, Clock::time_point now) {
    Decision decision;
    if (!m_started) {
        m_started = true;
        m_windowStart = m_cutWindowStart = m_calmSince = now;
        m_least = m_cutLeast = queuedFrames;
        return decision;
    }
    m_least = std::min(m_least, queuedFrames);
    m_cutLeast = std::min(m_cutLeast, queuedFrames);
    if (now - m_cutWindowStart >= kCutWindow) {
        const uint64_t standing = m_cutLeast;
        m_cutWindowStart = now;
        m_cutLeast = queuedFrames;
        if (standing > m_target + Frames(kCutAboveMs)) {
            decision.drop = standing - m_target;
            queuedFrames -= std::min(queuedFrames, decision.drop);
            m_cutLeast = m_least = queuedFrames;
            // What the cut took counts as played away, as the correction's does:
            // a cut of a clock's surplus reads as that drift, a cut of a batch
            // as the batch.
            m_windowCut += double(decision.drop);
            ++m_cuts;
            return decision;
        }
    }
    if (now - m_windowStart >= kWindow) {
        EndWindow(now, decision);
        m_windowStart = now;
        m_least = queuedFrames;
    }
    return decision;
}

void CRenderQueueHold::EndWindow(Clock::time_point now, Decision& decision) {
    const uint64_t filtered = m_least;
    const double windowFrames =
        std::max(1.0, std::chrono::duration<double>(now - m_windowStart).count() * double(m_rate));
    if (m_havePrevious) {
        // Growth per frame played, in ppm, plus what the correction took away:
        // how much faster the sound came than it went out, over this window.
        const double reading = (double(filtered) - double(m_filtered) + m_windowCut) / windowFrames * 1e6 +
                               double(m_correctionPpm);
        // A window that moved more than drift could (a batch that came at
        // once, a gap) is left out of the reading: a passing backlog.
        if (std::abs(reading) <= double(kMaxDriftReadingPpm)) {
            m_baseFrames += windowFrames;
            m_baseGrowth += double(filtered) - double(m_filtered) + m_windowCut +
                            double(m_correctionPpm) * windowFrames / 1e6;
        }
    }
    // The estimate follows readings over a longer base: a window's least is
    // off by up to a packet or a server quantum, which over one window alone
    // reads as several tenths of a percent.
    if (m_baseFrames >= std::chrono::duration<double>(kDriftBase).count() * double(m_rate)) {
        const double reading = m_baseGrowth / m_baseFrames * 1e6;
        m_driftPpm +=
            (std::clamp(reading, -double(kMaxCorrectionPpm), double(kMaxCorrectionPpm)) - m_driftPpm) /
            kDriftFollowDivisor;
        m_baseFrames = m_baseGrowth = 0;
    }
    m_filtered = filtered;
    m_havePrevious = true;
    m_windowCut = 0;
    if (now - m_calmSince >= kCalmToLower && m_target > m_startTarget) {
        m_target = std::max(m_startTarget, m_target - std::min(m_target, Frames(kLowerMs)));
        m_calmSince = now;
    }

    const double settleFrames = std::chrono::duration<double>(kSettle).count() * double(m_rate);
    const double errorPpm = (double(filtered) - double(m_target)) / settleFrames * 1e6;
    const double wanted =
        std::clamp(m_driftPpm + errorPpm, -double(kMaxCorrectionPpm), double(kMaxCorrectionPpm));
    const int ppm = static_cast<int>(std::lround(wanted / kCorrectionStepPpm)) * kCorrectionStepPpm;
    if (ppm == m_correctionPpm)
        return;
    m_correctionPpm = ppm;
    ++m_corrections;
    const int distance = static_cast<int>(m_rate * kCorrectionSeconds);
    decision.correction = Correction{-static_cast<int>(std::lround(double(ppm) * distance / 1e6)), distance};
}

void CRenderQueueHold::NoteUnderrun(Clock::time_point now) {
    if (m_anyUnderrun && now - m_lastUnderrun < kUnderrunMerge)
        return;
    m_anyUnderrun = true;
    m_lastUnderrun = m_calmSince = now;
    // The slot written next holds the oldest of the last kUnderrunsToRaise.
    m_underruns[size_t(m_underrunNext)] = now;
    m_underrunNext = (m_underrunNext + 1) % kUnderrunsToRaise;
    m_underrunCount = std::min(m_underrunCount + 1, kUnderrunsToRaise);
    if (m_underrunCount < kUnderrunsToRaise || now - m_underruns[size_t(m_underrunNext)] > kUnderrunSpan)
        return;
    m_underrunCount = 0;
    if (m_target >= Frames(kMaxTargetMs))
        return;
    m_target = std::min(Frames(kMaxTargetMs), m_target + Frames(kRaiseMs));
    ++m_raises;
}
