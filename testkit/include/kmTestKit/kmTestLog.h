// A running log in a temporary folder whose writer waits an hour, so that the
// records stay pending and a test takes them with Take (the writer's first
// pass, right after its start, is waited out first).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kmSupport/CKmLog.h"
#include "kmTestKit/kmTestFiles.h"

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
    CTempDir m_dir{"km_testlog"};
    CKmLog m_log;
};

// True when `lines` holds `wanted` as a contiguous run.
bool ContainsRun(const std::vector<std::wstring>& lines, const std::vector<std::wstring>& wanted);

} // namespace kmtest
