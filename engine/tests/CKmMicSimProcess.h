// The simulated microphones for the engine's tests: kmMicSim run as a real
// process, serving the socket that KM_DEVICE_SIM names for this whole test
// process (the HID-to-UART layer picks its backend once per process).
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kmPlatform/CProcess.h"

class CKmMicSimProcess {
public:
    // The socket of this test process, set in KM_DEVICE_SIM (and a private
    // registry root in KM_REGISTRY_ROOT) before the first HID-to-UART call.
    static const std::string& SocketPath() {
        // One folder per test process, removed when the process ends.
        struct Folder {
            Folder() {
                std::string dir = "/tmp/km_engine_sim.XXXXXX";
                if (::mkdtemp(dir.data()) == nullptr)
                    return;
                path = dir;
                socket = dir + "/sim.sock";
                ::setenv("KM_DEVICE_SIM", socket.c_str(), 1);
                ::setenv("KM_REGISTRY_ROOT", (dir + "/registry").c_str(), 1);
            }
            ~Folder() {
                std::error_code ec;
                if (!path.empty())
                    std::filesystem::remove_all(path, ec);
            }
            std::string path;
            std::string socket;
        };
        static const Folder folder;
        return folder.socket;
    }

    // Starts `kmMicSim serve` with one --mic per entry ("SERIAL:PRODUCT[:API:FW[:MANUFACTURER]]")
    // and waits until it answers on its socket. Without `audio` the microphones
    // have their HID side only; with it each gets a source on the server that
    // PULSE_SERVER names. `extra` are further options of `serve` (--signal ...).
    explicit CKmMicSimProcess(const std::vector<std::string>& mics, bool audio = false,
                              const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"serve", "--socket", SocketPath()};
        if (!audio)
            args.push_back("--no-audio");
        args.insert(args.end(), extra.begin(), extra.end());
        for (const auto& mic : mics) {
            args.push_back("--mic");
            args.push_back(mic);
        }
        m_process.SetStandardFiles("/dev/null", "/dev/null", "");
        m_started = m_process.Start(Program(), args);
        for (int i = 0; i < 1000 && m_started && m_process.IsRunning() && !CanConnect(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The process object asks the simulator to end (SIGTERM) and reaps it.
    ~CKmMicSimProcess() = default;
    CKmMicSimProcess(const CKmMicSimProcess&) = delete;
    CKmMicSimProcess& operator=(const CKmMicSimProcess&) = delete;

    bool IsRunning() { return m_started && m_process.IsRunning() && CanConnect(); }

    // `kmMicSim ctl --socket PATH <args>`; its exit code.
    int Ctl(const std::vector<std::string>& ctlArgs) const {
        std::vector<std::string> args{"ctl", "--socket", SocketPath()};
        args.insert(args.end(), ctlArgs.begin(), ctlArgs.end());
        CProcess ctl;
        ctl.SetStandardFiles("/dev/null", "/dev/null", "");
        if (!ctl.Start(Program(), args))
            return -1;
        ctl.Wait();
        return ctl.ExitCode();
    }

private:
    static std::string Program() {
        std::error_code ec;
        return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "kmMicSim").string();
    }
    static bool CanConnect() {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, SocketPath().c_str(), sizeof addr.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    }

    CProcess m_process;
    bool m_started = false;
};
