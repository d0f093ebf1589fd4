// The samples-ready event of an audio stream: an auto-reset event that the
// audio layer signals from its own threads and a stream thread waits for, alone
// or together with other events (a shutdown event), always with a timeout.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>

// What must run while a thread waits for an event: a stream whose server
// connection is served by the thread that waits for its sound, so that the
// sound wakes that thread alone.
class kmAudioEventPump {
public:
    virtual ~kmAudioEventPump() = default;
    // Serves its own work once, waiting at most timeoutMs (negative: no limit)
    // for it or for one of `fds` to poll readable (their revents are set as
    // poll sets them). Returns after the first piece of work, an fd or the timeout.
    virtual void Turn(pollfd* fds, size_t count, int timeoutMs) = 0;
};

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
    // The first event with a pump has it turned while the thread waits (one pump
    // per wait: the pumps of later events do not run).
    static int WaitAny(std::initializer_list<kmAudioEvent*> events, int timeoutMs);

    // A descriptor that polls readable while the event is signalled, for callers
    // with their own poll loop. Take the signal with TryTake afterwards.
    int Fd() const { return m_fd; }
    // Takes a pending signal without waiting; true when there was one.
    bool TryTake();

    // The pump that a wait for this event turns (null: none). Any thread.
    void SetPump(std::shared_ptr<kmAudioEventPump> pump);
    std::shared_ptr<kmAudioEventPump> Pump() const;

private:
    int m_fd = -1;
    // Set before each signal, cleared by the wait that takes one: after a pump's
    // turn, only the events that may have been signalled are read.
    std::atomic<bool> m_maybeSet{false};
    mutable std::mutex m_pumpMutex;
    std::shared_ptr<kmAudioEventPump> m_pump; // m_pumpMutex
};
