// The audio layer's notification thread: runs handed-over calls one at a time,
// in order, on a thread of its own, so that whoever reports a change (the
// sound server's loop thread, a test driving the fake backend) never runs a
// program's handler itself and never waits for it.
#pragma once

#include <functional>
#include <memory>
#include <thread>

class kmAudioNotifier {
public:
    kmAudioNotifier();
    // Drops what is still queued and joins the thread. Destroyed from inside
    // one of its own calls, it lets the thread finish that call and end alone.
    ~kmAudioNotifier();
    kmAudioNotifier(const kmAudioNotifier&) = delete;
    kmAudioNotifier& operator=(const kmAudioNotifier&) = delete;

    // Queues a call on behalf of `target` (any address that names the receiver).
    void Post(const void* target, std::function<void()> call);
    // Drops the queued calls of `target` and waits until none of its calls runs
    // (unless called from the notification thread itself).
    void Forget(const void* target);
    // Waits until every call queued so far has run; false after timeoutMs.
    bool WaitIdle(int timeoutMs);
    bool OnNotifierThread() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
