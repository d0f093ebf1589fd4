// What the process tests of kmvox run against: a private PulseAudio server, a
// kmMicSim process with its own socket, and kmvox itself as a child process
// whose standard output and error go to files of the rig's folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kmPlatform/CProcess.h"
#include "kmTestKit/kmTestFiles.h"
#include "kmTestKit/kmTestMicSim.h"
#include "kmTestKit/kmTestPulse.h"
#include "kmTestKit/kmTestWait.h"

namespace kmvoxtest {

// A child program (started through CProcess); the destructor kills and reaps
// one that still runs.
class CChild {
public:
    CChild() = default;
    ~CChild();
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;

    // argv[0] is the program's path; env entries "NAME=value" replace or add to
    // this process's environment.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& outPath, const std::string& errPath);
    void Signal(int signal);
    // The exit code once the child ended by exit, 128 + signal when a signal
    // ended it; nullopt while it still runs after the timeout.
    std::optional<int> Wait(std::chrono::milliseconds timeout);

private:
    CProcess m_process;
};

// exitCode: 128 + signal when a signal ended it, -1 when it did not end in time (killed).
using CRunResult = kmtest::RunResult;

class CVoxRig {
public:
    CVoxRig();  // a temporary folder
    ~CVoxRig(); // simulator and kmvox children ended, server stopped, folder removed
    CVoxRig(const CVoxRig&) = delete;
    CVoxRig& operator=(const CVoxRig&) = delete;

    // A private server for this rig; its address goes into PULSE_SERVER of the children.
    bool StartServer();
    // The private server StartServer started (to kill and start it again).
    kmtest::PulseServer& Server() { return *m_server; }
    const std::string& ServerAddress() const { return m_pulseServer; }
    // PULSE_SERVER of the children, e.g. a socket nobody listens on.
    void SetServerAddress(const std::string& address) { m_pulseServer = address; }
    // kmMicSim serve with one --mic per entry ("SERIAL:PRODUCT"), the signal
    // given (empty: --no-audio); waits until it answers and, with audio, until
    // every microphone's source is on the server. A running simulator is ended first.
    bool StartSimulator(const std::vector<std::string>& mics, const std::string& signal = "tone:1000:-6");
    void StopSimulator();
    // kmMicSim ctl on the rig's socket; its exit code.
    int SimCtl(const std::vector<std::string>& args);

    // The environment of kmvox: server, simulator socket, registry, home, no NO_COLOR.
    std::vector<std::string> Env() const;
    // Runs kmvox with args (and --log-dir of the rig) to its end; killed after the timeout.
    CRunResult Run(std::vector<std::string> args,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Starts kmvox with args (and --log-dir); its output files are Out() and Err().
    std::unique_ptr<CChild> Start(std::vector<std::string> args);
    std::string Out() const;
    std::string Err() const;
    // Everything the kmvox runs of this rig wrote into their logs.
    std::string LogText() const;

    const std::string& Folder() const { return m_folder; }
    static std::string ProgramPath(const std::string& name) { return kmtest::ProgramBeside(name); }
    static std::string ReadFile(const std::string& path) { return kmtest::ReadFile(path); }

private:
    kmtest::CTempDir m_dir{"kmvoxtest"};
    std::string m_folder = m_dir.Path();
    std::unique_ptr<kmtest::PulseServer> m_server;
    std::string m_pulseServer;
    kmtest::CMicSimProcess m_sim{m_folder + "/sim.sock"};
    int m_runs = 0;
};

// The complete lines of a text (a last line without its newline is left out),
// without their line ends.
std::vector<std::string> Lines(const std::string& text);
// Polls until done() or the timeout.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return kmtest::WaitUntil(done, timeout);
}

} // namespace kmvoxtest
