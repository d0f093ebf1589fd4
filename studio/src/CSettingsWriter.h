// The studio's settings writes, off the user-interface thread: each change of a
// setting is one job on a writer thread of its own, run in the order given, so
// that the settings store's synced file write never holds a window. A change
// still waiting is replaced by a newer one of the same setting (a slider that is
// dragged writes its last value only). A failed write goes to the failure
// handler, on the writer thread. Flush waits for every queued write; the
// destructor flushes and joins, so nothing queued is lost at exit.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CSettingsWriter {
public:
    // A write: true when it reached the store, else reason says why.
    using Job = std::function<bool(std::string& reason)>;
    // Called on the writer thread with the job's name and the reason.
    using FailureHandler = std::function<void(const std::wstring& name, const std::string& reason)>;

    CSettingsWriter();
    ~CSettingsWriter();
    CSettingsWriter(const CSettingsWriter&) = delete;
    CSettingsWriter& operator=(const CSettingsWriter&) = delete;

    void SetFailureHandler(FailureHandler handler);
    // Queues a write named name; a queued write of the same name not yet begun
    // is replaced.
    void Post(const std::wstring& name, Job job);
    // Waits until every write queued so far has run; false when one of the
    // writes since the previous Flush failed.
    bool Flush();
    // Waits as Flush does, keeping what failed for the next Flush.
    void Wait();

private:
    struct Entry {
        std::wstring name;
        Job job;
    };
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::deque<Entry> m_jobs;
    bool m_running = false; // a job runs now
    bool m_failed = false;  // a write failed since the last Flush
    bool m_stopping = false;
    FailureHandler m_onFailure;
    std::thread m_thread; // last: started once the rest exists
};
