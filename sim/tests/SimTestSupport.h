// Helpers of the simulator tests beside the test kit's: the wire log's lines,
// running kmMicSim as a real process with any arguments.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kmPlatform/CProcess.h"
#include "kmTestKit/kmTestFiles.h"
#include "kmTestKit/kmTestMicSim.h"
#include "kmTestKit/kmTestProcess.h"
#include "kmTestKit/kmTestWait.h"

namespace simtest {

// Waits (up to 10 s, polling) until cond() holds.
template <typename Cond> bool WaitFor(Cond cond) {
    return kmtest::WaitUntil(cond, std::chrono::seconds(10));
}

// The lines of a wire log with their time stamps checked and cut off ("SN1 > 08 01").
// A line without a time of the form 2026-12-16T08:30:00.123 is kept whole behind "BAD TIME: ".
inline std::vector<std::string> WireLines(const std::string& text) {
    static constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:dd.ddd ";
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        bool ok = line.size() > kPattern.size();
        for (size_t i = 0; ok && i < kPattern.size(); ++i)
            ok = kPattern[i] == 'd' ? (line[i] >= '0' && line[i] <= '9') : line[i] == kPattern[i];
        lines.push_back(ok ? line.substr(kPattern.size()) : "BAD TIME: " + line);
    }
    return lines;
}

// The kmMicSim program built beside the test executable.
inline std::string SimProgram() {
    return kmtest::ProgramBeside("kmMicSim");
}

// Starts kmMicSim (no shell) with these arguments, its standard output and
// error in files; false when it could not start.
inline bool StartSim(CProcess& process, const std::vector<std::string>& args, const std::string& outFile,
                     const std::string& errFile) {
    process.SetStandardFiles("/dev/null", outFile, errFile);
    return process.Start(SimProgram(), args);
}

// Waits for the process to end: its exit code, -1 when it did not exit normally.
inline int Wait(CProcess& process) {
    process.Wait();
    return process.ExitCode();
}

// Runs kmMicSim with these arguments to its end.
inline kmtest::RunResult RunSim(const std::vector<std::string>& args) {
    std::vector<std::string> argv{SimProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    return kmtest::RunProgram(argv);
}

} // namespace simtest
