/*
 * Runs the microphone simulator as a child process for a test and talks to it. Start launches its
 * server and polls until the socket answers, WaitForSources polls the audio server for the
 * simulated sources, Ctl sends commands through a second run of the same program, and Stop or the
 * destructor ends the child. A failed Start or WaitForSources leaves its reason in m_error. Apart
 * from the process class, one helper fixes a socket path for the whole test process and another
 * filters a wire log.
 */
#include "kmTestKit/kmTestMicSim.h"

#include <csignal>
#include <cstdlib>
#include <sstream>

#include "kmTestKit/kmTestFiles.h"
#include "kmTestKit/kmTestPulse.h"
#include "kmTestKit/kmTestWait.h"

namespace kmtest {

CMicSimProcess::CMicSimProcess(std::string socket, std::string program)
    : m_socket(std::move(socket)),
      m_program(program.empty() ? ProgramBeside("kmMicSim") : std::move(program)) {}

CMicSimProcess::~CMicSimProcess() {
    Stop();
}

void CMicSimProcess::SetOutputFiles(std::string out, std::string err) {
    m_out = std::move(out);
    m_err = std::move(err);
}

bool CMicSimProcess::Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                           std::chrono::milliseconds timeout) {
    Stop();
    m_error.clear();
    std::vector<std::string> argv{"serve", "--socket", m_socket};
    argv.insert(argv.end(), args.begin(), args.end());
    m_process.SetStandardFiles("/dev/null", m_out, m_err);
    if (!m_process.Start(m_program, argv, env)) {
        m_error = "kmMicSim did not start: " + m_process.Error();
        return false;
    }
    // A child that dies ends the wait early too, so the second IsRunning tells an answer from an
    // exit. After a timeout the child is still running until Stop ends it.
    if (WaitUntil([&] { return CanConnect(m_socket) || !m_process.IsRunning(); }, timeout) &&
        m_process.IsRunning())
        return true;
    m_error = m_process.IsRunning() ? "kmMicSim did not answer on " + m_socket : "kmMicSim ended at start";
    if (!m_err.empty())
        m_error += ": " + ReadFile(m_err);
    return false;
}

bool CMicSimProcess::WaitForSources(const std::string& server, const std::vector<std::string>& serials,
                                    std::chrono::milliseconds timeout) {
    const bool all = WaitUntil(
        [&] {
            // Returning true here only stops the polling; the check after the wait turns a dead
            // child into a failure.
            if (!m_process.IsRunning())
                return true;
            for (const std::string& serial : serials)
                if (IndexOf(server, "sources", "kmmicsim_" + serial) < 0)
                    return false;
            return true;
        },
        timeout);
    if (all && m_process.IsRunning())
        return true;
    m_error = m_process.IsRunning() ? "kmMicSim's sources did not appear" : "kmMicSim ended";
    if (!m_err.empty())
        m_error += ": " + ReadFile(m_err);
    return false;
}

void CMicSimProcess::Stop() {
    if (!m_process.IsRunning())
        return;
    m_process.Signal(SIGTERM);
    if (!m_process.Wait(std::chrono::seconds(10)))
        m_process.Terminate(std::chrono::milliseconds(0));
}

RunResult CMicSimProcess::Ctl(const std::vector<std::string>& args,
                              const std::vector<std::string>& env) const {
    // RunProgram takes the program as argv[0], whereas the process object in Start gets it apart
    // from the arguments.
    std::vector<std::string> argv{m_program, "ctl", "--socket", m_socket};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, env, std::chrono::seconds(10));
}

std::vector<std::string> CMicSimProcess::MicArgs(const std::vector<std::string>& mics) {
    std::vector<std::string> args;
    for (const std::string& mic : mics) {
        args.push_back("--mic");
        args.push_back(mic);
    }
    return args;
}

const std::string& ProcessSimSocket() {
    static const CTempDir dir("km_sim");
    static const std::string path = [] {
        // This runs once, on the first call, so call the function before any code that reads
        // KM_DEVICE_SIM.
        const std::string socket = dir / "sim.sock";
        ::setenv("KM_DEVICE_SIM", socket.c_str(), 1);
        return socket;
    }();
    return path;
}

std::vector<std::string> WireOf(const std::string& wireLog, const std::string& serial, char direction) {
    std::vector<std::string> out;
    std::istringstream in(wireLog);
    // A line holds a first field, the serial, the direction and the payload. With serial ABC and
    // direction >, "12.5 ABC > 01 02" has its first space at 4 and the marker is 6 long, so the
    // payload starts at 11. A line that ends at the direction gives an empty string.
    const std::string marker = " " + serial + " " + direction;
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(' ');
        if (at == std::string::npos || line.compare(at, marker.size(), marker) != 0)
            continue;
        const size_t bytes = at + marker.size();
        out.push_back(bytes < line.size() ? line.substr(bytes + 1) : std::string());
    }
    return out;
}

} // namespace kmtest
