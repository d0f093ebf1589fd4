#include "CVoxTestRig.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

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
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

bool CChild::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& outPath, const std::string& errPath) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        vars[entry.substr(0, entry.find('='))] = entry;
    }
    for (const std::string& entry : env)
        vars[entry.substr(0, entry.find('='))] = entry;
    std::vector<std::string> envStrings;
    for (const auto& [name, entry] : vars)
        envStrings.push_back(entry);

    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : envStrings)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The child starts with SIGINT and SIGTERM at their defaults and unblocked.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int rc = posix_spawn(&m_pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        m_pid = -1;
    m_status.reset();
    return rc == 0;
}

void CChild::Signal(int signal) {
    if (m_pid > 0 && !m_status)
        ::kill(m_pid, signal);
}

std::optional<int> CChild::Wait(std::chrono::milliseconds timeout) {
    if (m_status || m_pid <= 0)
        return m_status;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_status;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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
