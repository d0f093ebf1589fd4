// Win32-shaped functions over the settings store (CRegistryStore.h), for the
// settings and device-record code that is written against key handles.
//
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE stand for the hives' roots with all
// rights; each open below them takes the folders from the environment at that
// moment. Every other HKEY comes from RegOpenKeyEx or RegCreateKeyEx and is
// released with RegCloseKey. Names and texts are wide strings (wchar_t, 4 bytes
// here); text data crosses as wchar_t units with a terminating NUL, and its
// byte counts are counts of those units times sizeof(wchar_t). A REG_DWORD is 4
// bytes. Results are ERROR_SUCCESS or the codes of kmRegDefs.h. Parameters
// marked "reserved" are ignored; class names and write times are not kept.
#pragma once

#include <string>

#include "kmPlatform/kmRegDefs.h"

// Opens an existing key below `key` (`subKey` null or empty: `key` itself again).
LONG RegOpenKeyEx(HKEY key, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result);

// Opens a key below `key`, creating it and its missing parents;
// `disposition` (optional) gets REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
LONG RegCreateKeyEx(HKEY key, const wchar_t* subKey, DWORD reserved, wchar_t* keyClass, DWORD options,
                    REGSAM access, const void* securityAttributes, HKEY* result, DWORD* disposition);

// Reads a value (`valueName` null or empty: the default value). `type` and
// `data` are optional. With `data` null, `*dataSize` gets the size needed; with
// a buffer too small, ERROR_MORE_DATA and the size needed; else the data and
// its size. Text comes with its terminating NUL.
LONG RegQueryValueEx(HKEY key, const wchar_t* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                     DWORD* dataSize);

// Sets a value. Text types take wchar_t units (one terminating NUL, when
// present, is dropped; a size that is no multiple of sizeof(wchar_t) gives
// ERROR_INVALID_PARAMETER); REG_DWORD takes exactly 4 bytes, REG_QWORD 8.
LONG RegSetValueEx(HKEY key, const wchar_t* valueName, DWORD reserved, DWORD type, const BYTE* data,
                   DWORD dataSize);

// The name of the sub-key at `index` (creation order). `*nameSize` holds the
// buffer's size in wchar_t units; on success it gets the name's length without
// the NUL; a buffer too small gives ERROR_MORE_DATA. Past the end:
// ERROR_NO_MORE_ITEMS. `keyClass` gets an empty text when given.
LONG RegEnumKeyEx(HKEY key, DWORD index, wchar_t* name, DWORD* nameSize, DWORD* reserved, wchar_t* keyClass,
                  DWORD* keyClassSize, void* lastWriteTime);

// The value at `index` (order of first setting): name as in RegEnumKeyEx, type
// and data as in RegQueryValueEx.
LONG RegEnumValue(HKEY key, DWORD index, wchar_t* name, DWORD* nameSize, DWORD* reserved, DWORD* type,
                  BYTE* data, DWORD* dataSize);

// Deletes a sub-key that has no sub-keys (ERROR_ACCESS_DENIED when it has).
LONG RegDeleteKey(HKEY key, const wchar_t* subKey);
// Deletes a sub-key with everything below it.
LONG RegDeleteTree(HKEY key, const wchar_t* subKey);
LONG RegDeleteValue(HKEY key, const wchar_t* valueName);
// Releases a handle; the two hive roots need no closing (ERROR_SUCCESS).
LONG RegCloseKey(HKEY key);

// Checks the hive behind a root (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE) or an
// open key: ERROR_SUCCESS when its file is good or missing, else the code, and
// the reason in `message` (optional), so that a program can say why its
// settings cannot be read.
LONG kmRegCheckHive(HKEY key, std::string* message);
