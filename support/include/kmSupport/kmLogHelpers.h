// The printf-style log helpers that every program and the engine wrap: test that
// the log runs, format into 2048 units, drop a message that is empty or would be
// cut, stamp it with the local time and hand it to CKmLog::Log.
//
// Formats are wide printf formats: a wide string argument is printed with %ls.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "CKmLog.h"
#include "kmExport.h"

// Current local wall-clock time as a FILETIME value.
KMSUPPORT_API int64_t kmLocalFileTime();
// Broken-down form of a FILETIME value, without any time-zone conversion.
struct kmCalendarTime {
    int year, month, day, hour, minute, second, millisecond;
};
KMSUPPORT_API kmCalendarTime kmFileTimeToCalendar(int64_t fileTime);
KMSUPPORT_API int64_t kmCalendarToFileTime(const kmCalendarTime& t);

// Returns true when the message was handed to the log.
KMSUPPORT_API bool kmLogV(CKmLog* log, kmLogEventType type, const wchar_t* format, va_list args);
KMSUPPORT_API bool kmLogInfo(CKmLog* log, const wchar_t* format, ...);
KMSUPPORT_API bool kmLogWarning(CKmLog* log, const wchar_t* format, ...);
KMSUPPORT_API bool kmLogError(CKmLog* log, const wchar_t* format, ...);
