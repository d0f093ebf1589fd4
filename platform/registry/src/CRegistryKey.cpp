/*
 * Gives callers a key handle, a path with access rights, over two sources: a hive file and a
 * read-only view of USB devices. KindOf decides by path which source answers, and the methods
 * branch on its result. Nothing from the file is kept in the handle: reads load the whole hive
 * again, and changes run as a callback inside CHiveFile::Update. A key can therefore vanish
 * between two calls, so each operation looks its path up again and reports ERROR_KEY_DELETED when
 * the handle's own key is gone.
 */
#include "kmPlatform/CRegistryKey.h"

#include <algorithm>

#include "CHiveFile.h"
#include "CUsbRegistryView.h"

namespace {

const char* const kReadOnlyUsb =
    "the USB device keys under SYSTEM\\CurrentControlSet\\Enum\\USB are read-only";

std::vector<std::wstring> Below(const std::vector<std::wstring>& path, size_t depth) {
    // `depth` must not exceed the path's length. Callers pass the length of the USB root only for
    // paths that KindOf found at or below it.
    return std::vector<std::wstring>(path.begin() + static_cast<std::ptrdiff_t>(depth), path.end());
}

} // namespace

CRegistryKey::CRegistryKey(std::string file, std::string sysfsRoot, bool usbSubtree,
                           std::vector<std::wstring> path, REGSAM access)
    : m_file(std::move(file)), m_sysfsRoot(std::move(sysfsRoot)), m_usbSubtree(usbSubtree),
      m_path(std::move(path)), m_access(access), m_open(true) {}

std::wstring CRegistryKey::Path() const {
    std::wstring text;
    for (const auto& name : m_path) {
        if (!text.empty())
            text += L'\\';
        text += name;
    }
    return text;
}

CRegistryKey::Kind CRegistryKey::KindOf(const std::vector<std::wstring>& path) const {
    // Without the USB subtree every path belongs to the file, including those under the USB root's
    // names.
    if (!m_usbSubtree)
        return Kind::File;
    const auto& usb = CUsbRegistryView::RootPath();
    // Only the names both paths have are compared. If they agree, a path at least as long as the
    // USB root lies in the view, and a shorter one is a parent of it (Bridge). With
    // SYSTEM\CurrentControlSet\Enum\USB as root, {SYSTEM} and the empty path are Bridge, and
    // {SYSTEM, Other} is File because the second name differs.
    const size_t n = std::min(path.size(), usb.size());
    for (size_t i = 0; i < n; ++i)
        if (!kmRegNamesEqual(path[i], usb[i]))
            return Kind::File;
    return path.size() >= usb.size() ? Kind::Usb : Kind::Bridge;
}

std::vector<std::wstring> CRegistryKey::Join(const std::wstring& relative) const {
    std::vector<std::wstring> path = m_path;
    size_t start = 0;
    // The bound is `<=` so that the last part is handled when `end` is set to the size; `start`
    // then becomes size + 1 and the loop ends.
    while (start <= relative.size()) {
        size_t end = relative.find(L'\\', start);
        if (end == std::wstring::npos)
            end = relative.size();
        // Skips empty parts, so leading, doubled and trailing backslashes do not matter: "A\\B\"
        // adds A and B. An empty text adds nothing and means this key itself.
        if (end > start)
            path.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return path;
}

CRegistryKey CRegistryKey::Sibling(std::vector<std::wstring> path, REGSAM access) const {
    return CRegistryKey(m_file, m_sysfsRoot, m_usbSubtree, std::move(path), access);
}

kmRegStatus CRegistryKey::CheckAccess(REGSAM needed) const {
    // Tested before the rights, so a closed handle reports ERROR_INVALID_HANDLE whatever is asked;
    // with `needed` 0 this is the only check that can fail.
    if (!m_open)
        return kmRegStatus::Error(ERROR_INVALID_HANDLE);
    // All bits of `needed` must be granted; having some of them is not enough.
    if ((m_access & needed) != needed)
        return kmRegStatus::Error(ERROR_ACCESS_DENIED);
    return {};
}

kmRegStatus CRegistryKey::Exists(const std::vector<std::wstring>& path, bool& exists) const {
    exists = false;
    switch (KindOf(path)) {
    case Kind::Usb:
        exists = CUsbRegistryView(m_sysfsRoot).Exists(Below(path, CUsbRegistryView::RootPath().size()));
        return {};
    case Kind::Bridge:
        // A parent of the USB root always exists, even when the hive file has no such key, so the
        // file is not read.
        exists = true;
        return {};
    case Kind::File:
        break;
    }
    CRegistryHive hive;
    if (kmRegStatus st = CHiveFile(m_file).Load(hive); !st.ok())
        return st;
    exists = hive.Find(path) != nullptr;
    return {};
}

kmRegStatus CRegistryKey::OpenSubKey(const std::wstring& path, REGSAM access, CRegistryKey& key) const {
    if (kmRegStatus st = CheckAccess(0); !st.ok())
        return st;
    // The new handle gets the rights asked for here, not those of this one, and `key` is left
    // alone on failure.
    std::vector<std::wstring> target = Join(path);
    bool exists = false;
    if (kmRegStatus st = Exists(target, exists); !st.ok())
        return st;
    if (!exists)
        return kmRegStatus::Error(ERROR_FILE_NOT_FOUND);
    key = Sibling(std::move(target), access);
    return {};
}

kmRegStatus CRegistryKey::CreateSubKey(const std::wstring& path, REGSAM access, CRegistryKey& key,
                                       bool* created) const {
    if (created)
        *created = false;
    if (kmRegStatus st = CheckAccess(KEY_CREATE_SUB_KEY); !st.ok())
        return st;
    std::vector<std::wstring> target = Join(path);
    bool exists = false;
    if (kmRegStatus st = Exists(target, exists); !st.ok())
        return st;
    if (!exists) {
        // A missing key in the USB view cannot be made, but an existing one is opened below like
        // any other.
        if (KindOf(target) == Kind::Usb)
            return kmRegStatus::Error(ERROR_ACCESS_DENIED, kReadOnlyUsb);
        // A Bridge key may be absent from the file without having been deleted, so the check under
        // the lock applies only to File keys.
        const bool parentInFile = KindOf(m_path) == Kind::File;
        bool isNew = false;
        kmRegStatus st = CHiveFile(m_file).Update([&](CRegistryHive& hive, bool& changed) -> kmRegStatus {
            // Without this check, Create would quietly bring back a parent that another program
            // has deleted since this handle was opened.
            if (parentInFile && !hive.Find(m_path))
                return kmRegStatus::Error(ERROR_KEY_DELETED);
            hive.Create(target, &isNew);
            // Exists ran without the lock, so another writer may have added the key in the
            // meantime. Then `isNew` stays false, nothing is written, and the caller gets the key
            // as an existing one.
            changed = isNew;
            return {};
        });
        if (!st.ok())
            return st;
        if (created)
            *created = isNew;
    }
    key = Sibling(std::move(target), access);
    return {};
}

kmRegStatus CRegistryKey::DeleteKey(const std::wstring& path, bool tree) const {
    if (kmRegStatus st = CheckAccess(0); !st.ok())
        return st;
    // An empty `path` gives this key's own path, so the handle can delete the key it stands for.
    const std::vector<std::wstring> target = Join(path);
    if (target.empty())
        return kmRegStatus::Error(ERROR_ACCESS_DENIED, "the root of a hive cannot be deleted");
    // This refuses Bridge keys too: they are parents of the USB keys, so they cannot be deleted
    // even when the file holds them.
    if (KindOf(target) != Kind::File)
        return kmRegStatus::Error(ERROR_ACCESS_DENIED, kReadOnlyUsb);
    return CHiveFile(m_file).Update([&](CRegistryHive& hive, bool& changed) -> kmRegStatus {
        // The look-up and the sub-key test run under the lock, so no other writer can add a child
        // between the test and the removal.
        const CRegHiveNode* node = hive.Find(target);
        if (!node)
            return kmRegStatus::Error(ERROR_FILE_NOT_FOUND);
        if (!tree && !node->children.empty())
            return kmRegStatus::Error(ERROR_ACCESS_DENIED, "the key has sub-keys");
        changed = hive.Remove(target);
        return {};
    });
}

kmRegStatus CRegistryKey::DeleteSubKey(const std::wstring& path) const {
    return DeleteKey(path, false);
}

kmRegStatus CRegistryKey::DeleteSubTree(const std::wstring& path) const {
    return DeleteKey(path, true);
}

kmRegStatus CRegistryKey::Values(std::vector<std::pair<std::wstring, kmRegValue>>& values) const {
    // Makes no access check itself; QueryValue and EnumValue test KEY_QUERY_VALUE before they
    // call.
    values.clear();
    const Kind kind = KindOf(m_path);
    if (kind == Kind::Usb) {
        const CUsbRegistryView view(m_sysfsRoot);
        const auto relative = Below(m_path, CUsbRegistryView::RootPath().size());
        if (!view.Exists(relative))
            return kmRegStatus::Error(ERROR_KEY_DELETED);
        values = view.Values(relative);
        return {};
    }
    CRegistryHive hive;
    if (kmRegStatus st = CHiveFile(m_file).Load(hive); !st.ok())
        return st;
    const CRegHiveNode* node = hive.Find(m_path);
    // A Bridge key that is not in the file exists all the same, so it counts as a key without
    // values.
    if (!node)
        return kind == Kind::File ? kmRegStatus::Error(ERROR_KEY_DELETED) : kmRegStatus();
    for (const auto& entry : node->values)
        values.emplace_back(entry.name, entry.value);
    return {};
}

kmRegStatus CRegistryKey::QueryValue(const std::wstring& name, kmRegValue& value) const {
    if (kmRegStatus st = CheckAccess(KEY_QUERY_VALUE); !st.ok())
        return st;
    std::vector<std::pair<std::wstring, kmRegValue>> values;
    if (kmRegStatus st = Values(values); !st.ok())
        return st;
    for (auto& [n, v] : values)
        if (kmRegNamesEqual(n, name)) {
            // `values` is a local copy, so its content can be moved out; `value` is not touched
            // when the name is not found.
            value = std::move(v);
            return {};
        }
    return kmRegStatus::Error(ERROR_FILE_NOT_FOUND);
}

kmRegStatus CRegistryKey::QueryString(const std::wstring& name, std::wstring& out) const {
    kmRegValue v;
    if (kmRegStatus st = QueryValue(name, v); !st.ok())
        return st;
    // REG_MULTI_SZ is refused although it is a text type. REG_EXPAND_SZ text is returned as
    // stored, with nothing expanded.
    if (v.type != REG_SZ && v.type != REG_EXPAND_SZ)
        return kmRegStatus::Error(ERROR_INVALID_PARAMETER);
    out = std::move(v.text);
    return {};
}

kmRegStatus CRegistryKey::QueryDword(const std::wstring& name, DWORD& out) const {
    kmRegValue v;
    if (kmRegStatus st = QueryValue(name, v); !st.ok())
        return st;
    if (v.type != REG_DWORD)
        return kmRegStatus::Error(ERROR_INVALID_PARAMETER);
    out = v.AsDword();
    return {};
}

kmRegStatus CRegistryKey::QueryBinary(const std::wstring& name, std::vector<uint8_t>& out) const {
    kmRegValue v;
    if (kmRegStatus st = QueryValue(name, v); !st.ok())
        return st;
    if (v.type != REG_BINARY)
        return kmRegStatus::Error(ERROR_INVALID_PARAMETER);
    out = std::move(v.data);
    return {};
}

kmRegStatus CRegistryKey::SetValue(const std::wstring& name, const kmRegValue& value) const {
    if (kmRegStatus st = CheckAccess(KEY_SET_VALUE); !st.ok())
        return st;
    // Refuses here what Parse would reject on the next read; a single malformed value would make
    // the whole file unreadable.
    if (!value.IsWellFormed())
        return kmRegStatus::Error(ERROR_INVALID_PARAMETER);
    const Kind kind = KindOf(m_path);
    if (kind == Kind::Usb)
        return kmRegStatus::Error(ERROR_ACCESS_DENIED, kReadOnlyUsb);
    return CHiveFile(m_file).Update([&](CRegistryHive& hive, bool& changed) -> kmRegStatus {
        CRegHiveNode* node = hive.Find(m_path);
        if (!node) {
            if (kind == Kind::File)
                return kmRegStatus::Error(ERROR_KEY_DELETED);
            // The first value set on a Bridge key makes that key real in the file, with any
            // parents that are missing.
            node = hive.Create(m_path, nullptr);
        }
        if (auto* entry = node->FindValue(name)) {
            // The comparison has to come before the assignment. Setting an equal value leaves
            // `changed` false, so the file is not rewritten; an existing entry also keeps the
            // spelling of its stored name.
            changed = !(entry->value == value);
            entry->value = value;
        } else {
            node->values.push_back({name, value});
            changed = true;
        }
        return {};
    });
}

kmRegStatus CRegistryKey::SetString(const std::wstring& name, const std::wstring& text, DWORD type) const {
    // Stops a non-text type from being paired with text, which only text types store.
    if (!kmRegIsTextType(type))
        return kmRegStatus::Error(ERROR_INVALID_PARAMETER);
    return SetValue(name, kmRegValue::String(text, type));
}

kmRegStatus CRegistryKey::SetDword(const std::wstring& name, DWORD value) const {
    return SetValue(name, kmRegValue::Dword(value));
}

kmRegStatus CRegistryKey::SetBinary(const std::wstring& name, const std::vector<uint8_t>& bytes) const {
    return SetValue(name, kmRegValue::Binary(bytes));
}

kmRegStatus CRegistryKey::DeleteValue(const std::wstring& name) const {
    if (kmRegStatus st = CheckAccess(KEY_SET_VALUE); !st.ok())
        return st;
    const Kind kind = KindOf(m_path);
    if (kind == Kind::Usb)
        return kmRegStatus::Error(ERROR_ACCESS_DENIED, kReadOnlyUsb);
    return CHiveFile(m_file).Update([&](CRegistryHive& hive, bool& changed) -> kmRegStatus {
        CRegHiveNode* node = hive.Find(m_path);
        // A missing File key was deleted; a missing Bridge key just has no values, so only the
        // value is reported as not found.
        if (!node)
            return kmRegStatus::Error(kind == Kind::File ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND);
        for (auto it = node->values.begin(); it != node->values.end(); ++it)
            if (kmRegNamesEqual(it->name, name)) {
                // The erase invalidates `it`, so the callback returns without another step of the
                // loop.
                node->values.erase(it);
                changed = true;
                return {};
            }
        return kmRegStatus::Error(ERROR_FILE_NOT_FOUND);
    });
}

kmRegStatus CRegistryKey::SubKeyNames(std::vector<std::wstring>& names) const {
    names.clear();
    if (kmRegStatus st = CheckAccess(KEY_ENUMERATE_SUB_KEYS); !st.ok())
        return st;
    const Kind kind = KindOf(m_path);
    if (kind == Kind::Usb) {
        const CUsbRegistryView view(m_sysfsRoot);
        const auto relative = Below(m_path, CUsbRegistryView::RootPath().size());
        if (!view.Exists(relative))
            return kmRegStatus::Error(ERROR_KEY_DELETED);
        names = view.SubKeys(relative);
        return {};
    }
    CRegistryHive hive;
    if (kmRegStatus st = CHiveFile(m_file).Load(hive); !st.ok())
        return st;
    const CRegHiveNode* node = hive.Find(m_path);
    if (!node && kind == Kind::File)
        return kmRegStatus::Error(ERROR_KEY_DELETED);
    if (node)
        for (const auto& child : node->children)
            names.push_back(child->name);
    if (kind == Kind::Bridge) {
        // Bridge means the path is shorter than the USB root, so the index is in range. For
        // {SYSTEM}, of length 1, it picks the second name, CurrentControlSet.
        const std::wstring& next = CUsbRegistryView::RootPath()[m_path.size()];
        // The name is added only when the file does not list it already, compared as registry
        // names, so it appears once.
        if (!node || !node->FindChild(next))
            names.push_back(next);
    }
    return {};
}

kmRegStatus CRegistryKey::EnumKey(DWORD index, std::wstring& name) const {
    // The list is built anew on each call, so an index counts only for that moment: after key 0 is
    // deleted, the former key 1 answers to index 0. To delete all keys in a loop, keep asking for
    // 0 or collect the names first.
    std::vector<std::wstring> names;
    if (kmRegStatus st = SubKeyNames(names); !st.ok())
        return st;
    if (index >= names.size())
        return kmRegStatus::Error(ERROR_NO_MORE_ITEMS);
    name = std::move(names[index]);
    return {};
}

kmRegStatus CRegistryKey::EnumValue(DWORD index, std::wstring& name, kmRegValue& value) const {
    if (kmRegStatus st = CheckAccess(KEY_QUERY_VALUE); !st.ok())
        return st;
    std::vector<std::pair<std::wstring, kmRegValue>> values;
    if (kmRegStatus st = Values(values); !st.ok())
        return st;
    // Also ends the enumeration of a key without values, at index 0.
    if (index >= values.size())
        return kmRegStatus::Error(ERROR_NO_MORE_ITEMS);
    name = std::move(values[index].first);
    value = std::move(values[index].second);
    return {};
}
