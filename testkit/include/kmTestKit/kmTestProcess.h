// Programs a test runs to their end, their output captured, and the programs
// built beside the test executable.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kmtest {

struct RunResult {
    int exitCode = -1;  // -1: could not start, ended by a signal, or killed after the timeout
    int termSignal = 0; // the signal that ended it, when one did
    std::string out;
    std::string err;
};

// Runs argv[0] (a path, or a name looked up in PATH; never a shell) with
// argv[1...] to its end; `env` entries "NAME=value" replace or add to this
// process's environment. Killed after `timeout`.
RunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));
// The same, its standard output into `output` (when given), its errors left
// to this process's own; its exit code.
int Run(const std::vector<std::string>& argv, std::string* output = nullptr);

// The environment ("NAME=value") of programs that read and write nothing of
// the user's: the registry in FOLDER/registry, HOME in FOLDER/home with the XDG
// state, config and data folders below it.
std::vector<std::string> PrivateHomeEnv(const std::string& folder);
// Sets "NAME=value" entries in this process's environment.
void SetEnv(const std::vector<std::string>& entries);

// A program of the build beside the running test executable.
std::string ProgramBeside(const std::string& name);

} // namespace kmtest
