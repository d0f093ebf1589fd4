#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "kmSupport/CKmLog.h"
#include "kmSupport/kmConvert.h"
#include "kmSupport/kmLogHelpers.h"
#include "kmTestKit/kmTestFiles.h"
#include "kmTestKit/kmTestWait.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kBom = "\xEF\xBB\xBF";

int64_t At(int y, int mo, int d, int h, int mi, int s, int ms) {
    return kmCalendarToFileTime({y, mo, d, h, mi, s, ms});
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.Valid());
        now.store(At(2026, 3, 7, 10, 11, 12, 345));
        log.SetClock([this] { return now.load(); });
        log.SetWritePeriod(10ms);
    }
    void TearDown() override { log.Close(); }
    std::wstring Folder() const { return ConvertUTF8ToUnicode(dir.string()); }
    std::string Read(const std::string& name) const { return kmtest::ReadFile(tmp / name); }
    bool WaitFor(const std::string& name, const std::string& needle) const {
        return kmtest::WaitUntil([&] { return Read(name).find(needle) != std::string::npos; }, 5s);
    }

    kmtest::CTempDir tmp{"km_log"};
    fs::path dir = tmp.Path();
    std::atomic<int64_t> now{0};
    CKmLog log;
};

const std::string kHeader = " <=====  07.03.2026 10:11:12:345 ===  Start LOG  =====>\r\n\r\n";

TEST_F(LogTest, FileHoldsBomHeaderAndRecordLines) {
    log.CreateLogFile(Folder(), L"Studio");
    EXPECT_EQ(log.GetLogType(), kmLogTypeFile);
    EXPECT_EQ(log.GetFolder(), Folder() + L"/");
    const int64_t t = At(2026, 3, 7, 8, 9, 10, 11);
    log.Log(kmLogEventInfo, t, std::wstring(L"hello"));
    log.Log(kmLogEventWarning, t, L"value %d of %ls", 3, L"caf\u00e9");
    log.Log(kmLogEventError, t + 10'000, std::wstring(L"bad"));
    log.Log(kmLogEventDebug, t, std::wstring(L"dbg"));
    log.Log(static_cast<kmLogEventType>(7), t, std::wstring(L"odd"));
    _KM_LOG_EVENT ready;
    ready.time = At(2026, 3, 7, 23, 59, 59, 999);
    ready.type = kmLogEventInfo;
    wcscpy(ready.text, L"ready");
    log.Log(&ready);
    log.Log(nullptr);
    log.Close();
    EXPECT_EQ(log.GetLogType(), kmLogTypeNone);

    EXPECT_EQ(Read("Studio [2026.03.07].log"), kBom + kHeader +
                                                   "08:09:10:011 --> <Info> hello\r\n"
                                                   "08:09:10:011 --> <Warning> value 3 of caf\xC3\xA9\r\n"
                                                   "08:09:10:012 --> <Error> bad\r\n"
                                                   "08:09:10:011 --> <Debug> dbg\r\n"
                                                   "08:09:10:011 --> <Unknown> odd\r\n"
                                                   "23:59:59:999 --> <Info> ready\r\n");
}

TEST_F(LogTest, LongTextsAreCutToTheLineLimits) {
    log.CreateLogFile(Folder(), L"Cut");
    const int64_t t = At(2026, 3, 7, 1, 2, 3, 4);
    const std::string prefix = "01:02:03:004 --> <Info> ";         // 24 units
    log.Log(kmLogEventInfo, t, std::wstring(2047 - 24 - 2, L'a')); // line of exactly 2047 units
    log.Log(kmLogEventInfo, t, std::wstring(2047 - 24, L'b'));     // 2049: CR LF are cut away
    log.Log(kmLogEventInfo, t, std::wstring(5000, L'c'));          // cut to 2047 in the record
    log.Log(kmLogEventInfo, t, std::wstring(1500, L'\u20ac'));     // 3 bytes each: over 4094 bytes
    log.Close();

    const std::string file = Read("Cut [2026.03.07].log");
    const std::string expected = kBom + kHeader + prefix + std::string(2021, 'a') + "\r\n" + prefix +
                                 std::string(2023, 'b') + prefix + std::string(2023, 'c');
    ASSERT_GE(file.size(), expected.size());
    EXPECT_EQ(file.substr(0, expected.size()), expected);
    // the euro line: 24 + 3 * 1356 = 4092 bytes, the cut backing off to a whole character
    std::string euro = prefix;
    for (int i = 0; i < 1356; ++i)
        euro += "\xE2\x82\xAC";
    EXPECT_EQ(file.substr(expected.size()), euro);
}

TEST_F(LogTest, PrintfHelpersDropEmptyAndOversizeMessages) {
    EXPECT_FALSE(kmLogInfo(&log, L"before open"));
    log.CreateLogFile(Folder(), L"Helpers");
    EXPECT_TRUE(log.IsLogging());
    EXPECT_TRUE(kmLogInfo(&log, L"CoreAudio: %ls found %d", L"mic", 2));
    EXPECT_TRUE(kmLogWarning(&log, L"%ls", std::wstring(2047, L'w').c_str()));
    EXPECT_FALSE(kmLogError(&log, L"%ls", std::wstring(2048, L'x').c_str()));
    EXPECT_FALSE(kmLogError(&log, L"%ls", L""));
    EXPECT_FALSE(kmLogInfo(nullptr, L"no log"));
    log.Close();
    const std::string file = Read("Helpers [" + std::string("2026.03.07") + "].log");
    // the helpers stamp with the real local time, so look at the texts only
    EXPECT_NE(file.find("--> <Info> CoreAudio: mic found 2\r\n"), std::string::npos);
    EXPECT_NE(file.find("--> <Warning> " + std::string(2047 - 27, 'w')), std::string::npos);
    EXPECT_EQ(file.find("<Error>"), std::string::npos);
    EXPECT_FALSE(kmLogInfo(&log, L"after close"));
}

TEST_F(LogTest, RecordQueuedBeforeMidnightGoesToTheNewDaysFile) {
    now.store(At(2026, 3, 7, 23, 59, 59, 800));
    log.CreateLogFile(Folder(), L"Day");
    log.Log(kmLogEventInfo, At(2026, 3, 7, 23, 59, 59, 850), std::wstring(L"first"));
    ASSERT_TRUE(WaitFor("Day [2026.03.07].log", "first"));

    now.store(At(2026, 3, 8, 0, 0, 0, 100));
    log.Log(kmLogEventInfo, At(2026, 3, 7, 23, 59, 59, 900), std::wstring(L"second"));
    ASSERT_TRUE(WaitFor("Day [2026.03.08].log", "second"));
    log.Close();

    EXPECT_EQ(Read("Day [2026.03.07].log"),
              kBom + " <=====  07.03.2026 23:59:59:800 ===  Start LOG  =====>\r\n\r\n" +
                  "23:59:59:850 --> <Info> first\r\n");
    // no start header on a change of date; the record shows its own time
    EXPECT_EQ(Read("Day [2026.03.08].log"), kBom + "23:59:59:900 --> <Info> second\r\n");
}

TEST_F(LogTest, SecondStartOnTheSameDayAppends) {
    for (const wchar_t* text : {L"one", L"two"}) {
        log.CreateLogFile(Folder(), L"Twice");
        log.Log(kmLogEventInfo, At(2026, 3, 7, 9, 0, 0, 0), std::wstring(text));
        log.Close();
    }
    EXPECT_EQ(Read("Twice [2026.03.07].log"), kBom + kHeader + "09:00:00:000 --> <Info> one\r\n" + kHeader +
                                                  "09:00:00:000 --> <Info> two\r\n");
}

TEST_F(LogTest, ClosedAndFailedLogsDropRecords) {
    CKmLog never;
    never.Close(); // never opened: harmless
    EXPECT_EQ(never.GetLogType(), kmLogTypeNone);

    log.CreateLogFile(Folder(), L""); // empty base name: type file, nothing written
    EXPECT_EQ(log.GetLogType(), kmLogTypeFile);
    EXPECT_FALSE(log.IsRunning());
    log.Log(kmLogEventInfo, 0, std::wstring(L"dropped"));
    kmLogList pending;
    log.Get(pending);
    EXPECT_TRUE(pending.empty());

    for (const wchar_t* name : {L"../escaped", L"sub/x", L"..", L"."}) { // a name reaches no other folder
        log.CreateLogFile(Folder() + L"/logs", name);
        EXPECT_FALSE(log.IsRunning()) << ConvertUnicodeToUTF8(name);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "logs")) << "nothing was made for a refused name";

    log.CreateLogFile(Folder() + L"/blocker/sub", L"X"); // parent is a file: folder cannot be made
    std::ofstream(dir / "blocker2") << "x";
    log.CreateLogFile(Folder() + L"/blocker2/sub", L"X");
    EXPECT_EQ(log.GetLogType(), kmLogTypeFile);
    EXPECT_FALSE(log.IsRunning());

    log.CreateLogFile(Folder() + L"/made/deep", L"Late"); // missing parents are created
    EXPECT_TRUE(log.IsRunning());
    log.Close();
    log.Log(kmLogEventInfo, At(2026, 3, 7, 9, 0, 0, 0), std::wstring(L"after close"));
    log.Get(pending);
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(Read("made/deep/Late [2026.03.07].log"), kBom + kHeader);
}

TEST_F(LogTest, ManyThreadsLogWithoutLossOrReordering) {
    constexpr int kThreads = 4, kPerThread = 3000;
    log.CreateLogFile(Folder(), L"Threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < kPerThread; ++i)
                log.Log(kmLogEventInfo, At(2026, 3, 7, 12, 0, 0, 0), L"T%d %d", t, i);
        });
    for (auto& th : threads)
        th.join();
    log.Close();

    std::istringstream in(Read("Threads [2026.03.07].log"));
    std::vector<int> next(kThreads, 0);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        int t = -1, i = -1;
        if (std::sscanf(line.c_str(), "12:00:00:000 --> <Info> T%d %d", &t, &i) != 2)
            continue;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        ASSERT_EQ(i, next[t]) << "thread " << t;
        ++next[t];
        ++lines;
    }
    EXPECT_EQ(lines, kThreads * kPerThread);
}

// A take ends with what was pending when it began: a thread that never stops
// logging cannot keep Get (and the writer waiting on its lock) busy for ever.
TEST_F(LogTest, GetReturnsWhileAnotherThreadKeepsLogging) {
    log.CreateLogFile(Folder(), L"Flood");
    // Several producers log faster than one taker can take.
    constexpr int kThreads = 4;
    std::atomic<bool> stop{false};
    std::atomic<int> logged{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < kThreads; ++t)
        flood.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i) {
                log.Log(kmLogEventInfo, At(2026, 3, 7, 12, 0, 0, 0), L"F%d %d", t, i);
                logged.fetch_add(1);
            }
        });
    while (logged.load() < 1000)
        std::this_thread::yield();
    kmLogList list;
    log.Get(list); // returns although the flood goes on
    stop.store(true);
    for (auto& th : flood)
        th.join();
    log.Close();
    // What it took came oldest first: each producer's records in order, without gaps.
    std::vector<int> previous(kThreads, -1);
    for (const auto& event : list) {
        int t = -1, i = -1;
        ASSERT_EQ(std::swscanf(event->text, L"F%d %d", &t, &i), 2);
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        if (previous[size_t(t)] >= 0) {
            EXPECT_EQ(i, previous[size_t(t)] + 1);
        }
        previous[size_t(t)] = i;
    }
}

TEST_F(LogTest, GetWhileTheWriterRunsTakesEachRecordOnce) {
    // Get and ClearLogList are further takers beside the writer thread: every record must
    // end either in the file or in a list taken by Get, exactly once.
    constexpr int kRecords = 20000;
    log.CreateLogFile(Folder(), L"Taken");
    std::atomic<bool> done{false}, tookSome{false};
    std::vector<int> taken;
    std::thread reader([&] {
        kmLogList list;
        while (!done.load()) {
            log.Get(list);
            for (const auto& event : list) {
                int i = -1;
                if (std::swscanf(event->text, L"R %d", &i) == 1)
                    taken.push_back(i);
            }
            if (!taken.empty())
                tookSome.store(true);
        }
    });
    int logged = 0;
    const auto logOne = [&] { log.Log(kmLogEventInfo, At(2026, 3, 7, 12, 0, 0, 0), L"R %d", logged++); };
    while (logged < kRecords)
        logOne();
    // The scheduler may have let the writer take them all alone: go on one record
    // at a time, leaving no backlog, until the reader has taken some beside it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!tookSome.load() && std::chrono::steady_clock::now() < deadline) {
        logOne();
        std::this_thread::yield();
    }
    done.store(true);
    reader.join();
    log.Close();

    std::vector<int> seen(size_t(logged), 0);
    for (int i : taken)
        ++seen.at(size_t(i));
    std::istringstream in(Read("Taken [2026.03.07].log"));
    std::string line;
    while (std::getline(in, line)) {
        int i = -1;
        if (std::sscanf(line.c_str(), "12:00:00:000 --> <Info> R %d", &i) == 1)
            ++seen.at(size_t(i));
    }
    // The writer writes what it still collects when it is closed: nothing is lost either.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), logged);
    EXPECT_FALSE(taken.empty());
}

} // namespace
