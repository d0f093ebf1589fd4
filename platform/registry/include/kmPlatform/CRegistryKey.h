// An open key of the settings store (CRegistryStore.h describes the model).
//
// A CRegistryKey is a plain value: it names a hive, a key path and the rights it
// was opened with, and holds no file open. Each operation reads the hive file
// again, so it always sees the newest state; an operation on a key that another
// handle or process has deleted meanwhile gives ERROR_KEY_DELETED. Operations
// are safe to call from several threads at once, also on one key.
//
// Rights: querying values needs KEY_QUERY_VALUE, enumerating sub-keys
// KEY_ENUMERATE_SUB_KEYS, setting and deleting values KEY_SET_VALUE, creating
// sub-keys KEY_CREATE_SUB_KEY; without them the call gives ERROR_ACCESS_DENIED.
// Opening and deleting sub-keys need no right on the parent.
//
// Paths given to the operations are relative to this key; empty components
// ("a\\b", a leading or trailing '\') are skipped, so an empty path names this
// key itself.
#pragma once

#include <string>
#include <vector>

#include "kmPlatform/kmRegDefs.h"
#include "kmPlatform/kmRegValue.h"

class CRegistryStore;

class CRegistryKey {
public:
    CRegistryKey() = default; // closed

    bool IsOpen() const { return m_open; }
    // The key's path from its hive's root, components joined by '\'.
    std::wstring Path() const;
    REGSAM Access() const { return m_access; }
    const std::string& HiveFile() const { return m_file; }
    void Close() { *this = CRegistryKey(); }

    // Opens an existing sub-key (ERROR_FILE_NOT_FOUND when there is none).
    kmRegStatus OpenSubKey(const std::wstring& path, REGSAM access, CRegistryKey& key) const;
    // Opens a sub-key, creating it and every missing key on its path.
    // `created` (optional) tells whether it was new.
    kmRegStatus CreateSubKey(const std::wstring& path, REGSAM access, CRegistryKey& key,
                             bool* created = nullptr) const;
    // Deletes a sub-key that has no sub-keys of its own (ERROR_ACCESS_DENIED
    // when it has some). An empty path deletes this key.
    kmRegStatus DeleteSubKey(const std::wstring& path) const;
    // Deletes a sub-key with everything below it.
    kmRegStatus DeleteSubTree(const std::wstring& path) const;

    // The value of that name (ERROR_FILE_NOT_FOUND when absent). The empty name
    // is the key's default value.
    kmRegStatus QueryValue(const std::wstring& name, kmRegValue& value) const;
    // Typed reads; a value of another type gives ERROR_INVALID_PARAMETER and
    // leaves `out` unchanged. QueryString accepts REG_SZ and REG_EXPAND_SZ.
    kmRegStatus QueryString(const std::wstring& name, std::wstring& out) const;
    kmRegStatus QueryDword(const std::wstring& name, DWORD& out) const;
    kmRegStatus QueryBinary(const std::wstring& name, std::vector<uint8_t>& out) const;

    // Sets a value, replacing one of the same name (whose spelling stays).
    // A value that is not well formed gives ERROR_INVALID_PARAMETER.
    kmRegStatus SetValue(const std::wstring& name, const kmRegValue& value) const;
    kmRegStatus SetString(const std::wstring& name, const std::wstring& text, DWORD type = REG_SZ) const;
    kmRegStatus SetDword(const std::wstring& name, DWORD value) const;
    kmRegStatus SetBinary(const std::wstring& name, const std::vector<uint8_t>& bytes) const;
    kmRegStatus DeleteValue(const std::wstring& name) const;

    // The sub-key at `index` in creation order (ERROR_NO_MORE_ITEMS past the end).
    kmRegStatus EnumKey(DWORD index, std::wstring& name) const;
    // All sub-key names in creation order.
    kmRegStatus SubKeyNames(std::vector<std::wstring>& names) const;
    // The value at `index` in the order the values were first set.
    kmRegStatus EnumValue(DWORD index, std::wstring& name, kmRegValue& value) const;

private:
    friend class CRegistryStore;

    // Where a key path lies in the local machine's hive.
    enum class Kind {
        File,   // in the hive file
        Bridge, // a parent of the USB subtree: exists always, its values live in the file
        Usb,    // in the USB subtree: read from sysfs, read-only
    };

    CRegistryKey(std::string file, std::string sysfsRoot, bool usbSubtree, std::vector<std::wstring> path,
                 REGSAM access);

    Kind KindOf(const std::vector<std::wstring>& path) const;
    std::vector<std::wstring> Join(const std::wstring& relative) const;
    CRegistryKey Sibling(std::vector<std::wstring> path, REGSAM access) const;
    kmRegStatus Exists(const std::vector<std::wstring>& path, bool& exists) const;
    kmRegStatus CheckAccess(REGSAM needed) const;
    kmRegStatus Values(std::vector<std::pair<std::wstring, kmRegValue>>& values) const;
    kmRegStatus DeleteKey(const std::wstring& path, bool tree) const;

    std::string m_file;      // the hive file
    std::string m_sysfsRoot; // where the USB subtree is read (local machine only)
    bool m_usbSubtree = false;
    std::vector<std::wstring> m_path;
    REGSAM m_access = 0;
    bool m_open = false;
};
