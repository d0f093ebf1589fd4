// kmMicSim as a real process for a test: `kmMicSim serve` on a socket of the
// test's, ready once the socket answers, a simulator that died at start
// noticed at once; `kmMicSim ctl` on the same socket. The destructor asks the
// simulator to end and reaps it. One test thread uses an object.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "kmPlatform/CProcess.h"
#include "kmTestKit/kmTestProcess.h"

namespace kmtest {

class CMicSimProcess {
public:
    // The simulator beside the test executable, unless `program` names another.
    explicit CMicSimProcess(std::string socket, std::string program = {});
    ~CMicSimProcess();
    CMicSimProcess(const CMicSimProcess&) = delete;
    CMicSimProcess& operator=(const CMicSimProcess&) = delete;

    // Where its standard output and error go (empty: this process's own).
    void SetOutputFiles(std::string out, std::string err);
    // Starts `kmMicSim serve --socket SOCKET <args>` (a running one is stopped
    // first) and waits until the socket answers; false when it did not start,
    // ended, or did not answer within `timeout` (Error() says which).
    bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until every serial's source "kmmicsim_<SERIAL>" is on the sound
    // server `server` (a simulator that ended fails at once).
    bool WaitForSources(const std::string& server, const std::vector<std::string>& serials,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Asks it to end (SIGTERM) and reaps it.
    void Stop();
    bool IsRunning() { return m_process.IsRunning(); }
    // `kmMicSim ctl --socket SOCKET <args>` to its end.
    RunResult Ctl(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const;

    // "--mic" before each microphone's value ("SERIAL:PRODUCT[:API:FW[:MANUFACTURER]]").
    static std::vector<std::string> MicArgs(const std::vector<std::string>& mics);
    // The serial of a --mic value.
    static std::string SerialOf(const std::string& mic) { return mic.substr(0, mic.find(':')); }

    const std::string& Socket() const { return m_socket; }
    const std::string& Program() const { return m_program; }
    const std::string& Error() const { return m_error; }
    CProcess& Process() { return m_process; }

private:
    std::string m_socket;
    std::string m_program;
    std::string m_out, m_err;
    std::string m_error;
    CProcess m_process;
};

// The simulator's socket for this whole test process, in a temporary folder
// of the process (removed at its end), set in KM_DEVICE_SIM at the first call:
// the HID-to-UART layer picks its backend once per process.
const std::string& ProcessSimSocket();

// The requests ('>') or replies ('<') of one microphone in the text of a wire
// log ("<time> SERIAL > 08 01"), as hex texts, oldest first.
std::vector<std::string> WireOf(const std::string& wireLog, const std::string& serial, char direction);

} // namespace kmtest
