// The wire log of kmMicSim: one line per host write a microphone received and
// one per reply it sent,
//   2026-12-16T08:30:00.123 SN0001 > 08 01      (host to microphone)
//   2026-12-16T08:30:00.124 SN0001 < 01 15 28 91 91   (microphone to host)
// local time with milliseconds, bytes in upper-case hex. Each line goes to the
// file with one write, so readers see whole lines while the simulator runs.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

class CMicSimWireLog {
public:
    CMicSimWireLog() = default;
    ~CMicSimWireLog();
    CMicSimWireLog(const CMicSimWireLog&) = delete;
    CMicSimWireLog& operator=(const CMicSimWireLog&) = delete;

    // Opens (appends to) the file; false with a message on failure.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return m_fd >= 0; }

    void HostWrite(std::string_view serial, std::span<const uint8_t> bytes) { Line(serial, '>', bytes); }
    void MicReply(std::string_view serial, std::span<const uint8_t> bytes) { Line(serial, '<', bytes); }

    // "2026-12-16T08:30:00.123 SN > 03 01" without the newline (the time is now).
    static std::string Format(std::string_view serial, char direction, std::span<const uint8_t> bytes);

private:
    void Line(std::string_view serial, char direction, std::span<const uint8_t> bytes);
    std::mutex m_mutex;
    int m_fd = -1;
};
