// A stream's own server connection with a main loop of its own that no thread
// of ours runs for it: the thread that waits for the stream's sound runs it
// (kmAudioEventPump: the stream's samples-ready event carries the loop, and a
// wait for that event polls the connection's socket beside the events). A
// captured packet then wakes the capture thread once, where libpulse's own
// loop thread woke first and woke the capture thread after it; a render
// stream's writes are sent by the thread that writes them.
//
// PipeWire's pulse server holds back a record stream's sound for as long as
// any other message waits for the same client connection (a volume answer, a
// change event, another stream's data) and then sends everything it held in
// one go: every stream therefore has a connection of its own, and requests,
// volumes and change events stay on the process's control connection.
//
// Threads: one thread at a time runs the loop (the driver); libpulse's
// callbacks run on it with the loop's lock held, and the lock is let go while
// it polls. Any thread may take the lock briefly to issue a request (the
// driver's poll wakes for it, as in libpulse's threaded loop). A thread that
// waits for an answer (WaitFor, CallStream) runs the loop itself while nobody
// else does, and otherwise waits for the driver's turn to end. Lock order: this
// lock before the control connection's loop lock, never the other way.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "kmPlatform/kmAudioEvent.h"
#include "kmPlatform/kmAudioTypes.h"
#include "kmSupport/kmThreadCheck.h"

class KM_CAPABILITY("stream loop lock") kmPulseStreamLoop final : public kmAudioEventPump {
public:
    // timeoutMs bounds every wait for the server (the layer's operation timeout).
    explicit kmPulseStreamLoop(int timeoutMs);
    ~kmPulseStreamLoop() override; // lock not held
    kmPulseStreamLoop(const kmPulseStreamLoop&) = delete;
    kmPulseStreamLoop& operator=(const kmPulseStreamLoop&) = delete;

    // Connects to `server` (empty: the default) and runs the loop until the
    // connection is ready or failed. Lock not held.
    HRESULT Open(const std::string& server);
    // The ready connection, null before Open succeeded or once it failed. Lock held.
    pa_context* Context() const;

    // The lock: callbacks run with it held.
    void lock() KM_ACQUIRE();
    void unlock() KM_RELEASE();
    class KM_SCOPED_CAPABILITY Lock {
    public:
        explicit Lock(kmPulseStreamLoop& l) KM_ACQUIRE(l) : m_l(l) { m_l.lock(); }
        ~Lock() KM_RELEASE() { m_l.unlock(); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        kmPulseStreamLoop& m_l;
    };

    // Lock not held: until `done` (checked with the lock held) holds, at most
    // the timeout; false after it.
    bool WaitFor(const std::function<bool()>& done) KM_EXCLUDES(this);
    // Lock held: one turn without waiting when no thread runs the loop, so that
    // what waits to be sent goes now and what arrived is taken.
    void TurnNow() KM_REQUIRES(this);

    // A request on `stream` and its answer: `issue` runs with the lock held and
    // starts the operation with the callback and userdata it is given. Fails
    // at once when the stream dies (FailCalls). Lock not held.
    using IssueStream = std::function<pa_operation*(pa_stream_success_cb_t, void*)>;
    HRESULT CallStream(pa_stream* stream, const IssueStream& issue) KM_EXCLUDES(this);
    // Lock held: the stream died; its waiting requests fail.
    void FailCalls() KM_REQUIRES(this);

    // kmAudioEventPump: lock not held.
    void Turn(pollfd* fds, size_t count, int timeoutMs) override KM_EXCLUDES(this);

    // Checks (KM_ASSERT_STREAM_LOOP_*).
    bool HeldByCaller() const {
        return m_holder.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    void AssumeHeld() const KM_ASSERT_CAPABILITY(this) {}
    void CheckHeld(const char* file, int line) const KM_ASSERT_CAPABILITY(this) {
        if (!HeldByCaller())
            kmThreadRuleBroken(file, line, "the stream loop lock is held by the calling thread");
    }
    void CheckNotHeld(const char* file, int line) const {
        if (HeldByCaller())
            kmThreadRuleBroken(file, line, "the stream loop lock is not held by the calling thread");
    }

private:
    struct Call {
        bool done = false;
        HRESULT hr = S_OK;
        kmPulseStreamLoop* owner = nullptr;
    };
    // Lock held, no driver: one turn of the loop as its driver, waiting at most
    // timeoutMs, polling `extra` beside the loop's own descriptors.
    void Drive(pollfd* extra, size_t count, int timeoutMs) KM_REQUIRES(this);
    static int Poll(pollfd* ufds, unsigned long nfds, int timeoutMs, void* userdata);
    static void OnState(pa_context* c, void* userdata);
    static void OnCallDone(pa_stream* s, int success, void* userdata);

    const int m_timeoutMs;
    std::mutex m_mutex;
    std::condition_variable_any m_turned; // a driver's turn ended
    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr; // lock
    std::atomic<int> m_state{PA_CONTEXT_UNCONNECTED};
    bool m_driving = false;                  // lock: a thread runs the loop
    pollfd* m_extra = nullptr;               // lock: the driver's own descriptors, during its turn
    size_t m_extraCount = 0;                 // lock
    int m_turnTimeoutMs = -1;                // lock: the driver's limit for this turn
    int m_lastDispatched = 0;                // lock: what the last turn dispatched
    std::vector<pollfd> m_pollSet;           // the driver's: the loop's descriptors and its own
    std::unordered_set<Call*> m_calls;       // lock: requests waiting for their answers
    std::atomic<std::thread::id> m_holder{}; // the thread holding the lock (checks)
};

#if defined(KM_THREAD_CHECKS) && KM_THREAD_CHECKS
#define KM_ASSERT_STREAM_LOOP_LOCKED(loop) (loop).CheckHeld(__FILE__, __LINE__)
#define KM_ASSERT_STREAM_LOOP_UNLOCKED(loop) (loop).CheckNotHeld(__FILE__, __LINE__)
#else
#define KM_ASSERT_STREAM_LOOP_LOCKED(loop) (loop).AssumeHeld()
#define KM_ASSERT_STREAM_LOOP_UNLOCKED(loop)                                                                 \
    do {                                                                                                     \
    } while (false)
#endif
