// An advisory lock per microphone, shared by every program of the suite that this
// user runs: a program holds it while it talks to the microphone over its bridge, so
// that another one (kmdsp, the studio's discovery) neither interleaves its requests
// nor purges the bridge's buffers under it. The lock is an flock on
// "mic-<serial>.lock" in the user's private runtime folder (kmRuntimeFolder); the
// serial number is compared without regard to ASCII case, as the suite compares it
// everywhere, and is escaped into one file name (kmNameFromText). With KM_DEVICE_SIM
// set the name also carries a tag of the simulator's socket.
#pragma once

#include <chrono>
#include <string>

class CMicLock {
public:
    CMicLock() = default;
    ~CMicLock();
    CMicLock(const CMicLock&) = delete;
    CMicLock& operator=(const CMicLock&) = delete;

    // Takes the lock of the microphone, waiting up to `wait` while another holder
    // has it (0: one try). True when held (also when this object already held it for
    // the same serial number). On failure `error` says why; Busy() tells whether
    // another holder was the reason.
    bool Acquire(const std::wstring& serial, std::chrono::milliseconds wait, std::string& error);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    bool Busy() const { return m_busy; }

    // The lock file's path for a serial number (in the runtime folder); empty with
    // `error` set when the folder is not usable.
    static std::string LockPath(const std::wstring& serial, std::string& error);

private:
    int m_fd = -1;
    std::wstring m_serial;
    bool m_busy = false;
};
