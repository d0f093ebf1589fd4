/*
 * Reads and writes registry values and lists sub-keys. The public readers differ only in their
 * root key and share ReadString, which checks type, size and terminator before it hands a value
 * over; both writers go through Write. Key handles live in CEditorRegKey, so each return path
 * closes them. Callers learn that a call failed, but not the system's error code.
 */
#include "kmEditorRegistry.h"

#include <vector>

#include "kmPlatform/kmRegistry.h"

namespace {

constexpr DWORD kMaxStringUnits = 260; // with the terminating NUL

using Key = CEditorRegKey;

// A string value of at most 260 units with its terminator: REG_SZ or
// REG_EXPAND_SZ, a whole number of units, ending in NUL; an empty value reads empty.
bool ReadString(HKEY key, const wchar_t* valueName, std::wstring& value) {
    // value is assigned only once all checks have passed; on false it keeps its old content.
    std::vector<wchar_t> buffer(kMaxStringUnits, L'\0');
    DWORD type = REG_NONE;
    // Goes in as the buffer size in bytes and comes back as the size of the value. A value that
    // does not fit makes the query fail instead of being cut.
    DWORD size = kMaxStringUnits * sizeof(wchar_t);
    if (RegQueryValueEx(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
        ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return false;
    // Must come before the terminator check, where units - 1 would wrap around for an empty value.
    if (size == 0) {
        value.clear();
        return true;
    }
    if (size % sizeof(wchar_t) != 0)
        return false;
    const size_t units = size / sizeof(wchar_t);
    // The registry stores string data as it was written and does not ensure a terminator.
    if (buffer[units - 1] != L'\0')
        return false;
    value.assign(buffer.data(), units - 1);
    return true;
}

bool ReadString(HKEY root, const std::wstring& keyPath, const wchar_t* valueName, std::wstring& value) {
    Key key;
    if (RegOpenKeyEx(root, keyPath.c_str(), 0, KEY_READ, key.Out()) != ERROR_SUCCESS)
        return false;
    return ReadString(key.Get(), valueName, value);
}

kmRegWriteResult Write(const std::wstring& keyPath, const wchar_t* valueName, DWORD type, const BYTE* data,
                       DWORD size) {
    Key key;
    // The create call runs only after a failed open, so NoKey means that both failed.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ | KEY_WRITE, key.Out()) !=
            ERROR_SUCCESS &&
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_READ | KEY_WRITE, nullptr, key.Out(), nullptr) != ERROR_SUCCESS)
        return kmRegWriteResult::NoKey;
    if (RegSetValueEx(key.Get(), valueName, 0, type, data, size) != ERROR_SUCCESS)
        return kmRegWriteResult::WriteFailed;
    return kmRegWriteResult::Ok;
}

} // namespace

bool kmRegReadMachineString(const std::wstring& keyPath, const wchar_t* valueName, std::wstring& value) {
    return ReadString(HKEY_LOCAL_MACHINE, keyPath, valueName, value);
}

kmRegWriteResult kmRegWriteMachineString(const std::wstring& keyPath, const wchar_t* valueName,
                                         const std::wstring& value) {
    // The text and its terminating NUL.
    return Write(keyPath, valueName, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

kmRegWriteResult kmRegWriteMachineDword(const std::wstring& keyPath, const wchar_t* valueName,
                                        uint32_t value) {
    const DWORD v = value;
    return Write(keyPath, valueName, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

std::vector<std::wstring> kmRegMachineSubKeys(const std::wstring& keyPath) {
    std::vector<std::wstring> names;
    Key key;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, key.Out()) != ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[101] = {};
        // Set again on each turn, because the call replaces it with the length of the name,
        // without the terminator. Left alone, it would make the next longer name fail and end the
        // list early.
        DWORD size = 101;
        if (RegEnumKeyEx(key.Get(), index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, size);
    }
    return names;
}

bool kmRegReadUserString(const std::wstring& keyPath, const wchar_t* valueName, std::wstring& value) {
    return ReadString(HKEY_CURRENT_USER, keyPath, valueName, value);
}
