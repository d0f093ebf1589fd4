// Cost of handing one record to CKmLog::Log while the writer runs, with 1 and 4
// producer threads. Run: build/bin/kmLogBench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "kmSupport/CKmLog.h"
#include "kmSupport/kmConvert.h"
#include "kmTestKit/kmTestFiles.h"

namespace {

CKmLog* g_log = nullptr;
std::unique_ptr<kmtest::CTempDir> g_dir;

void Setup(const benchmark::State& state) {
    if (state.thread_index() != 0)
        return;
    g_dir = std::make_unique<kmtest::CTempDir>("km_logbench");
    g_log = new CKmLog;
    g_log->CreateLogFile(ConvertUTF8ToUnicode(g_dir->Path()), L"Bench");
}

void Teardown(const benchmark::State& state) {
    if (state.thread_index() != 0)
        return;
    delete g_log; // writes out what is pending, then ends the writer
    g_log = nullptr;
    g_dir.reset();
}

void BM_LogRecord(benchmark::State& state) {
    const std::wstring text = L"AudioCapture: packet of 480 frames, flags 0x0";
    int64_t t = 0;
    for (auto _ : state)
        g_log->Log(kmLogEventInfo, ++t, text);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_LogRecord)
    ->Setup(Setup)
    ->Teardown(Teardown)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
