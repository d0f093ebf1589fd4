/*
 * Watches one child process from a background thread and ends processes without making the caller
 * wait. The user-interface thread sets the known process or moves it to the ending list; the
 * thread polls both, reaps what has ended and clears the shared flag when the known process exits
 * with the agreed code. m_lock is held just while the pointer or the list changes hands, so
 * signals and waits happen outside it.
 */
#include "CEditorWatcher.h"

#include <algorithm>
#include <csignal>

#include "kmEditorLaunch.h"
#include "kmPlatform/CPeriodicTimer.h"
#include "kmPlatform/CProcess.h"
#include "kmUiKit/kmUiThread.h"

CEditorWatcher::CEditorWatcher(std::atomic<uint8_t>& flag, std::chrono::milliseconds period,
                               std::chrono::milliseconds grace)
    : m_flag(flag), m_period(period), m_grace(grace) {}

CEditorWatcher::~CEditorWatcher() {
    Stop();
    TerminateAll(); // also when the thread never ran
}

void CEditorWatcher::Start() {
    if (m_thread.joinable())
        return;
    // Set before the thread starts, because Run leaves its loop as soon as it reads 0.
    m_run.store(1);
    m_thread = std::thread([this] { Run(); });
}

void CEditorWatcher::Stop() {
    m_run.store(0);
    if (m_thread.joinable())
        m_thread.join();
}

void CEditorWatcher::SetProcess(std::shared_ptr<CProcess> process) {
    KM_ASSERT_UI_THREAD();
    std::lock_guard<std::mutex> hold(m_lock);
    m_process = std::move(process);
}

std::shared_ptr<CProcess> CEditorWatcher::Process() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_process;
}

void CEditorWatcher::TerminateProcess() {
    std::shared_ptr<CProcess> process;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The swap takes the pointer out in one step, so a second call finds null and sends no
        // second signal.
        process.swap(m_process);
    }
    if (!process)
        return;
    process->Signal(SIGTERM);
    std::lock_guard<std::mutex> hold(m_lock);
    m_ending.push_back({std::move(process), std::chrono::steady_clock::now(), false});
}

size_t CEditorWatcher::EndingCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_ending.size();
}

void CEditorWatcher::FinishEnding() {
    std::vector<Ending> ending;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The list is taken out whole so that polling needs no lock. An editor added meanwhile
        // lands in the emptied m_ending and is kept, because the survivors are appended below, not
        // assigned.
        ending.swap(m_ending);
    }
    const auto now = std::chrono::steady_clock::now();
    std::vector<Ending> still;
    for (Ending& e : ending) {
        if (e.process->Wait(std::chrono::milliseconds(0)))
            continue; // ended and reaped
        // With the default grace of 2000 ms the first pass at or after 2 s sends SIGKILL; the
        // killed mark keeps later passes from repeating it.
        if (!e.killed && now - e.since >= m_grace) {
            e.process->Signal(SIGKILL);
            e.killed = true;
        }
        still.push_back(std::move(e));
    }
    std::lock_guard<std::mutex> hold(m_lock);
    for (Ending& e : still)
        m_ending.push_back(std::move(e));
}

void CEditorWatcher::TerminateAll() {
    TerminateProcess();
    std::vector<Ending> ending;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ending.swap(m_ending);
    }
    for (Ending& e : ending) {
        // An editor gets what is left of its grace: asked 1500 ms ago, it has 500 ms more; a
        // negative rest becomes 0.
        const auto left = m_grace - (std::chrono::steady_clock::now() - e.since);
        e.process->Terminate(std::max(std::chrono::milliseconds(0),
                                      std::chrono::duration_cast<std::chrono::milliseconds>(left)));
    }
}

void CEditorWatcher::Run() {
    // First look 1 ms after the start, then once per period; the run flag is
    // looked at every 100 ms.
    CPeriodicTimer timer(m_period, std::chrono::milliseconds(1));
    while (m_run.load() != 0) {
        FinishEnding();
        const auto due = timer.NextDue();
        if (CPeriodicTimer::clock::now() < due) {
            // Short sleeps let Stop be noticed soon and run FinishEnding several times within a
            // period.
            std::this_thread::sleep_for(std::min<CPeriodicTimer::clock::duration>(
                due - CPeriodicTimer::clock::now(), std::chrono::milliseconds(100)));
            continue;
        }
        timer.WaitNext();
        std::shared_ptr<CProcess> process = Process();
        if (!process || !process->Wait(std::chrono::milliseconds(0)))
            continue; // none known, or still running
        if (process->HasExited() && process->TermSignal() == 0 &&
            process->ExitCode() == KM_EDITOR_EXIT_CODE) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                // Another process may have been set since the copy was taken; it must not be
                // forgotten in place of the one that ended.
                if (m_process == process)
                    m_process.reset();
            }
            m_flag.store(0);
        }
    }
    TerminateAll();
}
