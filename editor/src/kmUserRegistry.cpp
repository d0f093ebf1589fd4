/*
 * Reads and writes single registry values of the current user. A function opens its key through a
 * local CKey, which closes it on every way out. The readers compare the stored type with the one
 * they expect, so a missing key, a missing value and a value of another type all come back as
 * nullopt. Writing creates the key if it does not exist yet.
 */
#include "kmEditor/kmUserRegistry.h"

#include "kmPlatform/kmRegistry.h"

namespace {

// An open key, closed when it goes.
class CKey {
public:
    ~CKey() {
        if (m_key != nullptr)
            RegCloseKey(m_key);
    }
    // One object is for one Open or Create: a second would overwrite m_key and leave the first
    // handle open.
    bool Open(const std::wstring& path) {
        return RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &m_key) == ERROR_SUCCESS;
    }
    bool Create(const std::wstring& path) {
        return RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                              &m_key, nullptr) == ERROR_SUCCESS;
    }
    // The value's type and bytes.
    bool Query(const wchar_t* name, DWORD& type, std::vector<uint8_t>& data) const {
        DWORD size = 0;
        // Without a buffer the call reports just the size; the second call fetches the bytes.
        if (RegQueryValueEx(m_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return false;
        data.resize(size);
        // The value may change between the two calls: one that grew fails here, one that shrank is
        // cut to its new size by the comma expression, whose result is true.
        return RegQueryValueEx(m_key, name, nullptr, &type, data.data(), &size) == ERROR_SUCCESS &&
               (data.resize(size), true);
    }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

} // namespace

std::optional<uint32_t> kmReadUserDword(const std::wstring& keyPath, const wchar_t* valueName) {
    CKey key;
    DWORD type = 0;
    std::vector<uint8_t> data;
    if (!key.Open(keyPath) || !key.Query(valueName, type, data) || type != REG_DWORD || data.size() != 4)
        return std::nullopt;
    // The lowest byte comes first: 02 01 00 00 gives 2 + 256 = 258. The last byte is made unsigned
    // before the shift, as 128 or more shifted by 24 does not fit an int.
    return static_cast<uint32_t>(data[0] | data[1] << 8 | data[2] << 16 |
                                 static_cast<uint32_t>(data[3]) << 24);
}

std::optional<std::vector<std::wstring>> kmReadUserStrings(const std::wstring& keyPath,
                                                           const wchar_t* valueName) {
    CKey key;
    DWORD type = 0;
    std::vector<uint8_t> data;
    if (!key.Open(keyPath) || !key.Query(valueName, type, data) || (type != REG_MULTI_SZ && type != REG_SZ) ||
        data.size() % sizeof(wchar_t) != 0)
        return std::nullopt;
    std::wstring all(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    std::vector<std::wstring> texts;
    for (size_t start = 0; start < all.size();) {
        // A text without a closing null ends with the data. "A\0B\0\0" gives "A" and "B": the
        // empty text before the last null is skipped, as are empty ones in between.
        const size_t end = std::min(all.find(L'\0', start), all.size());
        if (end > start)
            texts.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return texts;
}

std::optional<std::vector<uint8_t>> kmReadUserBinary(const std::wstring& keyPath, const wchar_t* valueName) {
    CKey key;
    DWORD type = 0;
    std::vector<uint8_t> data;
    if (!key.Open(keyPath) || !key.Query(valueName, type, data) || type != REG_BINARY)
        return std::nullopt;
    return data;
}

bool kmWriteUserBinary(const std::wstring& keyPath, const wchar_t* valueName,
                       const std::vector<uint8_t>& data) {
    CKey key;
    return key.Create(keyPath) && RegSetValueEx(key.Get(), valueName, 0, REG_BINARY, data.data(),
                                                static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
}
