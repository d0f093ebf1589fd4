// Path helpers and the USB identity test on device paths.
#pragma once

#include <cstdint>
#include <string>

#include "kmExport.h"

// Folder path with exactly one trailing '/': keeps at most the first 258
// characters and appends '/' to a non-empty text that does not end with one.
KMSUPPORT_API std::wstring kmNormalizePath(const std::wstring& path);
// Folder part of a path with its trailing '/': /data/a.txt gives /data/.
// A path of more than 259 characters, or with a folder part of more than 255,
// gives an empty text; a path without a folder gives an empty text.
KMSUPPORT_API std::wstring kmExtractFilePath(const wchar_t* path);
// A text from outside (a microphone's serial number) made fit to be one file name
// or one registry key name, and never more: '/', '\\', '%' and control characters
// become %XX (upper-case hex of the character, %uXXXX above U+00FF), and a text that
// is "." or ".." becomes %2E or %2E%2E. Other texts come back as they are.
KMSUPPORT_API std::wstring kmNameFromText(const std::wstring& text);
// 1 when the path carries the tokens VID_<vid> and PID_<pid> (hexadecimal
// without leading zeros, any letter case), neither first found at the very
// first character; else 0.
KMSUPPORT_API int kmCheckVidPid(const std::wstring& path, uint16_t vid, uint16_t pid);
