/*
 * Turns a serial number into a lock file path and holds an flock on that file for as long as the
 * descriptor stays open. Acquire folds the serial number, asks LockPath for the file, then retries
 * a non-blocking flock until it succeeds or the time is up; Release closes the descriptor, which
 * drops the lock.
 */
#include "kmPlatform/CMicLock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "kmPlatform/kmRuntimeFolder.h"
#include "kmSupport/kmConvert.h"
#include "kmSupport/kmPath.h"

namespace {

// Changes a to z only, whatever the locale: "ab-7" and "AB-7" both become "AB-7" and so meet at
// one lock file.
std::wstring FoldAscii(const std::wstring& text) {
    std::wstring folded(text);
    for (wchar_t& c : folded)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    return folded;
}

} // namespace

CMicLock::~CMicLock() {
    Release();
}

std::string CMicLock::LockPath(const std::wstring& serial, std::string& error) {
    std::string folder;
    if (!kmRuntimeFolder(folder, error))
        return {};
    // Simulated microphones belong to their simulator: two simulators may each have a
    // microphone of the same serial number, and those are two devices.
    std::string owner;
    if (const char* sim = std::getenv("KM_DEVICE_SIM"); sim && *sim) {
        char tag[32];
        std::snprintf(tag, sizeof tag, "sim%016zx-", std::hash<std::string>{}(sim));
        owner = tag;
    }
    return folder + "/mic-" + owner + ConvertUnicodeToUTF8(kmNameFromText(FoldAscii(serial))) + ".lock";
}

bool CMicLock::Acquire(const std::wstring& serial, std::chrono::milliseconds wait, std::string& error) {
    m_busy = false;
    if (IsHeld()) {
        if (FoldAscii(serial) == FoldAscii(m_serial))
            return true;
        // The old lock goes first, so a failure further down leaves this object holding nothing.
        Release();
    }
    if (serial.empty()) {
        error = "a microphone without a serial number cannot be locked";
        return false;
    }
    const std::string path = LockPath(serial, error);
    if (path.empty())
        return false;
    // An flock lasts as long as any descriptor of the same open file, so a child program
    // inheriting this one would keep the microphone locked; O_CLOEXEC prevents that.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // With a wait of 0 the first refusal is final. With 50 ms the tries come at about 0, 20, 40
    // and 60 ms, so the wait can overrun by one sleep.
    const auto giveUp = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= giveUp) {
            m_busy = errno == EWOULDBLOCK;
            error = m_busy
                        ? "the microphone " + ConvertUnicodeToUTF8(serial) + " is in use by another program"
                        : "cannot lock " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_fd = fd;
    m_serial = serial;
    return true;
}

void CMicLock::Release() {
    if (m_fd < 0)
        return;
    // The file stays: removing it could let two holders lock two different files.
    ::close(m_fd);
    m_fd = -1;
    m_serial.clear();
}
