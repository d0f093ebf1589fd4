// A private PulseAudio server for one test, started through the audio layer's
// fixture script in a temporary folder; it ends with the object (or with the
// test process at the latest).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "kmEngineTestSupport.h"

extern char** environ;

class CKmPulseServer {
public:
    CKmPulseServer() {
        const std::string out = m_dir.Path().string() + "/address";
        const std::string owner = "KM_PULSE_OWNER=" + std::to_string(::getpid());
        m_ok = Run({"/usr/bin/env", owner, KM_PULSE_FIXTURE, "start", ServerDir()}, out) == 0;
        std::ifstream in(out);
        std::getline(in, m_address);
        m_ok = m_ok && !m_address.empty();
    }
    ~CKmPulseServer() { Run({KM_PULSE_FIXTURE, "stop", ServerDir()}, "/dev/null"); }
    CKmPulseServer(const CKmPulseServer&) = delete;
    CKmPulseServer& operator=(const CKmPulseServer&) = delete;

    bool Ok() const { return m_ok; }
    const std::string& Address() const { return m_address; }
    std::string Folder() const { return m_dir.Path().string(); }

private:
    std::string ServerDir() const { return m_dir.Path().string() + "/server"; }
    static int Run(const std::vector<std::string>& args, const std::string& outFile) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (rc != 0 || ::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    CKmTempDir m_dir;
    std::string m_address;
    bool m_ok = false;
};
