/*
 * Collects log records from calling threads in a queue and lets one writer thread append them to a
 * text file named after the day. Log and LogV do no file work: they push a record and count it,
 * and the writer drains the queue once per period. CreateLogFile first stops an earlier writer,
 * then checks the name and folder and starts a new thread; Close ends the writer after a last
 * drain. The flag m_open gates the producers, m_running ends the writer, and m_takeLock covers
 * taking records, which the writer, Get and ClearLogList share.
 */
#include "kmSupport/CKmLog.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kmSupport/kmConvert.h"
#include "kmSupport/kmLogHelpers.h"
#include "kmSupport/kmPath.h"

namespace {

constexpr size_t kMaxLineUnits = KM_LOG_TEXT_UNITS - 1; // 2047
constexpr size_t kMaxLineBytes = 4094;
constexpr size_t kMaxPathUnits = 259;

const wchar_t* EventTag(kmLogEventType type) {
    switch (type) {
    case kmLogEventInfo:
        return L"<Info>";
    case kmLogEventWarning:
        return L"<Warning>";
    case kmLogEventError:
        return L"<Error>";
    case kmLogEventDebug:
        return L"<Debug>";
    default:
        return L"<Unknown>";
    }
}

// A line cut to 2047 units, then to 4094 UTF-8 bytes. The byte cut backs off to
// the start of a character so that the file never holds a broken sequence.
std::string EncodeLine(std::wstring line) {
    // Both cuts are needed: 2047 units can take up to 8188 bytes in UTF-8.
    if (line.size() > kMaxLineUnits)
        line.resize(kMaxLineUnits);
    std::string utf8 = ConvertUnicodeToUTF8(line);
    if (utf8.size() > kMaxLineBytes) {
        size_t cut = kMaxLineBytes;
        // utf8[cut] is the first byte to be dropped. With a three-byte character at 4092 to 4094,
        // cut steps from 4094 down to its lead byte at 4092, and the whole character goes.
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
            --cut;
        utf8.resize(cut);
    }
    return utf8;
}

void WriteAll(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // A short write goes on from where it stopped, and an interrupted one is repeated.
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a failed write is ignored; the next line is tried as usual
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// Opens the day's file for appending. A new or empty file starts with the
// byte-order mark; an existing file keeps its content.
int OpenLogFile(const std::wstring& path) {
    const std::string p = ConvertUnicodeToUTF8(path);
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    struct stat st {};
    // Appending to a file that already has content must not add a second mark in its middle.
    if (::fstat(fd, &st) == 0 && st.st_size == 0)
        WriteAll(fd, "\xEF\xBB\xBF");
    return fd;
}

void WriteRecords(int fd, std::vector<kmLogPending>& records) {
    wchar_t prefix[64];
    if (fd >= 0) {
        for (const auto& rec : records) {
            const kmCalendarTime t = kmFileTimeToCalendar(rec.time);
            // A record reads like "14:05:09:007 --> <Info> text".
            std::swprintf(prefix, 64, L"%02d:%02d:%02d:%03d --> ", t.hour, t.minute, t.second, t.millisecond);
            std::wstring line = prefix;
            line += EventTag(rec.type);
            line += L' ';
            line += rec.text;
            line += L"\r\n";
            WriteAll(fd, EncodeLine(std::move(line)));
        }
    }
    // The list is emptied even without an open file, so records are dropped rather than piling up
    // in the writer's list.
    records.clear();
}

} // namespace

CKmLog::CKmLog() = default;

// The thread must be joined before its member goes away, as destroying a joinable std::thread ends
// the program.
CKmLog::~CKmLog() {
    Close();
}

// Stored without a lock while the writer calls the clock through Now, so set it before
// CreateLogFile starts the writer.
void CKmLog::SetClock(Clock clock) {
    m_clock = std::move(clock);
}

void CKmLog::SetWritePeriod(std::chrono::milliseconds period) {
    // A period of zero or less becomes 1 ms, which keeps the writer from looping without a pause.
    m_period = period.count() > 0 ? period : std::chrono::milliseconds(1);
}

int64_t CKmLog::Now() const {
    return m_clock ? m_clock() : kmLocalFileTime();
}

std::wstring CKmLog::GetFolder() const {
    return m_folder;
}

std::wstring CKmLog::GetBaseName() const {
    return m_baseName;
}

std::wstring CKmLog::MakeFilePath(int64_t localTime) const {
    const kmCalendarTime t = kmFileTimeToCalendar(localTime);
    wchar_t date[40];
    // Folder /data/, base name app and 5 March 2024 give "/data/app [2024.03.05].log". The length
    // limit below cuts from the end, so the extension and date go first.
    std::swprintf(date, 40, L" [%4d.%.2d.%.2d].log", t.year, t.month, t.day);
    std::wstring path = m_folder + m_baseName + date;
    if (path.size() > kMaxPathUnits)
        path.resize(kMaxPathUnits);
    return path;
}

bool CKmLog::CheckFolder(const std::wstring& folder) {
    struct stat st {};
    return ::stat(ConvertUnicodeToUTF8(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CKmLog::CheckAndCreateFolder(const std::wstring& folder) {
    if (folder.empty())
        return false;
    if (CheckFolder(folder))
        return true;
    // Create each missing parent in turn.
    const std::string path = ConvertUnicodeToUTF8(folder);
    // Starting at 1 skips the root's '/'. For /a/b/ the loop makes /a, then /a/b, then tries
    // /a/b/, which already exists. EEXIST also comes back for a plain file, hence the final
    // CheckFolder.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            const std::string part = path.substr(0, pos);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    return CheckFolder(folder);
}

void CKmLog::StopWriter() {
    {
        // Changing the flag under the lock closes the gap between the writer's test of it and its
        // going to sleep. Otherwise the notification could be missed and the join would last until
        // the next due time.
        std::lock_guard lock(m_wakeLock);
        m_running.store(0);
    }
    m_wake.notify_all();
    // The writer writes out what it still collects and ends; Close does not return
    // while it still uses this instance.
    if (m_writer.joinable())
        m_writer.join();
    // Producers are shut out only after the join; what they pushed after the writer's last take is
    // discarded by ClearLogList.
    m_open.store(false);
    m_logType.store(kmLogTypeNone);
    ClearLogList();
}

void CKmLog::Close() {
    StopWriter();
}

void CKmLog::CreateLogFile(std::wstring folder, std::wstring name) {
    // The old writer reads m_folder, m_baseName and m_logType, so it must have ended before they
    // change.
    StopWriter();
    m_logType.store(kmLogTypeFile);
    m_folder = kmNormalizePath(folder);
    m_hasFolder.store(!m_folder.empty());
    m_baseName = std::move(name);
    // The base name names a file in the folder: one with a separator (or "." / "..") would
    // reach another folder, so such a log stays closed.
    if (m_baseName.empty() || m_baseName.find(L'/') != std::wstring::npos || m_baseName == L"." ||
        m_baseName == L"..")
        return;
    if (!CheckAndCreateFolder(m_folder) || m_writer.joinable())
        return;
    // Set before the thread starts, since a writer that finds 0 here leaves its loop at once.
    // m_open follows once the thread exists, so records are accepted only when something will
    // drain them.
    m_running.store(1);
    try {
        m_writer = std::thread(&CKmLog::WriterThread, this);
        m_open.store(true);
    } catch (const std::system_error&) {
        // No thread could be started: IsLogging then gives false and, with m_open still false, Log
        // drops its records.
        m_running.store(0);
    }
}

bool CKmLog::IsLogging() const {
    return m_running.load() != 0 && m_hasFolder.load();
}

void CKmLog::Log(kmLogEventType type, int64_t time, const std::wstring& text) {
    if (!m_open.load(std::memory_order_acquire))
        return;
    // The text ends at its first null character or at 2047 units, whichever comes first.
    const size_t n = std::min(wcsnlen(text.c_str(), text.size()), kMaxLineUnits);
    m_queue.Push(kmLogPending{time, type, std::wstring(text.c_str(), n)});
    // Counted after the push, so that a counted record is already in the queue; the release pairs
    // with the acquire in PendingNow.
    m_pushed.fetch_add(1, std::memory_order_release);
}

void CKmLog::LogV(kmLogEventType type, int64_t time, const wchar_t* format, va_list args) {
    // Tested before formatting, so a closed log costs no formatting work.
    if (format == nullptr || !m_open.load(std::memory_order_acquire))
        return;
    wchar_t buffer[KM_LOG_TEXT_UNITS];
    const int n = std::vswprintf(buffer, KM_LOG_TEXT_UNITS, format, args);
    // Unlike vsnprintf, vswprintf returns a negative value when the text does not fit, so an
    // oversized text is dropped, not cut. An empty one is dropped too.
    if (n <= 0)
        return;
    Log(type, time, std::wstring(buffer, static_cast<size_t>(n)));
}

void CKmLog::Log(kmLogEventType type, int64_t time, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(type, time, format, args);
    va_end(args);
}

void CKmLog::Log(const _KM_LOG_EVENT* event) {
    if (event == nullptr || !m_open.load(std::memory_order_acquire))
        return;
    m_queue.Push(kmLogPending{event->time, event->type,
                              std::wstring(event->text, wcsnlen(event->text, kMaxLineUnits))});
    m_pushed.fetch_add(1, std::memory_order_release);
}

// Records counted in but not yet taken: 5 pushed and 3 taken give 2.
uint64_t CKmLog::PendingNow() const {
    KM_ASSERT_HELD(m_takeLock);
    const uint64_t pushed = m_pushed.load(std::memory_order_acquire);
    // A record popped before its producer counted it makes m_taken run ahead for a moment.
    return pushed > m_taken ? pushed - m_taken : 0;
}

bool CKmLog::TakeOne(kmLogPending& record) {
    KM_ASSERT_HELD(m_takeLock);
    if (!m_queue.TryPop(record))
        return false;
    ++m_taken;
    return true;
}

void CKmLog::TakePending(std::vector<kmLogPending>& out) {
    CKmLockGuard take(m_takeLock);
    kmLogPending rec;
    // The number due is fixed at the start, so producers that keep pushing cannot hold the loop,
    // and with it m_takeLock, indefinitely. Later records wait for the next take.
    for (uint64_t due = PendingNow(); due > 0 && TakeOne(rec); --due)
        out.push_back(std::move(rec));
}

// Moves the waiting records to the caller. A record goes either here or to the file, because the
// writer takes from the same queue.
void CKmLog::Get(kmLogList& list) {
    list.clear();
    CKmLockGuard take(m_takeLock);
    kmLogPending rec;
    for (uint64_t due = PendingNow(); due > 0 && TakeOne(rec); --due) {
        auto event = std::make_unique<_KM_LOG_EVENT>();
        event->time = rec.time;
        event->type = rec.type;
        // The length was capped at kMaxLineUnits when the record was pushed, which bounds this
        // copy; no terminator is copied.
        std::wmemcpy(event->text, rec.text.c_str(), rec.text.size());
        list.push_back(std::move(event));
    }
}

void CKmLog::ClearLogList() {
    CKmLockGuard take(m_takeLock);
    kmLogPending rec;
    for (uint64_t due = PendingNow(); due > 0 && TakeOne(rec); --due) {
    }
}

void CKmLog::WriterThread() {
    const kmLogType type = m_logType.load();
    const int64_t start = Now();
    kmCalendarTime fileDate = kmFileTimeToCalendar(start);
    int fd = -1;
    if (type == kmLogTypeFile) {
        fd = OpenLogFile(MakeFilePath(start));
        if (fd >= 0) {
            wchar_t header[128];
            std::swprintf(header, 128,
                          L" <=====  %02d.%02d.%d %02d:%02d:%02d:%03d ===  Start LOG  =====>\r\n\r\n",
                          fileDate.day, fileDate.month, fileDate.year, fileDate.hour, fileDate.minute,
                          fileDate.second, fileDate.millisecond);
            WriteAll(fd, ConvertUnicodeToUTF8(header));
        }
    }

    std::vector<kmLogPending> list;
    // The first pass comes after 1 ms instead of a full period, so early records reach the file
    // quickly.
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    for (;;) {
        {
            std::unique_lock lock(m_wakeLock);
            m_wake.wait_until(lock, due, [this] { return m_running.load() == 0; });
        }
        if (m_running.load() == 0)
            break;
        const auto now = std::chrono::steady_clock::now();
        if (now < due)
            continue;
        due += m_period.load();
        // Missed periods are skipped, not caught up. With a period of 500 ms, a due time of 1000
        // and a wake-up at 2000, 1500 is already past, so the next pass is due at 2500.
        if (due < now)
            due = now + m_period.load();

        TakePending(list);
        if (type == kmLogTypeFile) {
            const int64_t nowLocal = Now();
            const kmCalendarTime today = kmFileTimeToCalendar(nowLocal);
            // The file follows the date at writing time, not the record's own time, so a record
            // logged just before midnight may land in the next day's file. The start header is not
            // repeated there.
            if (today.year != fileDate.year || today.month != fileDate.month || today.day != fileDate.day) {
                fileDate = today;
                if (fd >= 0)
                    ::close(fd);
                fd = OpenLogFile(MakeFilePath(nowLocal));
            }
        }
        WriteRecords(fd, list);
    }

    // Last drain after the stop signal: records queued up to now still reach the file that is
    // open.
    TakePending(list);
    WriteRecords(fd, list);
    if (fd >= 0)
        ::close(fd);
}
