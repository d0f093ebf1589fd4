/*
 * Appends a timestamped text line to a log file for each block of bytes given to Line. Open sets
 * the descriptor that Line writes to, and one mutex guards both, so the log can be opened or
 * swapped while other threads write. Before a successful Open, Line does nothing.
 */
#include "kmMicSimCore/CMicSimWireLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

CMicSimWireLog::~CMicSimWireLog() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CMicSimWireLog::Open(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot open the wire log \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    // The new file is already open here, so a failed Open keeps the earlier log going.
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    return true;
}

std::string CMicSimWireLog::Format(std::string_view serial, char direction, std::span<const uint8_t> bytes) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[40];
    const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    // Written over the terminating zero that strftime left at n; 7 ms gives ".007".
    std::snprintf(stamp + n, sizeof stamp - n, ".%03d", ms);

    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string line = stamp;
    line += ' ';
    line += serial;
    line += ' ';
    line += direction;
    for (uint8_t b : bytes) {
        line += ' ';
        line += kHex[b >> 4];
        line += kHex[b & 0x0F];
    }
    return line;
}

void CMicSimWireLog::Line(std::string_view serial, char direction, std::span<const uint8_t> bytes) {
    std::lock_guard lock(m_mutex);
    if (m_fd < 0)
        return;
    const std::string line = Format(serial, direction, bytes) + "\n";
    size_t done = 0;
    // write may take only part of the line, so the loop goes on from done. The lock is held
    // throughout, which keeps lines from several threads apart.
    while (done < line.size()) {
        const ssize_t w = ::write(m_fd, line.data() + done, line.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return; // a full disk loses log lines, never the simulation
        done += size_t(w);
    }
}
