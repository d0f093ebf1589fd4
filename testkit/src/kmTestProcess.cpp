/*
 * Runs programs to their end and hands back what they printed, and prepares environments for them.
 * RunProgram captures both output streams under a time limit, while Run waits without one and
 * keeps standard output only on request. Captured output goes to files in a temporary folder, so a
 * full pipe cannot block the child, and is read before the folder goes on return.
 */
#include "kmTestKit/kmTestProcess.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "kmPlatform/CProcess.h"
#include "kmTestKit/kmTestFiles.h"

namespace kmtest {

RunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     std::chrono::milliseconds timeout) {
    RunResult result;
    const CTempDir files("km_run");
    if (argv.empty() || !files.Valid())
        return result;
    CProcess process;
    process.SetStandardFiles("/dev/null", files / "out", files / "err");
    if (!process.Start(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), env)) {
        result.err = process.Error();
        return result;
    }
    if (!process.Wait(timeout)) {
        // Past the limit exitCode and termSignal keep their initial values, but what the program
        // printed until it was killed is still returned.
        process.Signal(SIGKILL);
        process.Wait();
    } else {
        result.exitCode = process.ExitCode();
        result.termSignal = process.TermSignal();
    }
    result.out = ReadFile(files / "out");
    result.err = ReadFile(files / "err");
    return result;
}

int Run(const std::vector<std::string>& argv, std::string* output) {
    const CTempDir files("km_run");
    if (argv.empty() || !files.Valid())
        return -1;
    CProcess process;
    process.SetStandardFiles("/dev/null", output != nullptr ? files / "out" : "", "");
    if (!process.Start(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end())))
        return -1;
    process.Wait();
    if (output != nullptr)
        *output = ReadFile(files / "out");
    return process.ExitCode();
}

std::vector<std::string> PrivateHomeEnv(const std::string& folder) {
    return {"KM_REGISTRY_ROOT=" + folder + "/registry", "HOME=" + folder + "/home",
            "XDG_STATE_HOME=" + folder + "/home/state", "XDG_CONFIG_HOME=" + folder + "/home/config",
            "XDG_DATA_HOME=" + folder + "/home/data"};
}

void SetEnv(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        // Splits at the first =, so A=b=c sets A to b=c.
        const size_t eq = entry.find('=');
        ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
}

std::string ProgramBeside(const std::string& name) {
    std::error_code ec;
    // If the link cannot be read, the path is empty and the bare name is returned.
    return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / name).string();
}

} // namespace kmtest
