// What the main loop of kmvox waits for: SIGINT and SIGTERM (a signalfd), a
// wake-up from the engine's notify mailbox (an eventfd written by the sender's
// thread) and the monitor's periodic tick (a timerfd). No signal handler runs.
#pragma once

#include <chrono>

class CVoxEvents {
public:
    enum : unsigned { kNone = 0, kStop = 1, kMessage = 2, kTick = 4 };

    // Blocks SIGINT and SIGTERM in the calling thread, and so in every thread
    // it starts later: construct it first, before anything starts a thread.
    // Ignores SIGPIPE (a closed standard output shows as a failed write).
    CVoxEvents();
    ~CVoxEvents();
    CVoxEvents(const CVoxEvents&) = delete;
    CVoxEvents& operator=(const CVoxEvents&) = delete;

    bool Ok() const { return m_signalFd >= 0 && m_wakeFd >= 0 && m_timerFd >= 0; }

    // Any thread, never blocks: makes the next Wait report kMessage.
    void Wake();
    // Ticks every period from now on (the first one period from now).
    bool StartTicks(std::chrono::milliseconds period);
    // Waits until at least one event is due or the timeout passed (negative:
    // no limit); returns the events that came (a set of k* bits), each taken.
    unsigned Wait(int timeoutMs);
    // The signal that stopped the loop (0 before one came).
    int StopSignal() const { return m_stopSignal; }

private:
    int m_signalFd = -1;
    int m_wakeFd = -1;
    int m_timerFd = -1;
    int m_stopSignal = 0;
};
