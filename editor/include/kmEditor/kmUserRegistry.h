// The few values the editor reads and writes under the current user's
// registry hive: the studio's language choice and the window placement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

std::optional<uint32_t> kmReadUserDword(const std::wstring& keyPath, const wchar_t* valueName);
// A REG_MULTI_SZ value as its texts (a REG_SZ value as one text).
std::optional<std::vector<std::wstring>> kmReadUserStrings(const std::wstring& keyPath,
                                                           const wchar_t* valueName);
std::optional<std::vector<uint8_t>> kmReadUserBinary(const std::wstring& keyPath, const wchar_t* valueName);
// Creates the key when it is missing; false when the key or the value cannot be written.
bool kmWriteUserBinary(const std::wstring& keyPath, const wchar_t* valueName,
                       const std::vector<uint8_t>& data);
