// One hive in memory: the tree of keys and values, and its text form.
//
// Text form (UTF-8, '\n' line ends; a '\r' before '\n' is accepted):
//
//   kelmarine-registry-hive 1
//   sz "RootValue" "text"
//   key "Software"
//   key "Software" "KELMARINE"
//   dword "OutputID" 0x00000000
//   binary "Blob" 00ff10
//
// The first line names the format and its version. Then every key in
// depth-first order, each as a line "key" with the quoted names of its path
// from the root; a key's sub-keys follow it in their creation order, after its
// values. Each value is one line below its key: a type word, the quoted name,
// the data. Values above the first "key" line belong to the root.
//   sz | expand_sz | multi_sz "<name>" "<text>"
//   dword "<name>" 0x<8 hex digits>
//   binary "<name>" <hex bytes>          ("-" for no bytes)
//   hex(<type number>) "<name>" <hex bytes>   any other type
// Quoted text is UTF-8 between double quotes, with escapes \\ \" \n \r \t and
// \u{<1 to 8 hex digits>} for any other character (the writer uses it for
// control characters, surrogates and values beyond Unicode), so that every
// name and text comes back exactly. Blank lines and lines starting with '#'
// are skipped when reading (and not kept).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kmPlatform/kmRegValue.h"

inline constexpr const char* KM_REG_HIVE_MAGIC = "kelmarine-registry-hive";
inline constexpr int KM_REG_HIVE_VERSION = 1;

struct CRegHiveNode {
    struct Entry {
        std::wstring name;
        kmRegValue value;
    };

    std::wstring name;
    std::vector<Entry> values;
    std::vector<std::unique_ptr<CRegHiveNode>> children;

    CRegHiveNode* FindChild(const std::wstring& childName) const;
    Entry* FindValue(const std::wstring& valueName);
    const Entry* FindValue(const std::wstring& valueName) const;
};

class CRegistryHive {
public:
    CRegHiveNode& Root() { return m_root; }
    const CRegHiveNode& Root() const { return m_root; }

    // The key at `path` (empty: the root); null when it does not exist.
    CRegHiveNode* Find(const std::vector<std::wstring>& path) const;
    // The key at `path`, created with every missing parent.
    CRegHiveNode* Create(const std::vector<std::wstring>& path, bool* created);
    // Removes the key at `path` (not the root) with everything below it.
    bool Remove(const std::vector<std::wstring>& path);

    std::string Serialize() const;
    // Parses a hive file's text. On a fault the status is ERROR_BADDB with a
    // message naming `fileName` and the line.
    static kmRegStatus Parse(std::string_view text, const std::string& fileName, CRegistryHive& hive);

private:
    CRegHiveNode m_root;
};
