// The simulated microphones for the engine's tests: kmMicSim run as a real
// process (the test kit's launcher), serving the socket that KM_DEVICE_SIM
// names for this whole test process (the HID-to-UART layer picks its backend
// once per process).
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "kmTestKit/kmTestFiles.h"
#include "kmTestKit/kmTestMicSim.h"
#include "kmTestKit/kmTestWait.h"

class CKmMicSimProcess {
public:
    // The socket of this test process, set in KM_DEVICE_SIM (and a private
    // registry root in KM_REGISTRY_ROOT) before the first HID-to-UART call.
    static const std::string& SocketPath() {
        static const std::string& socket = []() -> const std::string& {
            const std::string& path = kmtest::ProcessSimSocket();
            const std::string folder = path.substr(0, path.rfind('/'));
            ::setenv("KM_REGISTRY_ROOT", (folder + "/registry").c_str(), 1);
            return path;
        }();
        return socket;
    }

    // Starts `kmMicSim serve` with one --mic per entry ("SERIAL:PRODUCT[:API:FW[:MANUFACTURER]]")
    // and waits until it answers on its socket. Without `audio` the microphones
    // have their HID side only; with it each gets a source on the server that
    // PULSE_SERVER names. `extra` are further options of `serve` (--signal ...).
    explicit CKmMicSimProcess(const std::vector<std::string>& mics, bool audio = false,
                              const std::vector<std::string>& extra = {})
        : m_sim(SocketPath()) {
        std::vector<std::string> args;
        if (!audio)
            args.push_back("--no-audio");
        args.insert(args.end(), extra.begin(), extra.end());
        const std::vector<std::string> micArgs = kmtest::CMicSimProcess::MicArgs(mics);
        args.insert(args.end(), micArgs.begin(), micArgs.end());
        m_sim.SetOutputFiles("/dev/null", "");
        m_started = m_sim.Start(args);
    }
    // The launcher asks the simulator to end (SIGTERM) and reaps it.
    ~CKmMicSimProcess() = default;
    CKmMicSimProcess(const CKmMicSimProcess&) = delete;
    CKmMicSimProcess& operator=(const CKmMicSimProcess&) = delete;

    bool IsRunning() { return m_started && m_sim.IsRunning() && kmtest::CanConnect(SocketPath()); }

    // `kmMicSim ctl --socket PATH <args>`; its exit code.
    int Ctl(const std::vector<std::string>& ctlArgs) const { return m_sim.Ctl(ctlArgs).exitCode; }

private:
    kmtest::CMicSimProcess m_sim;
    bool m_started = false;
};
