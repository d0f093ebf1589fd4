/*
 * Offers the Win32-style registry functions on top of CRegistryKey. Apart from closing, a call
 * first resolves its handle to a key, then runs the matching key method, returns the status code
 * as a LONG and copies results into the caller's buffers. Handles other than the two predefined
 * roots are heap objects that the caller owns from open or create until RegCloseKey. Roots are
 * constants that are compared but never dereferenced, and they are built anew for each call, so a
 * changed environment takes effect on the next one.
 */
#include "kmPlatform/kmRegistry.h"

#include <cstring>
#include <new>

#include "CHiveFile.h"
#include "kmPlatform/CRegistryStore.h"

// What an HKEY from RegOpenKeyEx / RegCreateKeyEx points to.
struct kmRegKeyHandle {
    CRegistryKey key;
};

namespace {

// The key behind a handle; the hive roots are built from the environment into `root`.
const CRegistryKey* Resolve(HKEY handle, CRegistryKey& root) {
    // The predefined handles must be sorted out before anything reads through the pointer. For
    // them the result points into the caller's `root`, which therefore has to live as long as the
    // result is used.
    if (handle == HKEY_CURRENT_USER || handle == HKEY_LOCAL_MACHINE) {
        root = CRegistryStore().Root(
            handle == HKEY_CURRENT_USER ? kmRegHive::CurrentUser : kmRegHive::LocalMachine, KEY_ALL_ACCESS);
        return &root;
    }
    // Null and a key that is not open both give nullptr, which the callers turn into
    // ERROR_INVALID_HANDLE.
    if (!handle || !handle->key.IsOpen())
        return nullptr;
    return &handle->key;
}

std::wstring Text(const wchar_t* text) {
    // A null name becomes the empty string, so both reach the key methods alike.
    return text ? std::wstring(text) : std::wstring();
}

// The bytes of a value as the Win32 shape hands them out (text with its NUL).
DWORD DataSize(const kmRegValue& v) {
    // Sizes are in bytes: with a four-byte wchar_t, "ab" takes (2 + 1) * 4 = 12.
    if (kmRegIsTextType(v.type))
        return static_cast<DWORD>((v.text.size() + 1) * sizeof(wchar_t));
    return static_cast<DWORD>(v.data.size());
}

LONG CopyData(const kmRegValue& v, DWORD* type, BYTE* data, DWORD* dataSize) {
    // Without a size there is no telling how much room the buffer has.
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    if (type)
        *type = v.type;
    const DWORD needed = DataSize(v);
    // No buffer means a size query: the caller learns the bytes needed and gets success.
    if (!data) {
        if (dataSize)
            *dataSize = needed;
        return ERROR_SUCCESS;
    }
    // Nothing is copied into a buffer that is too small. The type and the needed size are already
    // reported, so the caller can enlarge the buffer and ask again.
    if (*dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    if (kmRegIsTextType(v.type)) {
        const wchar_t nul = 0;
        std::memcpy(data, v.text.data(), v.text.size() * sizeof(wchar_t));
        // The stored text has no terminator, so it is added here; `needed` has counted it.
        std::memcpy(data + v.text.size() * sizeof(wchar_t), &nul, sizeof(wchar_t));
    } else if (!v.data.empty()) {
        std::memcpy(data, v.data.data(), v.data.size());
    }
    *dataSize = needed;
    return ERROR_SUCCESS;
}

LONG CopyName(const std::wstring& text, wchar_t* name, DWORD* nameSize) {
    if (!name || !nameSize)
        return ERROR_INVALID_PARAMETER;
    // On entry nameSize is the room in characters including the NUL, on return the length without
    // it: "ab" needs 3 and reports 2. When the room is too small, nameSize keeps its value.
    if (text.size() + 1 > *nameSize)
        return ERROR_MORE_DATA;
    std::memcpy(name, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    *nameSize = static_cast<DWORD>(text.size());
    return ERROR_SUCCESS;
}

LONG NewHandle(CRegistryKey key, HKEY* result) {
    // The nothrow form turns a failed allocation into an error code; the caller's result then
    // stays null, as both callers cleared it beforehand.
    auto* handle = new (std::nothrow) kmRegKeyHandle{std::move(key)};
    if (!handle)
        return ERROR_NOT_ENOUGH_MEMORY;
    *result = handle;
    return ERROR_SUCCESS;
}

} // namespace

LONG RegOpenKeyEx(HKEY key, const wchar_t* subKey, DWORD /*options*/, REGSAM access, HKEY* result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // Holds the key when a predefined root is passed, so it must be declared outside Resolve and
    // outlive `parent`.
    CRegistryKey root;
    const CRegistryKey* parent = Resolve(key, root);
    if (!parent)
        return ERROR_INVALID_HANDLE;
    CRegistryKey opened;
    if (kmRegStatus st = parent->OpenSubKey(Text(subKey), access, opened); !st.ok())
        return st.code;
    return NewHandle(std::move(opened), result);
}

LONG RegCreateKeyEx(HKEY key, const wchar_t* subKey, DWORD /*reserved*/, wchar_t* /*keyClass*/,
                    DWORD /*options*/, REGSAM access, const void* /*securityAttributes*/, HKEY* result,
                    DWORD* disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    CRegistryKey root;
    const CRegistryKey* parent = Resolve(key, root);
    if (!parent)
        return ERROR_INVALID_HANDLE;
    CRegistryKey opened;
    bool created = false;
    if (kmRegStatus st = parent->CreateSubKey(Text(subKey), access, opened, &created); !st.ok())
        return st.code;
    // The disposition is optional and tells a new key from one that was already there.
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return NewHandle(std::move(opened), result);
}

LONG RegQueryValueEx(HKEY key, const wchar_t* valueName, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                     DWORD* dataSize) {
    CRegistryKey root;
    const CRegistryKey* k = Resolve(key, root);
    if (!k)
        return ERROR_INVALID_HANDLE;
    kmRegValue value;
    if (kmRegStatus st = k->QueryValue(Text(valueName), value); !st.ok())
        return st.code;
    return CopyData(value, type, data, dataSize);
}

LONG RegSetValueEx(HKEY key, const wchar_t* valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                   DWORD dataSize) {
    CRegistryKey root;
    const CRegistryKey* k = Resolve(key, root);
    if (!k)
        return ERROR_INVALID_HANDLE;
    // Null data is fine with size 0, which stores an empty value.
    if (!data && dataSize > 0)
        return ERROR_INVALID_PARAMETER;
    kmRegValue value;
    value.type = type;
    if (kmRegIsTextType(type)) {
        // Text must consist of whole characters; a size such as 6 with a four-byte wchar_t is
        // refused.
        if (dataSize % sizeof(wchar_t) != 0)
            return ERROR_INVALID_PARAMETER;
        value.text.resize(dataSize / sizeof(wchar_t));
        if (dataSize > 0)
            std::memcpy(value.text.data(), data, dataSize);
        // One closing NUL is dropped, since CopyData adds it on reading: "ab" passed as 12 bytes
        // is stored as two characters. Text passed without a NUL is stored the same way.
        if (!value.text.empty() && value.text.back() == L'\0')
            value.text.pop_back();
    } else if (dataSize > 0) {
        value.data.assign(data, data + dataSize);
    }
    return k->SetValue(Text(valueName), value).code;
}

LONG RegEnumKeyEx(HKEY key, DWORD index, wchar_t* name, DWORD* nameSize, DWORD* /*reserved*/,
                  wchar_t* keyClass, DWORD* keyClassSize, void* /*lastWriteTime*/) {
    CRegistryKey root;
    const CRegistryKey* k = Resolve(key, root);
    if (!k)
        return ERROR_INVALID_HANDLE;
    std::wstring found;
    if (kmRegStatus st = k->EnumKey(index, found); !st.ok())
        return st.code;
    // Key classes are not kept, so the class is reported as empty, even when the name turns out
    // not to fit below.
    if (keyClass && keyClassSize && *keyClassSize > 0)
        keyClass[0] = L'\0';
    if (keyClassSize)
        *keyClassSize = 0;
    return CopyName(found, name, nameSize);
}

LONG RegEnumValue(HKEY key, DWORD index, wchar_t* name, DWORD* nameSize, DWORD* /*reserved*/, DWORD* type,
                  BYTE* data, DWORD* dataSize) {
    CRegistryKey root;
    const CRegistryKey* k = Resolve(key, root);
    if (!k)
        return ERROR_INVALID_HANDLE;
    std::wstring found;
    kmRegValue value;
    if (kmRegStatus st = k->EnumValue(index, found, value); !st.ok())
        return st.code;
    // The name goes first. If the data then does not fit, nameSize already holds the name's
    // length, so a caller must reset it to the buffer's capacity before asking again.
    if (const LONG rc = CopyName(found, name, nameSize); rc != ERROR_SUCCESS)
        return rc;
    return CopyData(value, type, data, dataSize);
}

LONG RegDeleteKey(HKEY key, const wchar_t* subKey) {
    CRegistryKey root;
    const CRegistryKey* k = Resolve(key, root);
    if (!k)
        return ERROR_INVALID_HANDLE;
    return k->DeleteSubKey(Text(subKey)).code;
}

LONG RegDeleteTree(HKEY key, const wchar_t* subKey) {
    CRegistryKey root;
    const CRegistryKey* k = Resolve(key, root);
    if (!k)
        return ERROR_INVALID_HANDLE;
    return k->DeleteSubTree(Text(subKey)).code;
}

LONG RegDeleteValue(HKEY key, const wchar_t* valueName) {
    CRegistryKey root;
    const CRegistryKey* k = Resolve(key, root);
    if (!k)
        return ERROR_INVALID_HANDLE;
    return k->DeleteValue(Text(valueName)).code;
}

LONG RegCloseKey(HKEY key) {
    // The predefined roots own nothing, so closing them succeeds and leaves them usable.
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE)
        return ERROR_SUCCESS;
    if (!key)
        return ERROR_INVALID_HANDLE;
    // Frees the key object; the handle value must not be used again, not even for a second close.
    delete key;
    return ERROR_SUCCESS;
}

LONG kmRegCheckHive(HKEY key, std::string* message) {
    CRegistryKey root;
    const CRegistryKey* k = Resolve(key, root);
    if (!k)
        return ERROR_INVALID_HANDLE;
    CRegistryHive hive;
    // Loads the whole hive file that the key belongs to, not just that key. Unlike the other
    // functions this one also passes on the status text, and it overwrites the message on success
    // too.
    kmRegStatus st = CHiveFile(k->HiveFile()).Load(hive);
    if (message)
        *message = st.message;
    return st.code;
}
