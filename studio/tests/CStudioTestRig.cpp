#include "CStudioTestRig.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef KM_SUITE_BIN
#error "KM_SUITE_BIN names the folder of the suite programs"
#endif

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

CStudioTestRig::CStudioTestRig() {
    char pattern[] = "/tmp/kmstudiotest-XXXXXX";
    if (::mkdtemp(pattern) != nullptr)
        m_folder = pattern;
}

CStudioTestRig::~CStudioTestRig() {
    m_sim.Signal(SIGTERM);
    m_sim.Wait(std::chrono::seconds(10));
    m_server.reset();
    std::error_code ec;
    if (!m_folder.empty())
        std::filesystem::remove_all(m_folder, ec);
}

std::string CStudioTestRig::SuiteProgram(const std::string& name) {
    return std::string(KM_SUITE_BIN) + "/" + name;
}

std::vector<std::string> CStudioTestRig::Env() const {
    return {"PULSE_SERVER=" + (m_server ? m_server->Address() : "unix:" + m_folder + "/no-server"),
            "KM_DEVICE_SIM=" + m_folder + "/sim.sock",
            "KM_REGISTRY_ROOT=" + m_folder + "/registry",
            "HOME=" + m_folder + "/home",
            "XDG_STATE_HOME=" + m_folder + "/home/state",
            "XDG_CONFIG_HOME=" + m_folder + "/home/config",
            "XDG_DATA_HOME=" + m_folder + "/home/data",
            "XDG_RUNTIME_DIR=" + m_folder + "/run"};
}

bool CStudioTestRig::Start(bool withSimulator) {
    if (m_folder.empty()) {
        m_error = "no temporary folder";
        return false;
    }
    std::filesystem::create_directories(m_folder + "/home");
    std::filesystem::create_directories(m_folder + "/run");
    std::filesystem::permissions(m_folder + "/run", std::filesystem::perms::owner_all);
    m_server = std::make_unique<kmtest::PulseServer>();
    if (!m_server->Ok()) {
        m_error = "no private sound server: " + m_server->Log();
        return false;
    }
    for (const std::string& entry : Env()) {
        const size_t eq = entry.find('=');
        ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    if (!withSimulator)
        return true;
    const std::string socket = m_folder + "/sim.sock";
    m_sim.SetStandardFiles("/dev/null", m_folder + "/sim.out", m_folder + "/sim.err");
    if (!m_sim.Start(SuiteProgram("kmMicSim"), {"serve", "--socket", socket, "--signal", "tone:1000:-6",
                                                "--mic", "SIM-0001:Q3000", "--mic", "SIM-0002:P420"})) {
        m_error = "kmMicSim did not start: " + m_sim.Error();
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
        if (CanConnect(socket) && kmtest::IndexOf(m_server->Address(), "sources", "kmmicsim_SIM-0001") >= 0 &&
            kmtest::IndexOf(m_server->Address(), "sources", "kmmicsim_SIM-0002") >= 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_error = "kmMicSim's sources did not appear: " + ReadFile(m_folder + "/sim.err");
    return false;
}

int CStudioTestRig::SimCtl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ctl", "--socket", m_folder + "/sim.sock"};
    argv.insert(argv.end(), args.begin(), args.end());
    CProcess ctl;
    ctl.SetStandardFiles("/dev/null", m_folder + "/ctl.out", m_folder + "/ctl.err");
    if (!ctl.Start(SuiteProgram("kmMicSim"), argv) || !ctl.Wait(std::chrono::seconds(10)))
        return -1;
    return ctl.ExitCode();
}

std::string CStudioTestRig::ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string CStudioTestRig::LogText() const {
    std::string all;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(m_folder + "/home/state/kelmarine/KMLog/kmVoxBench2", ec))
        if (entry.path().extension() == ".log")
            all += ReadFile(entry.path().string());
    return all;
}
