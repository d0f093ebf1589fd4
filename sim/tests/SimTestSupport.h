// Helpers of the simulator tests: private temporary folders, waiting for a
// socket, running kmMicSim as a real process.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kmPlatform/CProcess.h"

extern char** environ;

namespace simtest {

// A fresh folder under /tmp (short, for socket paths), removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string t = "/tmp/kmMicSimTest.XXXXXX";
        if (::mkdtemp(t.data()) != nullptr)
            m_path = t;
    }
    ~TempDir() {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline bool CanConnect(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Waits (up to 10 s, polling) until cond() holds.
template <typename Cond> bool WaitFor(Cond cond) {
    for (int i = 0; i < 1000; ++i) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines of a wire log with their time stamps checked and cut off ("SN1 > 08 01").
// A line without a time of the form 2026-12-16T08:30:00.123 is kept whole behind "BAD TIME: ".
inline std::vector<std::string> WireLines(const std::string& text) {
    static constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:dd.ddd ";
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        bool ok = line.size() > kPattern.size();
        for (size_t i = 0; ok && i < kPattern.size(); ++i)
            ok = kPattern[i] == 'd' ? (line[i] >= '0' && line[i] <= '9') : line[i] == kPattern[i];
        lines.push_back(ok ? line.substr(kPattern.size()) : "BAD TIME: " + line);
    }
    return lines;
}

// The kmMicSim program built beside the test executable.
inline std::string SimProgram() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path() / "kmMicSim").string();
}

// Starts kmMicSim (no shell) with these arguments, its standard output and
// error in files; false when it could not start.
inline bool StartSim(CProcess& process, const std::vector<std::string>& args, const std::string& outFile,
                     const std::string& errFile) {
    process.SetStandardFiles("/dev/null", outFile, errFile);
    return process.Start(SimProgram(), args);
}

// Waits for the process to end: its exit code, -1 when it did not exit normally.
inline int Wait(CProcess& process) {
    process.Wait();
    return process.ExitCode();
}

struct RunResult {
    int exitCode;
    std::string out, err;
};

// Runs kmMicSim with these arguments to its end.
inline RunResult RunSim(const TempDir& dir, const std::vector<std::string>& args) {
    const std::string out = dir / "run.out", err = dir / "run.err";
    CProcess process;
    RunResult r{StartSim(process, args, out, err) ? Wait(process) : -1, {}, {}};
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
}

} // namespace simtest
