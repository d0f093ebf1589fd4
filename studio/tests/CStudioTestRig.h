// What the studio's tests run against: a private PulseAudio server, a kmMicSim
// process with two microphones of two products, and an environment of their
// own (registry, folders, runtime folder), set for this process before the
// studio starts so that the engine finds exactly these.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kmTestKit/kmTestFiles.h"
#include "kmTestKit/kmTestMicSim.h"
#include "kmTestKit/kmTestPulse.h"

class CStudioTestRig {
public:
    CStudioTestRig();
    ~CStudioTestRig();

    // Server, simulator and environment; false with a reason in Error().
    bool Start(bool withSimulator = true);
    const std::string& Error() const { return m_error; }
    const std::string& Folder() const { return m_folder; }
    const std::string& Server() const { return m_server ? m_server->Address() : m_error; }
    // kmMicSim ctl on the rig's socket; its exit code.
    int SimCtl(const std::vector<std::string>& args);
    // The environment the rig set, as NAME=value entries (for child programs).
    std::vector<std::string> Env() const;
    // A program of the suite (build/bin).
    static std::string SuiteProgram(const std::string& name);
    static std::string ReadFile(const std::string& path) { return kmtest::ReadFile(path); }
    // Everything the studio logged in the rig's log folder.
    std::string LogText() const;

private:
    kmtest::CTempDir m_dir{"kmstudiotest"};
    std::string m_folder = m_dir.Path();
    std::string m_error;
    std::unique_ptr<kmtest::PulseServer> m_server;
    kmtest::CMicSimProcess m_sim{m_folder + "/sim.sock", SuiteProgram("kmMicSim")};
};
