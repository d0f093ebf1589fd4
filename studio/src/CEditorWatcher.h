// The editor-process watcher: a thread that looks once a second whether the
// editor the studio started has ended with its normal exit code; then it
// forgets the process and clears the device list's editor-running flag. An
// editor that ends with another code stays "running" for the studio. When the
// watcher stops it terminates an editor it still knows. An editor asked to end
// is finished on the watcher's thread (SIGTERM at once, SIGKILL after the
// grace), so that nobody waits for it. It never touches windows.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CProcess;

class CEditorWatcher {
public:
    // flag: the device list's editor-running flag (cleared on a normal exit).
    explicit CEditorWatcher(std::atomic<uint8_t>& flag,
                            std::chrono::milliseconds period = std::chrono::milliseconds(1000),
                            std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
    ~CEditorWatcher(); // Stop
    CEditorWatcher(const CEditorWatcher&) = delete;
    CEditorWatcher& operator=(const CEditorWatcher&) = delete;

    void Start();
    // Clears the run flag and joins the thread (it ends within about 100 ms),
    // which terminates a still-known editor.
    void Stop();
    bool IsRunning() const { return m_run.load() != 0; }

    // The known editor process (user-interface thread).
    void SetProcess(std::shared_ptr<CProcess> process);
    std::shared_ptr<CProcess> Process() const;
    // Asks the known editor, if any, to end (SIGTERM) and forgets it; returns
    // at once. The watcher's thread forces it after the grace and reaps it
    // (Stop does both for what is left).
    void TerminateProcess();
    // Editors asked to end that have not ended yet.
    size_t EndingCount() const;

private:
    struct Ending {
        std::shared_ptr<CProcess> process;
        std::chrono::steady_clock::time_point since;
        bool killed = false;
    };
    void Run();
    // Reaps the ending editors that ended, forces those past the grace.
    void FinishEnding();
    // Terminates everything still known or ending, waiting for each (at the end).
    void TerminateAll();

    std::atomic<uint8_t>& m_flag;
    const std::chrono::milliseconds m_period;
    const std::chrono::milliseconds m_grace;
    std::atomic<int32_t> m_run{0};
    mutable std::mutex m_lock; // guards m_process and m_ending
    std::shared_ptr<CProcess> m_process;
    std::vector<Ending> m_ending;
    std::thread m_thread;
};
