/*
 * Gives each device test a fresh simulator and a way to look at what it left behind: wire log,
 * settings, log files and registry values. The environment object creates one temporary folder for
 * the whole process and points the environment variables into it before the first test. StartSim
 * then clears the leftovers of the previous test and ServeSim launches the simulator, which
 * TearDown stops so that the next test can take over the same socket path.
 */
#include "SimTest.h"
#include "kmPlatform/kmProgram.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "kmPlatform/kmRegistry.h"
#include "kmTestKit/kmTestFiles.h"

namespace fs = std::filesystem;

namespace {

// The process's folders, made before the first test: the HID-to-UART backend
// reads KM_DEVICE_SIM once per process, so every test of the process uses the
// same socket path, each with a simulator of its own.
class DeviceTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        s_dir = std::make_unique<kmtest::CTempDir>("kmEditorDevice");
        // A failed assertion leaves SetUp here, before any variable is pointed at a folder that
        // doesn't exist.
        ASSERT_TRUE(s_dir->Valid());
        s_root = s_dir->Path();
        ::setenv("KM_DEVICE_SIM", (s_root + "/sim.sock").c_str(), 1);
        ::setenv("KM_REGISTRY_ROOT", (s_root + "/registry").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (s_root + "/state").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (s_root + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (s_root + "/data").c_str(), 1);
        ::unsetenv("KM_SYSFS_ROOT");
    }
    void TearDown() override { s_dir.reset(); }
    static std::unique_ptr<kmtest::CTempDir> s_dir;
    static std::string s_root;
};
std::unique_ptr<kmtest::CTempDir> DeviceTestEnvironment::s_dir;
std::string DeviceTestEnvironment::s_root;

// Runs during static initialization, hence before the tests start. GoogleTest takes ownership of
// the object and deletes it.
[[maybe_unused]] const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new DeviceTestEnvironment);

// "HH:MM:SS:mmm --> <Type> text"; the text may hold line feeds of its own.
bool ParseRecord(const std::string& chunk, LogRecord& record) {
    // A 0 stands for any digit and the other characters must match exactly. The shape is 18 long,
    // so in "12:34:56:789 --> <Info> ready" the type starts at 18, the closing bracket is at 22
    // and the text starts at 24.
    static const std::string shape = "00:00:00:000 --> <";
    if (chunk.size() < shape.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool digit = shape[i] == '0';
        if (digit ? !std::isdigit(static_cast<unsigned char>(chunk[i])) : chunk[i] != shape[i])
            return false;
    }
    const size_t close = chunk.find("> ", shape.size());
    if (close == std::string::npos)
        return false;
    record.type = chunk.substr(shape.size(), close - shape.size());
    record.text = chunk.substr(close + 2);
    return true;
}

} // namespace

std::string SimTest::Root() {
    return DeviceTestEnvironment::s_root;
}

void SimTest::TearDown() {
    sim.Stop();
}

void SimTest::StartSim(const std::vector<std::string>& mics) {
    std::error_code ec;
    // The error code overload keeps a removal error from throwing.
    for (const char* dir : {"/registry", "/logs", "/state", "/wire.log"})
        fs::remove_all(Root() + dir, ec);
    const std::string logRoot = LogRoot();
    // Must come after the removal above, which would delete the setting with the rest of the
    // registry. Widening byte by byte is correct for ASCII paths.
    RegistryUserString(L"Software\\KELMARINE\\kmVoxBench2\\Settings", L"FolderLog",
                       std::wstring(logRoot.begin(), logRoot.end()));

    ServeSim(mics);
}

void SimTest::ServeSim(const std::vector<std::string>& mics) {
    std::vector<std::string> args = {"--wire-log", WireLogPath()};
    for (const std::string& m : mics)
        args.insert(args.end(), {"--mic", m});
    // ASSERT_TRUE leaves this function alone; the calling test goes on, with the failure recorded.
    ASSERT_TRUE(sim.Start(args)) << sim.Error();
}

std::vector<std::string> SimTest::Wire(const std::string& serial, char direction) const {
    // The log is read anew on each call, so a test can compare the requests before and after an
    // action.
    return kmtest::WireOf(kmtest::ReadFile(WireLogPath()), serial, direction);
}

kmtest::RunResult SimTest::Ctl(const std::vector<std::string>& args) const {
    return sim.Ctl(args);
}

kmtest::RunResult SimTest::RunProgram(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kmProgramFolder() + name};
    argv.insert(argv.end(), args.begin(), args.end());
    // The namespace is needed: without it the name would mean this class's own function.
    return kmtest::RunProgram(argv, {}, std::chrono::minutes(2));
}

std::map<std::string, int> SimTest::State(const std::string& serial) const {
    std::map<std::string, int> state;
    const kmtest::RunResult r = Ctl({"state", serial});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::istringstream in(r.out);
    // "DspVolume=145" becomes the entry DspVolume with 145. Lines without an equals sign are
    // skipped, and a value that isn't a number makes stoi throw, which fails the test.
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            state[line.substr(0, eq)] = std::stoi(line.substr(eq + 1));
    }
    return state;
}

std::vector<LogRecord> SimTest::LogRecords() const {
    std::vector<std::string> files;
    std::error_code ec;
    // A missing log folder sets the error code and gives an empty loop, so no logs means no
    // records.
    for (const auto& entry : fs::directory_iterator(LogRoot() + "/kmVoxBench2", ec))
        if (entry.path().extension() == ".log")
            files.push_back(entry.path());
    // Directory order is unspecified. Sorting by path gives oldest first as long as the file names
    // sort by time.
    std::sort(files.begin(), files.end());
    std::vector<LogRecord> records;
    for (const std::string& file : files) {
        const std::string text = kmtest::ReadFile(file);
        for (size_t start = 0; start < text.size();) {
            // Records end with CR LF, so a lone line feed stays inside the text of its record. A
            // last record without the ending runs to the end of the file.
            size_t end = text.find("\r\n", start);
            if (end == std::string::npos)
                end = text.size();
            LogRecord r;
            if (ParseRecord(text.substr(start, end - start), r))
                records.push_back(std::move(r));
            start = end + 2;
        }
    }
    return records;
}

std::vector<std::string> SimTest::Texts(const std::vector<LogRecord>& records) {
    std::vector<std::string> texts;
    for (const LogRecord& r : records)
        texts.push_back(r.text);
    return texts;
}

std::wstring RegistryMachineString(const std::wstring& key, const wchar_t* name) {
    HKEY k = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return L"";
    // The zero fill ends the text even if the stored value has no terminator. The size passed on
    // is in bytes, not characters.
    wchar_t buffer[300] = {};
    DWORD type = 0, size = sizeof buffer;
    const LONG rc = RegQueryValueEx(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::wstring(buffer) : L"";
}

long long RegistryMachineDword(const std::wstring& key, const wchar_t* name) {
    HKEY k = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return -1;
    DWORD value = 0, type = 0, size = sizeof value;
    const LONG rc = RegQueryValueEx(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(k);
    // A DWORD is unsigned and fits into long long, so -1 can't be mistaken for a stored value.
    return rc == ERROR_SUCCESS && type == REG_DWORD ? static_cast<long long>(value) : -1;
}

void RegistryUserString(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: a text of 5 characters takes 6 *
    // sizeof(wchar_t).
    ASSERT_EQ(RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(k);
}
