/*
 * Keeps log times as 100-nanosecond counts since 1601 that encode local wall-clock time, and
 * formats printf-style messages for a CKmLog. The calendar functions therefore convert without
 * applying a time zone. The generated helpers collect their arguments and hand them to kmLogV,
 * which stamps the text with the current local time.
 */
#include "kmSupport/kmLogHelpers.h"

#include <ctime>
#include <cwchar>

namespace {
constexpr int64_t kUnitsPerSecond = 10'000'000;
// Seconds from the start of 1601 to the Unix epoch, 1970.
constexpr int64_t kSeconds1601To1970 = 11'644'473'600;
} // namespace

int64_t kmLocalFileTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    // tm_gmtoff is the offset east of UTC, daylight saving included: at UTC+1 it adds 3600
    // seconds.
    const int64_t localSeconds = static_cast<int64_t>(ts.tv_sec) + local.tm_gmtoff;
    return (localSeconds + kSeconds1601To1970) * kUnitsPerSecond + ts.tv_nsec / 100;
}

kmCalendarTime kmFileTimeToCalendar(int64_t fileTime) {
    int64_t seconds = fileTime / kUnitsPerSecond;
    int64_t rest = fileTime % kUnitsPerSecond;
    // Division truncates toward zero, so a negative remainder is moved into range: -1 gives 0 and
    // -1, corrected to second -1 and rest 9,999,999.
    if (rest < 0) {
        rest += kUnitsPerSecond;
        --seconds;
    }
    const time_t unixSeconds = static_cast<time_t>(seconds - kSeconds1601To1970);
    tm t{};
    gmtime_r(&unixSeconds, &t); // the value already encodes local wall-clock time
    return {t.tm_year + 1900,
            t.tm_mon + 1,
            t.tm_mday,
            t.tm_hour,
            t.tm_min,
            t.tm_sec,
            static_cast<int>(rest / 10'000)};
}

int64_t kmCalendarToFileTime(const kmCalendarTime& c) {
    tm t{};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    // timegm reads the fields as UTC, the counterpart of gmtime_r above; mktime would apply the
    // zone a second time.
    const int64_t unixSeconds = timegm(&t);
    return (unixSeconds + kSeconds1601To1970) * kUnitsPerSecond + int64_t(c.millisecond) * 10'000;
}

// Returns true only if the text was handed to the log. The arguments are used up by the
// formatting, and the caller still owns va_end.
bool kmLogV(CKmLog* log, kmLogEventType type, const wchar_t* format, va_list args) {
    if (log == nullptr || format == nullptr || !log->IsLogging())
        return false;
    wchar_t buffer[KM_LOG_TEXT_UNITS];
    // vswprintf reports a truncation as -1: such a message is dropped, as is an empty one.
    const int n = std::vswprintf(buffer, KM_LOG_TEXT_UNITS, format, args);
    if (n <= 0)
        return false;
    log->Log(type, kmLocalFileTime(), std::wstring(buffer, static_cast<size_t>(n)));
    return true;
}

// va_start and va_end must run in the variadic function itself, so a macro stamps out one such
// function per event type.
#define KM_DEFINE_LOG_HELPER(name, type)                                                                     \
    bool name(CKmLog* log, const wchar_t* format, ...) {                                                     \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        const bool logged = kmLogV(log, type, format, args);                                                 \
        va_end(args);                                                                                        \
        return logged;                                                                                       \
    }

KM_DEFINE_LOG_HELPER(kmLogInfo, kmLogEventInfo)
KM_DEFINE_LOG_HELPER(kmLogWarning, kmLogEventWarning)
KM_DEFINE_LOG_HELPER(kmLogError, kmLogEventError)
