/*
 * Hands jobs from any thread to the thread this object lives in: Post queues under the lock, and
 * Drain runs the batch in order.
 */
#include "kmUiKit/CUiInbox.h"

#include <QThread>

#include <utility>

void CUiInbox::Post(std::function<void()> job) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_jobs.push_back(std::move(job));
        // Only the first post since the last Drain queues a call; later ones share it.
        wake = !std::exchange(m_wakePending, true);
    }
    if (wake)
        QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
}

void CUiInbox::Drain() {
    Q_ASSERT(QThread::currentThread() == thread());
    std::deque<std::function<void()>> jobs;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The swap lets jobs run outside the lock, so a job may itself call Post without deadlock.
        jobs.swap(m_jobs);
        m_wakePending = false;
    }
    // A job that posts again wakes the inbox anew; it runs after these.
    for (std::function<void()>& job : jobs)
        job();
}
