/*
 * Runs named jobs one at a time on a thread of its own. Callers and the thread meet at m_jobs
 * under one mutex, which is released while a job or the failure handler runs, so both may call
 * Post. Neither may call Flush or Wait: m_running is still true then, and the thread would wait
 * for itself.
 */
#include "CSettingsWriter.h"

#include <utility>

CSettingsWriter::CSettingsWriter() : m_thread([this] { Run(); }) {}

CSettingsWriter::~CSettingsWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join(); // the thread runs what is queued before it ends
}

void CSettingsWriter::SetFailureHandler(FailureHandler handler) {
    std::lock_guard lock(m_mutex);
    m_onFailure = std::move(handler);
}

void CSettingsWriter::Post(const std::wstring& name, Job job) {
    {
        std::lock_guard lock(m_mutex);
        bool replaced = false;
        for (Entry& e : m_jobs)
            if (e.name == name) {
                // The new job keeps the old one's place: with a and b waiting, a new a still runs
                // before b.
                e.job = std::move(job);
                replaced = true;
                break;
            }
        if (!replaced)
            m_jobs.push_back({name, std::move(job)});
    }
    m_wake.notify_one();
}

bool CSettingsWriter::Flush() {
    std::unique_lock lock(m_mutex);
    m_drained.wait(lock, [this] { return m_jobs.empty() && !m_running; });
    // Reads and clears the failure under the lock, so one failure makes one Flush return false.
    return !std::exchange(m_failed, false);
}

void CSettingsWriter::Wait() {
    std::unique_lock lock(m_mutex);
    m_drained.wait(lock, [this] { return m_jobs.empty() && !m_running; });
}

void CSettingsWriter::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        // Tests the queue, not m_stopping, so a stop still runs what waits.
        if (m_jobs.empty())
            return; // stopping, and nothing left to write
        Entry entry = std::move(m_jobs.front());
        // Taken out before it runs, so a Post of the same name meanwhile queues a new entry.
        m_jobs.pop_front();
        m_running = true;
        lock.unlock();
        std::string reason;
        const bool ok = entry.job(reason);
        if (!ok) {
            lock.lock();
            m_failed = true;
            const FailureHandler handler = m_onFailure;
            lock.unlock();
            if (handler)
                handler(entry.name, reason);
        }
        lock.lock();
        m_running = false;
        if (m_jobs.empty())
            m_drained.notify_all();
    }
}
