// Work handed from any thread to the thread an object lives on (the user-
// interface thread, as a rule): Post() may be called on any thread; the jobs
// run on the inbox's thread, one at a time, in the order they were posted.
//
// Why not QMetaObject::invokeMethod with a lambda: the lambda and what it
// captures would be written on the worker and read on the receiving thread
// with only Qt's event queue between them, and Qt synchronises that queue
// through futexes inside its own (uninstrumented) library, which
// ThreadSanitizer cannot follow. Here the jobs pass under a std::mutex, and
// Qt's queue carries only a wake-up by method name, without data; one wake-up
// is on its way at a time.
//
// Owners: the object that posts keeps the inbox as a member (or child); jobs
// still queued when the inbox dies are dropped, so whoever posts must be done
// (joined, or its own owner's rule) before then.
#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

#include "kmUiKit/kmUiKitExport.h"

class KMUIKIT_API CUiInbox : public QObject {
    Q_OBJECT
public:
    explicit CUiInbox(QObject* parent = nullptr) : QObject(parent) {}

    // Any thread: queues `job` for the inbox's thread.
    void Post(std::function<void()> job);

private:
    // The inbox's thread: runs every job queued when it starts.
    Q_INVOKABLE void Drain();

    std::mutex m_lock;
    std::deque<std::function<void()>> m_jobs; // under m_lock
    bool m_wakePending = false;               // under m_lock
};
