// The editor's one thread for its microphone: every device command (a page's
// set, the pages' reads, the level read-out, profile apply, factory reset) runs
// here, one job after the other in the order posted, so that the connection is
// never used by two callers at once and the user-interface thread never waits
// for the microphone. A job reports back by itself (the editor posts its
// results to the user-interface thread).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CMicDevice;

class CMicLinkThread {
public:
    using Job = std::function<void(CMicDevice&)>;

    // Starts the thread (std::system_error when it cannot).
    explicit CMicLinkThread(CMicDevice& device);
    // Runs the jobs still queued, then joins the thread.
    ~CMicLinkThread();
    CMicLinkThread(const CMicLinkThread&) = delete;
    CMicLinkThread& operator=(const CMicLinkThread&) = delete;

    void Post(Job job);
    // Jobs posted and not finished yet.
    size_t Pending() const;
    // True on the link thread itself.
    bool OnLinkThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void Run();

    CMicDevice& m_device;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    size_t m_running = 0;
    bool m_stopping = false;
    std::thread m_thread;
};
