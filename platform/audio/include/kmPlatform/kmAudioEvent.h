// The samples-ready event of an audio stream: an auto-reset event that the
// audio layer signals from its own threads and a stream thread waits for, alone
// or together with other events (a shutdown event), always with a timeout.
#pragma once

#include <initializer_list>

class kmAudioEvent {
public:
    kmAudioEvent();
    ~kmAudioEvent();
    kmAudioEvent(const kmAudioEvent&) = delete;
    kmAudioEvent& operator=(const kmAudioEvent&) = delete;

    // False when the system gave no event object (out of descriptors).
    bool IsValid() const { return m_fd >= 0; }

    // Any thread; never blocks. Signals stay set until one wait takes them.
    void Set();
    // Clears a pending signal.
    void Reset();
    // Waits up to timeoutMs (negative: no limit). True when the event was
    // signalled; the wait takes the signal (auto-reset). False on timeout.
    bool Wait(int timeoutMs);

    // Waits for the first of several events; returns the index of the one whose
    // signal it took, the lowest index first when several are set, or -1 on timeout.
    static int WaitAny(std::initializer_list<kmAudioEvent*> events, int timeoutMs);

    // A descriptor that polls readable while the event is signalled, for callers
    // with their own poll loop. Take the signal with TryTake afterwards.
    int Fd() const { return m_fd; }
    // Takes a pending signal without waiting; true when there was one.
    bool TryTake();

private:
    int m_fd = -1;
};
