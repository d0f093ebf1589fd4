// A monitoring session for a program with a user-interface thread: a
// CKmMonitor driven by a worker thread of its own, which is also where the
// engine's messages arrive. Commands are queued and return at once; they run
// in the order they were given. The owner reads a copy of the state and hears
// of changes through the listener, which runs on the worker (a window posts
// itself an event there and redraws on its own thread).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "kmAudioEngine/CKmNotifyMailbox.h"
#include "kmMonitorSession/CKmMonitor.h"
#include "kmSupport/kmThreadCheck.h"

class CKmMonitorSession {
public:
    CKmMonitorSession(CKMAudioEngine& engine, kmMonitorPolicy policy,
                      std::atomic<uint8_t>* editorRunning = nullptr);
    ~CKmMonitorSession(); // Close
    CKmMonitorSession(const CKmMonitorSession&) = delete;
    CKmMonitorSession& operator=(const CKmMonitorSession&) = delete;

    // Set before Open; called on the worker (or in Open on the caller's thread).
    void SetListener(CKmMonitor::Listener listener);

    // Start-up, on the calling thread: the engine's Init with this session as
    // its notify target, the lists read, then the worker started.
    void Open();
    // Ends the worker (a command under way finishes), closes the mailbox so
    // that no engine thread waits for the session, and shuts the engine down
    // on the calling thread. Does nothing the second time.
    void Close();
    bool IsOpen() const;

    // ---- commands: queued for the worker, in order ----
    void Select(const std::wstring& serial); // empty: none
    void Start();
    void Stop();
    void SetOutput(int index);
    void Refresh();
    void SetRenderVolume(float level);
    void SetRenderMute(bool mute);

    // A copy of the state. What a command will change shows at once for the
    // selection, the output and whether monitoring runs; the rest once the
    // worker ran it.
    kmMonitorState State() const;
    // Waits until every command and message so far is handled; false when the
    // time is up. For tests, benchmarks and programs without a window, never
    // for a user-interface thread.
    bool WaitIdle(std::chrono::milliseconds timeout);

    // Where the engine's messages go (given to Init by Open).
    IKmNotifyTarget& NotifyTarget() { return m_mailbox; }

private:
    using Job = std::function<void(CKmMonitor&)>;
    void Queue(Job job);
    void Run();
    // Copies the monitor's state for readers; the worker only (Open before it starts).
    void Publish();

    CKMAudioEngine& m_engine;
    CKmMonitor m_monitor;             // the worker's only, after Open
    CKmThreadChecker m_monitorThread; // Open's thread, then the worker's
    CKmNotifyMailbox m_mailbox;       // wakes the worker
    CKmMonitor::Listener m_listener;

    mutable std::mutex m_lock; // guards what follows
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    bool m_messages = false; // the mailbox has something
    bool m_busy = false;     // the worker runs a job
    bool m_stop = false;
    bool m_open = false;
    kmMonitorState m_published;
    std::thread m_worker;
};
