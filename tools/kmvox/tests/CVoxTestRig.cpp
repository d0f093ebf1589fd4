/*
 * Runs the kmvox program for tests against a sound server and simulated microphones of their own,
 * with its files in one folder. CVoxRig holds the server, the simulator and the environment that
 * points programs at them; CChild wraps one running process. Env uses the server address held at
 * the time of the call, so StartServer has to come before the simulator or kmvox is started. Each
 * run writes to the same two output files, which Out and Err read.
 */
#include "CVoxTestRig.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace kmvoxtest {

// ---- CChild ----

CChild::~CChild() {
    // A child the test left running is killed at once, not asked to end.
    m_process.Signal(SIGKILL);
    // Collects the killed process; SIGKILL cannot be caught, so this wait needs no limit.
    m_process.Wait();
}

bool CChild::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& outPath, const std::string& errPath) {
    if (argv.empty())
        return false;
    // Input from /dev/null, so the child never waits for the terminal.
    m_process.SetStandardFiles("/dev/null", outPath, errPath);
    return m_process.Start(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), env);
}

void CChild::Signal(int signal) {
    m_process.Signal(signal);
}

std::optional<int> CChild::Wait(std::chrono::milliseconds timeout) {
    if (!m_process.Wait(timeout))
        return std::nullopt;
    if (!m_process.HasExited())
        return std::nullopt; // never started
    // A death by signal is reported as a shell does it: SIGTERM, 15, gives 143.
    const int signal = m_process.TermSignal();
    return signal != 0 ? 128 + signal : m_process.ExitCode();
}

// ---- CVoxRig ----

CVoxRig::CVoxRig() {
    m_sim.SetOutputFiles(m_folder + "/sim.out", m_folder + "/sim.err");
    std::filesystem::create_directories(m_folder + "/home");
    std::filesystem::create_directories(m_folder + "/log");
    // Until a server is started: one that nobody answers on, never the user's own.
    m_pulseServer = "unix:" + m_folder + "/no-server";
}

// The simulator ends first, while the server it was started against is still there.
CVoxRig::~CVoxRig() {
    StopSimulator();
    m_server.reset();
}

bool CVoxRig::StartServer() {
    m_server = std::make_unique<kmtest::PulseServer>();
    if (!m_server->Ok())
        return false;
    // Taken over only from a server that came up; otherwise the address stays as it was.
    m_pulseServer = m_server->Address();
    return true;
}

bool CVoxRig::StartSimulator(const std::vector<std::string>& mics, const std::string& signal) {
    std::vector<std::string> args;
    if (signal.empty()) {
        args.push_back("--no-audio");
    } else {
        args.push_back("--signal");
        args.push_back(signal);
    }
    const std::vector<std::string> micArgs = kmtest::CMicSimProcess::MicArgs(mics);
    args.insert(args.end(), micArgs.begin(), micArgs.end());
    if (!m_sim.Start(args, Env()))
        return false;
    // Started with --no-audio, so there are no sources to wait for.
    if (signal.empty())
        return true;
    std::vector<std::string> serials;
    for (const std::string& mic : mics)
        serials.push_back(kmtest::CMicSimProcess::SerialOf(mic));
    // Waits for the sources of all the given microphones, so that a kmvox started next can find
    // them.
    return m_sim.WaitForSources(m_pulseServer, serials);
}

void CVoxRig::StopSimulator() {
    m_sim.Stop();
}

int CVoxRig::SimCtl(const std::vector<std::string>& args) {
    return m_sim.Ctl(args, Env()).exitCode;
}

std::vector<std::string> CVoxRig::Env() const {
    std::vector<std::string> env = kmtest::PrivateHomeEnv(m_folder);
    env.push_back("PULSE_SERVER=" + m_pulseServer);
    env.push_back("KM_DEVICE_SIM=" + m_folder + "/sim.sock");
    env.push_back("XDG_RUNTIME_DIR=" + m_folder + "/home");
    env.push_back("NO_COLOR=1");
    return env;
}

// The program path goes in front because CChild::Start takes the first element as the program.
// Null when the start failed.
std::unique_ptr<CChild> CVoxRig::Start(std::vector<std::string> args) {
    args.insert(args.begin(), ProgramPath("kmvox"));
    args.push_back("--log-dir");
    args.push_back(m_folder + "/log");
    auto child = std::make_unique<CChild>();
    ++m_runs;
    if (!child->Start(args, Env(), m_folder + "/kmvox.out", m_folder + "/kmvox.err"))
        return nullptr;
    return child;
}

// The exit code is -1 both when the program did not start and when it ran past the timeout.
CRunResult CVoxRig::Run(std::vector<std::string> args, std::chrono::milliseconds timeout) {
    CRunResult result;
    std::unique_ptr<CChild> child = Start(std::move(args));
    if (child)
        result.exitCode = child->Wait(timeout).value_or(-1);
    // Kills and collects a child that is still running before the files are read, so its output no
    // longer grows.
    child.reset();
    result.out = Out();
    result.err = Err();
    return result;
}

std::string CVoxRig::Out() const {
    return ReadFile(m_folder + "/kmvox.out");
}

std::string CVoxRig::Err() const {
    return ReadFile(m_folder + "/kmvox.err");
}

std::string CVoxRig::LogText() const {
    return kmtest::ReadFilesIn(m_folder + "/log");
}

// Returns complete lines only: "a\nb" gives just a, while "a\nb\n" gives a and b.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    if (!text.empty() && text.back() != '\n')
        lines.pop_back(); // still being written
    return lines;
}

} // namespace kmvoxtest
