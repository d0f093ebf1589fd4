/*
 * Looks up the program's version texts in a small constant table by a linear, case-sensitive
 * search for the key; a key that matches no entry gives an empty string.
 */
#include "kmVersionInfo.h"

namespace {

struct kmVersionEntry {
    const wchar_t* key;
    const wchar_t* value;
};

constexpr kmVersionEntry kVersion[] = {
    {L"ProductVersion", L"02.00.0047.0000"},
    {L"FileDescription", L"kmVoxBench2 - studio for Kelmarine speech microphones"},
    {L"LegalCopyright", L"Copyright (C) 2026 Kelmarine"},
    {L"CompanyName", L"KELMARINE"},
};

} // namespace

std::wstring kmStudioVersionString(const std::wstring& key) {
    for (const kmVersionEntry& entry : kVersion)
        if (key == entry.key)
            return entry.value;
    return {};
}
