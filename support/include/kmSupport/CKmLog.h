// The suite's log service: any thread hands records over without blocking; one
// writer thread per log appends them once a second to "<base> [YYYY.MM.DD].log"
// in the log folder, UTF-8 with a byte-order mark.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kmExport.h"
#include "kmMpscQueue.h"
#include "kmThreadCheck.h"

enum kmLogEventType : int32_t {
    kmLogEventInfo = 0,
    kmLogEventWarning = 1,
    kmLogEventError = 2,
    kmLogEventDebug = 3,
};

enum kmLogType : int32_t {
    kmLogTypeNone = 0,
    kmLogTypeFile = 1,
};

inline constexpr int KM_LOG_TEXT_UNITS = 2048; // a record's text: at most 2047 characters and the NUL

struct _KM_LOG_EVENT {
    int64_t time = 0; // local wall-clock time as a FILETIME value (100 ns units since 1601-01-01)
    kmLogEventType type = kmLogEventInfo;
    wchar_t text[KM_LOG_TEXT_UNITS] = {};
};

using kmLogList = std::list<std::unique_ptr<_KM_LOG_EVENT>>;

// A pending record as it waits in the queue: only as large as its text, so that
// handing one over costs two small allocations however long the text may be.
struct kmLogPending {
    int64_t time = 0;
    kmLogEventType type = kmLogEventInfo;
    std::wstring text; // at most 2047 characters
};

class KMSUPPORT_API CKmLog {
public:
    // The writer's idea of "now" as a local FILETIME value; tests inject their own.
    using Clock = std::function<int64_t()>;

    CKmLog();
    virtual ~CKmLog();
    CKmLog(const CKmLog&) = delete;
    CKmLog& operator=(const CKmLog&) = delete;

    // Closes whatever log is open and opens the log in the folder with the base name.
    void CreateLogFile(std::wstring folder, std::wstring name);
    void Log(kmLogEventType type, int64_t time, const std::wstring& text);
    void Log(kmLogEventType type, int64_t time, const wchar_t* format, ...);
    void LogV(kmLogEventType type, int64_t time, const wchar_t* format, va_list args);
    void Log(const _KM_LOG_EVENT* event);
    // Moves every pending record to the list (which is emptied first), oldest first.
    // Safe while the writer runs: a record goes either to the list or to the file, once.
    void Get(kmLogList& list) KM_EXCLUDES(m_takeLock);
    // Discards every pending record; safe while the writer runs.
    void ClearLogList() KM_EXCLUDES(m_takeLock);
    // Stops the writer (it writes what it still collects) and discards what is pending.
    void Close();
    kmLogType GetLogType() const { return m_logType.load(); }

    // What the printf-style helpers test before they format.
    bool IsRunning() const { return m_running.load() != 0; }
    // Running flag set and folder not empty: what the printf-style helpers test.
    bool IsLogging() const;
    std::wstring GetFolder() const;
    std::wstring GetBaseName() const;

    // For tests: the writer reads its clock for the start header and the change of
    // date, and wakes every period (1000 ms by default; may be set while it runs).
    void SetClock(Clock clock);
    void SetWritePeriod(std::chrono::milliseconds period);
    // Path of the file for the given local FILETIME date.
    std::wstring MakeFilePath(int64_t localTime) const;

private:
    bool CheckFolder(const std::wstring& folder);
    bool CheckAndCreateFolder(const std::wstring& folder);
    void StopWriter();
    void TakePending(std::vector<kmLogPending>& out) KM_EXCLUDES(m_takeLock);
    // The queue's consumer side, which takes turns under m_takeLock. A take ends
    // with the records pending when it began: producers that keep logging cannot
    // hold a taker (and the lock) for ever.
    uint64_t PendingNow() const KM_REQUIRES(m_takeLock);
    bool TakeOne(kmLogPending& record) KM_REQUIRES(m_takeLock);
    void WriterThread();
    int64_t Now() const;

    std::wstring m_folder;
    std::wstring m_baseName;
    std::thread m_writer;
    std::atomic<bool> m_open{false}; // the writer was started and accepts records
    std::atomic<int32_t> m_running{0};
    std::atomic<bool> m_hasFolder{false}; // m_folder is not empty (readable from any thread)
    kmMpscQueue<kmLogPending> m_queue;
    // The queue has one consumer at a time: the writer, Get and ClearLogList take
    // records only under this lock. Producers (Log) never take it.
    CKmMutex m_takeLock;
    std::atomic<uint64_t> m_pushed{0};              // counted after each push
    uint64_t m_taken KM_GUARDED_BY(m_takeLock) = 0; // counted at each pop
    std::atomic<kmLogType> m_logType{kmLogTypeNone};

    mutable std::mutex m_wakeLock; // only for waking the writer early; never taken by Log
    std::condition_variable m_wake;
    Clock m_clock;
    std::atomic<std::chrono::milliseconds> m_period{
        std::chrono::milliseconds(1000)}; // may change while the writer runs
};
