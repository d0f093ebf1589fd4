// Value types, access rights, status codes and key handles of the suite's
// settings store (CRegistryStore.h, kmRegistry.h), numbered as the suite's
// settings and device-record code expects them.
#pragma once

#include <cstdint>

using LONG = int32_t;
using DWORD = uint32_t;
using BYTE = uint8_t;
using REGSAM = uint32_t;

// An open key of the Win32-shaped functions in kmRegistry.h; close it with RegCloseKey.
using HKEY = struct kmRegKeyHandle*;

// The two hives. Never closed; every open below them reads the current
// environment (KM_REGISTRY_ROOT, XDG folders, sysfs root).
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;        // text
inline constexpr DWORD REG_EXPAND_SZ = 2; // text (kept as it is; nothing is expanded)
inline constexpr DWORD REG_BINARY = 3;    // bytes
inline constexpr DWORD REG_DWORD = 4;     // 32-bit number, little-endian bytes
inline constexpr DWORD REG_MULTI_SZ = 7;  // texts separated by NUL characters
inline constexpr DWORD REG_QWORD = 11;    // 64-bit number, little-endian bytes

// True for the types whose data is text (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ).
inline constexpr bool kmRegIsTextType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Access rights of an open key.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100; // accepted, no effect
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200; // accepted, no effect
inline constexpr REGSAM KEY_READ = 0x20019;       // query, enumerate, notify
inline constexpr REGSAM KEY_WRITE = 0x20006;      // set values, create sub-keys
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Options and dispositions of RegCreateKeyEx.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Status codes.
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2; // no such key or value
inline constexpr LONG ERROR_ACCESS_DENIED = 5;  // the handle lacks the right, the hive cannot be
                                                // written (permissions, read-only file system), a
                                                // read-only key, or a key with sub-keys to delete
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;     // the caller's buffer is too small
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259; // enumeration index past the end
inline constexpr LONG ERROR_BADDB = 1009;        // the hive file is corrupt, foreign or of a newer version
inline constexpr LONG ERROR_CANTREAD = 1012;     // the hive file cannot be read
inline constexpr LONG ERROR_CANTWRITE = 1013;    // the hive file cannot be written (other I/O errors)
inline constexpr LONG ERROR_KEY_DELETED = 1018;  // the open key has been deleted meanwhile
inline constexpr LONG ERROR_LOCK_VIOLATION = 33; // another program holds the hive's lock too long
