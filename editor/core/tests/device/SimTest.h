// Device tests against a real kmMicSim process: one simulator per test on the
// process's socket, a wire log to check the bytes, the registry and the log
// folders in a temporary folder of the test process.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kmTestKit/kmTestMicSim.h"
#include "kmTestKit/kmTestProcess.h"

struct LogRecord {
    std::string type; // "Info", "Error", ...
    std::string text;
};

class SimTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Starts a simulator with these --mic values (SERIAL:PRODUCT[:API:FW[:MANUFACTURER]]),
    // after clearing the registry, the logs and the wire log. The log folder
    // setting ("FolderLog") points to LogRoot().
    void StartSim(const std::vector<std::string>& mics);
    // Starts the simulator with these --mic values as it is: registry, logs and wire log kept.
    void ServeSim(const std::vector<std::string>& mics);

    // Bytes on the wire for a serial number, one hex text per request ('>') or reply ('<').
    std::vector<std::string> Wire(const std::string& serial, char direction) const;
    kmtest::RunResult Ctl(const std::vector<std::string>& args) const;
    // A program of the build (kmdsp) with these arguments, to its end.
    static kmtest::RunResult RunProgram(const std::string& name, const std::vector<std::string>& args);
    // "NAME=VALUE" lines of `kmMicSim ctl state`.
    std::map<std::string, int> State(const std::string& serial) const;
    // Records of every log file under LogRoot()/kmVoxBench2, oldest first.
    std::vector<LogRecord> LogRecords() const;
    static std::vector<std::string> Texts(const std::vector<LogRecord>& records);

    static std::string Root();
    static std::string LogRoot() { return Root() + "/logs"; }
    static std::string SocketPath() { return Root() + "/sim.sock"; }
    static std::string WireLogPath() { return Root() + "/wire.log"; }

    kmtest::CMicSimProcess sim{SocketPath()};
};

// The registry value as text ("" when missing) and as a number (-1 when missing).
std::wstring RegistryMachineString(const std::wstring& key, const wchar_t* name);
long long RegistryMachineDword(const std::wstring& key, const wchar_t* name);
void RegistryUserString(const std::wstring& key, const wchar_t* name, const std::wstring& value);
