// A private PulseAudio server for one test, started through the audio layer's
// fixture script in a temporary folder; it ends with the object (or with the
// test process at the latest).
#pragma once

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "kmEngineTestSupport.h"
#include "kmPlatform/CProcess.h"

class CKmPulseServer {
public:
    CKmPulseServer() {
        const std::string out = m_dir.Path().string() + "/address";
        const std::string owner = "KM_PULSE_OWNER=" + std::to_string(::getpid());
        m_ok = Run({"start", ServerDir()}, {owner}, out) == 0;
        std::ifstream in(out);
        std::getline(in, m_address);
        m_ok = m_ok && !m_address.empty();
    }
    ~CKmPulseServer() { Run({"stop", ServerDir()}, {}, "/dev/null"); }
    CKmPulseServer(const CKmPulseServer&) = delete;
    CKmPulseServer& operator=(const CKmPulseServer&) = delete;

    bool Ok() const { return m_ok; }
    const std::string& Address() const { return m_address; }
    std::string Folder() const { return m_dir.Path().string(); }

private:
    std::string ServerDir() const { return m_dir.Path().string() + "/server"; }
    // The fixture script with these arguments and environment additions; its
    // exit code, -1 when it did not run.
    static int Run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& outFile) {
        CProcess process;
        process.SetStandardFiles("", outFile, "");
        if (!process.Start(KM_PULSE_FIXTURE, args, env))
            return -1;
        process.Wait();
        return process.ExitCode();
    }

    CKmTempDir m_dir;
    std::string m_address;
    bool m_ok = false;
};
