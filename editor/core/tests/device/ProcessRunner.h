// Programs run to their end by the device tests (kmMicSim ctl, kmdsp), with
// their output and exit code.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
    int exitCode = -1; // -1 when the program could not run or ended by a signal
    std::string out;
    std::string err;
};

// Runs a program (no shell) to its end and collects its output.
ProcessResult RunProcess(const std::vector<std::string>& argv);
