/*
 * Brings up the surroundings of the studio's tests under one temporary folder, in order: folders,
 * sound server, process environment, simulator. Env() builds its paths from that folder and asks
 * m_server for the address, so Start() sets the environment only once the server is up. A step
 * that fails leaves its reason in m_error and ends Start().
 */
#include "CStudioTestRig.h"

#include <cstdlib>
#include <filesystem>

#ifndef KM_SUITE_BIN
#error "KM_SUITE_BIN names the folder of the suite programs"
#endif

CStudioTestRig::CStudioTestRig() {
    m_sim.SetOutputFiles(m_folder + "/sim.out", m_folder + "/sim.err");
}

CStudioTestRig::~CStudioTestRig() {
    // The simulator's sources live on the server, so it stops first.
    m_sim.Stop();
    m_server.reset();
}

std::string CStudioTestRig::SuiteProgram(const std::string& name) {
    return std::string(KM_SUITE_BIN) + "/" + name;
}

std::vector<std::string> CStudioTestRig::Env() const {
    std::vector<std::string> env = kmtest::PrivateHomeEnv(m_folder);
    // Without a server this names a socket in the rig's folder, so clients don't fall back to the
    // user's own sound server.
    env.push_back("PULSE_SERVER=" + (m_server ? m_server->Address() : "unix:" + m_folder + "/no-server"));
    env.push_back("KM_DEVICE_SIM=" + m_folder + "/sim.sock");
    env.push_back("XDG_RUNTIME_DIR=" + m_folder + "/run");
    return env;
}

bool CStudioTestRig::Start(bool withSimulator) {
    if (m_folder.empty()) {
        m_error = "no temporary folder";
        return false;
    }
    std::filesystem::create_directories(m_folder + "/home");
    std::filesystem::create_directories(m_folder + "/run");
    // Replaces the whole mode, leaving 0700 as XDG_RUNTIME_DIR requires.
    std::filesystem::permissions(m_folder + "/run", std::filesystem::perms::owner_all);
    m_server = std::make_unique<kmtest::PulseServer>();
    if (!m_server->Ok()) {
        m_error = "no private sound server: " + m_server->Log();
        return false;
    }
    kmtest::SetEnv(Env());
    if (!withSimulator)
        return true;
    if (!m_sim.Start({"--signal", "tone:1000:-6", "--mic", "SIM-0001:Q3000", "--mic", "SIM-0002:P420"}, {},
                     std::chrono::seconds(15)) ||
        !m_sim.WaitForSources(m_server->Address(), {"SIM-0001", "SIM-0002"}, std::chrono::seconds(15))) {
        m_error = m_sim.Error();
        return false;
    }
    return true;
}

int CStudioTestRig::SimCtl(const std::vector<std::string>& args) {
    return m_sim.Ctl(args).exitCode;
}

std::string CStudioTestRig::LogText() const {
    return kmtest::ReadFilesIn(m_folder + "/home/state/kelmarine/KMLog/kmVoxBench2");
}
