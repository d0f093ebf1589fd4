#include "kmTestKit/kmTestLog.h"

#include <algorithm>
#include <chrono>

#include "kmSupport/kmConvert.h"
#include "kmSupport/kmLogHelpers.h"
#include "kmTestKit/kmTestWait.h"

namespace kmtest {

TestLog::TestLog() {
    m_log.SetWritePeriod(std::chrono::hours(1));
    m_log.CreateLogFile(ConvertUTF8ToUnicode(m_dir.Path()), L"Engine");
    // The writer makes one pass right after it starts and would take records
    // the test wants to see: wait until that pass wrote a marker.
    kmLogInfo(&m_log, L"kmtest log ready");
    WaitUntil([&] { return ReadFilesIn(m_dir.Path(), "").find("kmtest log ready") != std::string::npos; },
              5000);
    Take();
}

TestLog::~TestLog() {
    m_log.Close();
}

std::vector<std::pair<kmLogEventType, std::wstring>> TestLog::Take() {
    kmLogList list;
    m_log.Get(list);
    std::vector<std::pair<kmLogEventType, std::wstring>> out;
    for (const auto& e : list)
        out.emplace_back(e->type, e->text);
    return out;
}

std::vector<std::wstring> TestLog::Texts() {
    std::vector<std::wstring> out;
    for (auto& [type, text] : Take())
        out.push_back(text);
    return out;
}

bool ContainsRun(const std::vector<std::wstring>& lines, const std::vector<std::wstring>& wanted) {
    return std::search(lines.begin(), lines.end(), wanted.begin(), wanted.end()) != lines.end();
}

} // namespace kmtest
