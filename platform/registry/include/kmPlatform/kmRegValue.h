// The records of the settings store's C++ interface: a typed value and the
// status of an operation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kmPlatform/kmRegDefs.h"

// A value's type and data. Text types keep their characters in `text` (any
// characters, NUL included; the terminating NUL of the Win32-shaped interface
// is not part of it); every other type keeps its bytes in `data` (REG_DWORD:
// exactly 4 bytes, REG_QWORD: exactly 8, little-endian).
struct kmRegValue {
    DWORD type = REG_NONE;
    std::wstring text;
    std::vector<uint8_t> data;

    static kmRegValue String(std::wstring text, DWORD type = REG_SZ);
    static kmRegValue Dword(DWORD value);
    static kmRegValue Binary(std::vector<uint8_t> bytes, DWORD type = REG_BINARY);

    // The number of a REG_DWORD value (0 for any other).
    DWORD AsDword() const;
    // Whether the type and its data agree (text types carry no bytes, numbers
    // their exact size).
    bool IsWellFormed() const;

    friend bool operator==(const kmRegValue&, const kmRegValue&) = default;
};

// The result of an operation: ERROR_SUCCESS or an error code (kmRegDefs.h),
// with a message for the user when the cause is worth telling (a file that
// cannot be read or written, a corrupt hive).
struct kmRegStatus {
    LONG code = ERROR_SUCCESS;
    std::string message;

    bool ok() const { return code == ERROR_SUCCESS; }
    static kmRegStatus Error(LONG code, std::string message = {}) { return {code, std::move(message)}; }
};

// Name comparison of keys and values: without regard to case for the letters of
// ASCII, Latin-1, Latin Extended-A, basic Greek and Cyrillic; every other
// character compares exactly. The same in every locale.
bool kmRegNamesEqual(const std::wstring& a, const std::wstring& b);
// The name in the one spelling that kmRegNamesEqual treats as equal to all of its
// spellings: two names are equal exactly when their folded forms are.
std::wstring kmRegFoldName(const std::wstring& name);
