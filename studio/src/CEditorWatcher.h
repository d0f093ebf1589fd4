// The editor-process watcher: a thread that looks once a second whether the
// editor the studio started has ended with its normal exit code; then it
// forgets the process and clears the device list's editor-running flag. An
// editor that ends with another code stays "running" for the studio. When the
// watcher stops it terminates an editor it still knows. It never touches windows.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class CProcess;

class CEditorWatcher {
public:
    // flag: the device list's editor-running flag (cleared on a normal exit).
    explicit CEditorWatcher(std::atomic<uint8_t>& flag,
                            std::chrono::milliseconds period = std::chrono::milliseconds(1000));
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
    // Terminates the known editor, if any, and forgets it.
    void TerminateProcess();

private:
    void Run();

    std::atomic<uint8_t>& m_flag;
    const std::chrono::milliseconds m_period;
    std::atomic<int32_t> m_run{0};
    mutable std::mutex m_lock; // guards m_process
    std::shared_ptr<CProcess> m_process;
    std::thread m_thread;
};
