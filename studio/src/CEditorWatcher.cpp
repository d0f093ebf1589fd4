#include "CEditorWatcher.h"

#include "kmEditorLaunch.h"
#include "kmPlatform/CPeriodicTimer.h"
#include "kmPlatform/CProcess.h"

CEditorWatcher::CEditorWatcher(std::atomic<uint8_t>& flag, std::chrono::milliseconds period)
    : m_flag(flag), m_period(period) {}

CEditorWatcher::~CEditorWatcher() {
    Stop();
}

void CEditorWatcher::Start() {
    if (m_thread.joinable())
        return;
    m_run.store(1);
    m_thread = std::thread([this] { Run(); });
}

void CEditorWatcher::Stop() {
    m_run.store(0);
    if (m_thread.joinable())
        m_thread.join();
}

void CEditorWatcher::SetProcess(std::shared_ptr<CProcess> process) {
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
        process.swap(m_process);
    }
    if (process)
        process->Terminate();
}

void CEditorWatcher::Run() {
    // First look 1 ms after the start, then once per period; the run flag is
    // looked at every 100 ms.
    CPeriodicTimer timer(m_period, std::chrono::milliseconds(1));
    while (m_run.load() != 0) {
        const auto due = timer.NextDue();
        if (CPeriodicTimer::clock::now() < due) {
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
                if (m_process == process)
                    m_process.reset();
            }
            m_flag.store(0);
        }
    }
    TerminateProcess();
}
