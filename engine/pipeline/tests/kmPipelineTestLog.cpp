/*
 * Gives a test a log in its own temporary directory and hands over its pending records; the
 * constructor returns once the writer's first pass is over or five seconds have gone.
 */
#include "kmPipelineTestLog.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "kmSupport/kmLogHelpers.h"
#include "kmTestPulse.h"

#include "kmSupport/kmConvert.h"

namespace kmtest {

TestLog::TestLog() {
    char tmpl[] = "/tmp/km_pipeline_XXXXXX";
    // mkdtemp replaces the X's in place, so the name must be a writable array.
    if (mkdtemp(tmpl))
        m_dir = tmpl;
    m_log.SetWritePeriod(std::chrono::hours(1));
    m_log.CreateLogFile(ConvertUTF8ToUnicode(m_dir.string()), L"Engine");
    // The writer makes one pass right after it starts and would take records
    // the test wants to see: wait until that pass wrote a marker.
    kmLogInfo(&m_log, L"kmtest log ready");
    WaitUntil(
        [&] {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(m_dir, ec)) {
                std::ifstream in(entry.path());
                const std::string text((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
                if (text.find("kmtest log ready") != std::string::npos)
                    return true;
            }
            return false;
        },
        5000);
    // Drops what is still pending, so that a test's first Take starts with its own records.
    Take();
}

TestLog::~TestLog() {
    m_log.Close();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

std::vector<std::pair<kmLogEventType, std::wstring>> TestLog::Take() {
    kmLogList list;
    m_log.Get(list);
    std::vector<std::pair<kmLogEventType, std::wstring>> out;
    for (const auto& e : list)
        out.emplace_back(e->type, e->text);
    return out;
}

// Goes through Take, so the records are used up: a later Take does not return them.
std::vector<std::wstring> TestLog::Texts() {
    std::vector<std::wstring> out;
    for (auto& [type, text] : Take())
        out.push_back(text);
    return out;
}

// Order and adjacency count: a, b, c holds b, c but not a, c. An empty wanted is found unless
// lines is empty too.
bool ContainsRun(const std::vector<std::wstring>& lines, const std::vector<std::wstring>& wanted) {
    return std::search(lines.begin(), lines.end(), wanted.begin(), wanted.end()) != lines.end();
}

} // namespace kmtest
