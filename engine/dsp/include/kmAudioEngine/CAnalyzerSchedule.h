// The timetable of the analyzer's thread, apart from the clock: three periodic
// timers (the analysis step, the decay of the held spectra, the peak reset), all
// first due at `first`, on a drift-free schedule. The caller passes the time in,
// so the rules are the same whether a thread sleeps between the wakes or a test
// hands in the moments.
//
// The thread sleeps until NextWake() and then asks Take(now) what to do. Only the
// step and the reset wake it: the decay ticks that fall between two steps are
// deferred to the next wake, which applies them before its step (DecaysBefore) and
// those due with it after the step (DecaysAfter), at most as many per wake as fit in
// one step period. Meanwhile the getters apply the deferred ticks to what they read
// (PendingDecays over DecayDue()). A reset due together with a step runs with it.
// Ticks missed while the thread was busy fold into one; the stop request wins over
// everything (the caller's affair).
//
// Not thread-safe: the analyzer's thread owns it.
#pragma once

#include <chrono>
#include <cstdint>

class CAnalyzerSchedule {
public:
    using Clock = std::chrono::steady_clock;

    struct Periods {
        Clock::duration analysis;
        Clock::duration decay;
        Clock::duration peakReset;
    };

    // What one wake does, in this order: decaysBefore decays, the step (with the
    // reset when resetWithStep), decaysAfter decays, the reset alone.
    struct Wake {
        int decaysBefore = 0;
        bool step = false;
        bool resetWithStep = false;
        int decaysAfter = 0;
        bool resetAlone = false;

        bool Any() const { return step || resetAlone; }
        friend bool operator==(const Wake&, const Wake&) = default;
    };

    // Periods must be positive.
    CAnalyzerSchedule(const Periods& periods, Clock::time_point first);

    // When the thread is next due: the next step or reset.
    Clock::time_point NextWake() const;
    // What is due at `now`, and the timers move past it. Nothing (Any() false) when
    // the thread woke early.
    Wake Take(Clock::time_point now);
    // The decay ticks due at `now` that were not applied yet, at most DecayLimit();
    // the timer moves past them (the last decays at a stop).
    int TakeDecays(Clock::time_point now);

    // The first decay tick not yet applied, and the most decays a wake applies.
    Clock::time_point DecayDue() const { return m_next[kDecay]; }
    int DecayLimit() const { return m_limit; }

    // The decays a reader applies at `now` to the held values it reads: the ticks
    // due since `due`, one every `period`, at most `limit`; 0 before `due`. In
    // nanoseconds of the steady clock, as the analyzer publishes them.
    static int PendingDecays(int64_t dueNs, int64_t nowNs, int64_t periodNs, int limit);

private:
    enum { kStep, kDecay, kReset };
    int TakeDecaysUntil(Clock::time_point until, int most);

    Clock::duration m_period[3];
    Clock::time_point m_next[3];
    int m_limit;
};
