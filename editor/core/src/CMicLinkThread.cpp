/*
 * Runs posted jobs one at a time, in posting order, on a worker thread that lives as long as the
 * object. Post, Pending and Run share the queue under m_mutex. The destructor sets m_stopping and
 * joins, which waits until Run has finished every job still queued.
 */
#include "kmEditorCore/CMicLinkThread.h"

CMicLinkThread::CMicLinkThread(CMicDevice& device) : m_device(device) {
    m_thread = std::thread([this] { Run(); });
}

CMicLinkThread::~CMicLinkThread() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CMicLinkThread::Post(Job job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

size_t CMicLinkThread::Pending() const {
    std::lock_guard lock(m_mutex);
    // Counts the job in progress too, so zero means the work is finished, not merely taken off the
    // queue.
    return m_jobs.size() + m_running;
}

void CMicLinkThread::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty())
            return; // stopping, and nothing is left to run
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_running;
        // Released while the job runs, so that other threads, or the job itself, can call Post and
        // Pending without blocking on it.
        lock.unlock();
        job(m_device);
        lock.lock();
        --m_running;
    }
}
