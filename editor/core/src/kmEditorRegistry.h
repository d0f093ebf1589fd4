// The editor's few registry accesses, on the platform registry layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kmPlatform/kmRegistry.h"

// An open key, closed when it goes out of scope.
class CEditorRegKey {
public:
    CEditorRegKey() = default;
    ~CEditorRegKey() {
        if (m_key)
            RegCloseKey(m_key);
    }
    CEditorRegKey(const CEditorRegKey&) = delete;
    CEditorRegKey& operator=(const CEditorRegKey&) = delete;
    HKEY* Out() { return &m_key; }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// HKEY_LOCAL_MACHINE, opened read-only: the "ContainerID" string of the key
// (string type, at most 260 characters with the terminator). False when the key
// or the value is missing or is not a proper string.
bool kmRegReadMachineString(const std::wstring& keyPath, const wchar_t* valueName, std::wstring& value);

enum class kmRegWriteResult { Ok, NoKey, WriteFailed };
// HKEY_LOCAL_MACHINE: open the key for reading and writing, else create it, then
// write a REG_SZ or REG_DWORD value.
kmRegWriteResult kmRegWriteMachineString(const std::wstring& keyPath, const wchar_t* valueName,
                                         const std::wstring& value);
kmRegWriteResult kmRegWriteMachineDword(const std::wstring& keyPath, const wchar_t* valueName,
                                        uint32_t value);

// HKEY_LOCAL_MACHINE: the sub-key names of a key in index order (names of up to
// 100 characters; enumeration stops at the first error). Empty when the key cannot be opened.
std::vector<std::wstring> kmRegMachineSubKeys(const std::wstring& keyPath);

// HKEY_CURRENT_USER string value; false when the key or value is missing or not a string.
bool kmRegReadUserString(const std::wstring& keyPath, const wchar_t* valueName, std::wstring& value);
