// A running log whose writer waits an hour, so that the records stay pending
// and a test takes them with Take.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kmSupport/CKmLog.h"

namespace kmtest {

class TestLog {
public:
    TestLog();
    ~TestLog();
    CKmLog* get() { return &m_log; }
    // Every record since the last Take, oldest first.
    std::vector<std::pair<kmLogEventType, std::wstring>> Take();
    // Texts only.
    std::vector<std::wstring> Texts();

private:
    std::filesystem::path m_dir;
    CKmLog m_log;
};

// True when `lines` holds `wanted` as a contiguous run.
bool ContainsRun(const std::vector<std::wstring>& lines, const std::vector<std::wstring>& wanted);

} // namespace kmtest
