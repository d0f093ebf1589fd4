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

namespace {

bool CanConnect(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

} // namespace

// ---- CChild ----

CChild::~CChild() {
    // A child the test left running is killed at once, not asked to end.
    m_process.Signal(SIGKILL);
    m_process.Wait();
}

bool CChild::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& outPath, const std::string& errPath) {
    if (argv.empty())
        return false;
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
    const int signal = m_process.TermSignal();
    return signal != 0 ? 128 + signal : m_process.ExitCode();
}

// ---- CVoxRig ----

CVoxRig::CVoxRig() {
    char pattern[] = "/tmp/kmvoxtest-XXXXXX";
    if (::mkdtemp(pattern) != nullptr)
        m_folder = pattern;
    std::filesystem::create_directories(m_folder + "/home");
    std::filesystem::create_directories(m_folder + "/log");
    // Until a server is started: one that nobody answers on, never the user's own.
    m_pulseServer = "unix:" + m_folder + "/no-server";
}

CVoxRig::~CVoxRig() {
    StopSimulator();
    m_server.reset();
    std::error_code ec;
    if (!m_folder.empty())
        std::filesystem::remove_all(m_folder, ec);
}

bool CVoxRig::StartServer() {
    m_server = std::make_unique<kmtest::PulseServer>();
    if (!m_server->Ok())
        return false;
    m_pulseServer = m_server->Address();
    return true;
}

std::string CVoxRig::ProgramPath(const std::string& name) {
    std::error_code ec;
    return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / name).string();
}

bool CVoxRig::StartSimulator(const std::vector<std::string>& mics, const std::string& signal) {
    StopSimulator();
    const std::string socket = m_folder + "/sim.sock";
    std::vector<std::string> argv{ProgramPath("kmMicSim"), "serve", "--socket", socket};
    if (signal.empty()) {
        argv.push_back("--no-audio");
    } else {
        argv.push_back("--signal");
        argv.push_back(signal);
    }
    for (const std::string& mic : mics) {
        argv.push_back("--mic");
        argv.push_back(mic);
    }
    m_sim = std::make_unique<CChild>();
    if (!m_sim->Start(argv, Env(), m_folder + "/sim.out", m_folder + "/sim.err"))
        return false;
    if (!WaitFor([&] { return CanConnect(socket); }))
        return false;
    if (signal.empty())
        return true;
    for (const std::string& mic : mics) {
        const std::string source = "kmmicsim_" + mic.substr(0, mic.find(':'));
        if (!WaitFor([&] { return kmtest::IndexOf(m_pulseServer, "sources", source) >= 0; }))
            return false;
    }
    return true;
}

void CVoxRig::StopSimulator() {
    if (!m_sim)
        return;
    m_sim->Signal(SIGTERM);
    m_sim->Wait(std::chrono::seconds(10));
    m_sim.reset();
}

int CVoxRig::SimCtl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ProgramPath("kmMicSim"), "ctl", "--socket", m_folder + "/sim.sock"};
    argv.insert(argv.end(), args.begin(), args.end());
    CChild ctl;
    if (!ctl.Start(argv, Env(), m_folder + "/ctl.out", m_folder + "/ctl.err"))
        return -1;
    return ctl.Wait(std::chrono::seconds(10)).value_or(-1);
}

std::vector<std::string> CVoxRig::Env() const {
    return {"PULSE_SERVER=" + m_pulseServer,
            "KM_DEVICE_SIM=" + m_folder + "/sim.sock",
            "KM_REGISTRY_ROOT=" + m_folder + "/registry",
            "HOME=" + m_folder + "/home",
            "XDG_STATE_HOME=" + m_folder + "/home/state",
            "XDG_CONFIG_HOME=" + m_folder + "/home/config",
            "XDG_DATA_HOME=" + m_folder + "/home/data",
            "XDG_RUNTIME_DIR=" + m_folder + "/home",
            "NO_COLOR=1"};
}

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

CRunResult CVoxRig::Run(std::vector<std::string> args, std::chrono::milliseconds timeout) {
    CRunResult result;
    std::unique_ptr<CChild> child = Start(std::move(args));
    if (child)
        result.exitCode = child->Wait(timeout).value_or(-1);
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
    std::string all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder + "/log", ec))
        if (entry.path().extension() == ".log")
            all += ReadFile(entry.path().string());
    return all;
}

std::string CVoxRig::ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace kmvoxtest
