#include "kmAudioEngine/CAnalyzerSchedule.h"

#include <algorithm>

CAnalyzerSchedule::CAnalyzerSchedule(const Periods& periods, Clock::time_point first)
    : m_period{periods.analysis, periods.decay, periods.peakReset}, m_next{first, first, first},
      // A thread on time defers as many decays as fit in one step period; a late one
      // folds the rest into those.
      m_limit(std::max<int>(1, static_cast<int>(periods.analysis / periods.decay))) {}

CAnalyzerSchedule::Clock::time_point CAnalyzerSchedule::NextWake() const {
    return std::min(m_next[kStep], m_next[kReset]);
}

int CAnalyzerSchedule::TakeDecaysUntil(Clock::time_point until, int most) {
    if (m_next[kDecay] > until || most <= 0)
        return 0;
    const auto due = 1 + (until - m_next[kDecay]) / m_period[kDecay];
    const int n = static_cast<int>(std::min<decltype(due)>(due, most));
    m_next[kDecay] += m_period[kDecay] * n;
    return n;
}

int CAnalyzerSchedule::TakeDecays(Clock::time_point now) {
    return TakeDecaysUntil(now, m_limit);
}

CAnalyzerSchedule::Wake CAnalyzerSchedule::Take(Clock::time_point now) {
    Wake wake;
    const bool stepDue = m_next[kStep] <= now;
    const bool resetDue = m_next[kReset] <= now;
    if (!stepDue && !resetDue)
        return wake;
    wake.step = stepDue;
    wake.resetWithStep = stepDue && resetDue;
    wake.resetAlone = resetDue && !stepDue;
    // The decays that fell before the step go first, those due with it after it.
    wake.decaysBefore = TakeDecaysUntil(stepDue ? m_next[kStep] - Clock::duration(1) : now, m_limit);
    wake.decaysAfter = TakeDecaysUntil(now, m_limit - wake.decaysBefore);
    // The next tick after this moment; missed ticks fold into it.
    auto advance = [now](Clock::time_point& next, Clock::duration period) {
        if (next <= now)
            next += period * (1 + (now - next) / period);
    };
    advance(m_next[kDecay], m_period[kDecay]);
    if (stepDue)
        advance(m_next[kStep], m_period[kStep]);
    if (resetDue)
        advance(m_next[kReset], m_period[kReset]);
    return wake;
}

int CAnalyzerSchedule::PendingDecays(int64_t dueNs, int64_t nowNs, int64_t periodNs, int limit) {
    if (nowNs < dueNs)
        return 0;
    periodNs = std::max<int64_t>(1, periodNs);
    return static_cast<int>(std::min<int64_t>(limit, 1 + (nowNs - dueNs) / periodNs));
}
