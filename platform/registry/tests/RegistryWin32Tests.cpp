// The Win32-shaped functions, used the way the studio's settings and the
// editor's device record use them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RegistryTestEnv.h"
#include "kmPlatform/kmRegistry.h"

namespace {

using kmtest::RegistryTest;

// Closes a handle at the end of a scope.
class CKeyHolder {
public:
    // Has to be written out, because declaring the copy constructor below stops the compiler from
    // supplying a default one.
    CKeyHolder() = default;
    // A holder that was never filled, or whose open failed, holds null and has nothing to close.
    ~CKeyHolder() {
        if (m_key)
            RegCloseKey(m_key);
    }
    // A copy would close the same handle a second time.
    CKeyHolder(const CKeyHolder&) = delete;
    CKeyHolder& operator=(const CKeyHolder&) = delete;
    // Lets a holder stand where the functions want an HKEY* to fill. It does not close a handle
    // already held, so it should be passed only while the holder is empty.
    HKEY* operator&() { return &m_key; }
    // Lends the handle to the calls below; the holder still owns it and closes it.
    operator HKEY() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// Stores text the usual Win32 way: the size is in bytes and includes the terminating NUL. For "1"
// that is 2 units, or 8 bytes with a 4-byte wchar_t.
LONG SetText(HKEY key, const wchar_t* name, const std::wstring& text) {
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

TEST_F(RegistryTest, SettingsKeyRoundTrip) {
    const wchar_t* path = L"Software\\KELMARINE\\kmVoxBench2\\Settings";
    {
        CKeyHolder key;
        // Zero is neither of the two results, so the check below passes only if the call wrote
        // one.
        DWORD disposition = 0;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                 nullptr, &key, &disposition),
                  ERROR_SUCCESS);
        EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
        const DWORD scale = 480;
        const double volume = 0.75;
        EXPECT_EQ(SetText(key, L"FolderLog", L"/home/ann/KMLog"), ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueEx(key, L"WaveScale", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&scale), 4),
                  ERROR_SUCCESS);
        // The double is stored as its raw bytes, which is why it can be compared exactly when it
        // is read back.
        EXPECT_EQ(RegSetValueEx(key, L"VolumeOutput", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&volume),
                                sizeof volume),
                  ERROR_SUCCESS);
    }
    // The first handle is closed by now. Creating the same path again only opens it, and KEY_READ
    // then limits this handle even though it came from a create call.
    CKeyHolder key;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_READ, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

    // Text: size first, then a buffer too small, then the exact buffer.
    DWORD type = 0, size = 0;
    // Without a buffer the call succeeds and only reports type and size, so a caller can allocate
    // exactly what it needs.
    ASSERT_EQ(RegQueryValueEx(key, L"folderlog", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // The text has 15 characters, so with the NUL it takes 16 units, or 64 bytes where wchar_t has
    // 4.
    EXPECT_EQ(size, (std::wcslen(L"/home/ann/KMLog") + 1) * sizeof(wchar_t));
    // Room for 4 units where 16 are needed. The call must fail and still report the full size, so
    // that the caller can try again.
    std::vector<wchar_t> buf(4, L'#');
    DWORD small = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    EXPECT_EQ(RegQueryValueEx(key, L"FolderLog", nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &small),
              ERROR_MORE_DATA);
    EXPECT_EQ(small, size);
    // Filled with '#', so a NUL in the last unit can only have been written by the call.
    buf.assign(size / sizeof(wchar_t), L'#');
    ASSERT_EQ(RegQueryValueEx(key, L"FolderLog", nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(buf.data()), L"/home/ann/KMLog");
    EXPECT_EQ(buf.back(), L'\0') << "text comes with its terminating NUL";

    DWORD scale = 0;
    // The size is both input and output, so it has to be set to the new buffer's length before
    // each read; here it still holds the text's size.
    size = sizeof scale;
    ASSERT_EQ(RegQueryValueEx(key, L"WaveScale", nullptr, &type, reinterpret_cast<BYTE*>(&scale), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(scale, 480u);
    double volume = 0;
    size = sizeof volume;
    ASSERT_EQ(RegQueryValueEx(key, L"VolumeOutput", nullptr, &type, reinterpret_cast<BYTE*>(&volume), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(volume, 0.75) << "a double comes back exactly";
    EXPECT_EQ(RegQueryValueEx(key, L"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // This refusal also leaves the stored text alone, since the handle lacks the right to set
    // values.
    EXPECT_EQ(SetText(key, L"FolderLog", L"/other"), ERROR_ACCESS_DENIED) << "opened for reading only";
}

// The editor's per-device record: open read/write, create when missing, write the values.
TEST_F(RegistryTest, DeviceRecordIsOpenedOrCreated) {
    const std::wstring path = std::wstring(L"SOFTWARE\\KELMARINE\\kmCore\\Devices") + L"\\" + L"SN001";
    CKeyHolder key;
    // Opening never creates, so the first run for a device gets ERROR_FILE_NOT_FOUND and has to go
    // on to the create call.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WRITE, &key),
              ERROR_FILE_NOT_FOUND);
    // The failed open leaves null behind, so the same holder can be filled by the create below
    // without losing a handle.
    EXPECT_EQ(static_cast<HKEY>(key), nullptr);
    // The last argument may be null when the caller does not care whether the key is new.
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(SetText(key, L"ContainerID", L"{8c7d6a1e-0b2f-5c3d-9e4f-a1b2c3d4e5f6}"), ERROR_SUCCESS);
    const DWORD dirVolume = 7;
    EXPECT_EQ(RegSetValueEx(key, L"DirVolume", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dirVolume), 4),
              ERROR_SUCCESS);

    // Opened while the writing handle is still open, so the values must be visible without closing
    // that one first.
    CKeyHolder again;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &again), ERROR_SUCCESS);
    wchar_t text[260] = {};
    DWORD size = sizeof text, type = 0;
    ASSERT_EQ(RegQueryValueEx(again, L"ContainerID", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(text), L"{8c7d6a1e-0b2f-5c3d-9e4f-a1b2c3d4e5f6}");
    DWORD v = 0;
    size = sizeof v;
    ASSERT_EQ(RegQueryValueEx(again, L"DirVolume", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(v, 7u);
}

TEST_F(RegistryTest, EnumeratingKeysAndValues) {
    CKeyHolder parent;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"Software\\List", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &parent, nullptr),
              ERROR_SUCCESS);
    // The holder closes each handle at the end of its pass; the key itself stays. The names are
    // neither in alphabetical order nor in order of length, so only creation order matches below.
    for (const wchar_t* name : {L"zeta", L"alpha", L"a-much-longer-name"}) {
        CKeyHolder sub;
        ASSERT_EQ(RegCreateKeyEx(parent, name, 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
                  ERROR_SUCCESS);
    }
    std::vector<std::wstring> names;
    // The loop has no limit of its own. It ends at ERROR_NO_MORE_ITEMS, and another error leaves
    // the test through the ASSERT, so it cannot run on.
    for (DWORD i = 0;; ++i) {
        wchar_t name[100];
        // For names the size counts characters, not bytes. It goes in with room for the NUL and
        // comes back without it, so it has to be set again on each pass.
        DWORD size = 100;
        const LONG rc = RegEnumKeyEx(parent, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(size, std::wcslen(name));
        names.emplace_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"zeta", L"alpha", L"a-much-longer-name"}));
    // Index 1 is "alpha", whose 5 letters would fit exactly without the NUL: the closest case that
    // must still be refused.
    wchar_t tiny[5];
    DWORD size = 5;
    EXPECT_EQ(RegEnumKeyEx(parent, 1, tiny, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA)
        << "\"alpha\" and its NUL need 6 units";

    EXPECT_EQ(SetText(parent, L"first", L"1"), ERROR_SUCCESS);
    const DWORD two = 2;
    EXPECT_EQ(RegSetValueEx(parent, L"second", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4),
              ERROR_SUCCESS);
    wchar_t name[32];
    // Two different units in one call: nameSize counts characters and dataSize counts bytes.
    DWORD nameSize = 32, type = 0, data = 0, dataSize = 4;
    // Values are numbered apart from the sub-keys, so index 1 is the second value set although
    // three keys were made before it.
    ASSERT_EQ(
        RegEnumValue(parent, 1, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(&data), &dataSize),
        ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(name), L"second");
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(data, 2u);
    // Set again because the call above replaced it with the length of "second". The two values use
    // indexes 0 and 1, so 2 is past the end.
    nameSize = 32;
    EXPECT_EQ(RegEnumValue(parent, 2, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, Win32ShapeRefusesBadArgumentsAndDeletes) {
    CKeyHolder key;
    // Makes Args as the parent of Child, and the handle refers to Child. The deletes at the end
    // need both levels.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"Software\\Args\\Child", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t text[] = L"abc";
    // Text has to be a whole number of wchar_t units, and 5 bytes is not.
    EXPECT_EQ(RegSetValueEx(key, L"odd", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 5),
              ERROR_INVALID_PARAMETER);
    // A REG_DWORD needs its 4 bytes, and one byte fewer is refused.
    EXPECT_EQ(RegSetValueEx(key, L"short", 0, REG_DWORD, reinterpret_cast<const BYTE*>(text), 3),
              ERROR_INVALID_PARAMETER);
    // A null pointer cannot supply the 4 bytes that the size promises.
    EXPECT_EQ(RegSetValueEx(key, L"null", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    // Text without a terminating NUL is kept as it is.
    EXPECT_EQ(
        RegSetValueEx(key, L"bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 3 * sizeof(wchar_t)),
        ERROR_SUCCESS);
    // Zeroed and longer than the text, so the comparison below ends after "abc" whether or not the
    // read adds a NUL.
    wchar_t back[8] = {};
    DWORD size = sizeof back;
    EXPECT_EQ(RegQueryValueEx(key, L"bare", nullptr, nullptr, reinterpret_cast<BYTE*>(back), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(back), L"abc");

    HKEY none = nullptr;
    EXPECT_EQ(RegOpenKeyEx(nullptr, L"x", 0, KEY_READ, &none), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueEx(nullptr, L"x", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    // A predefined key can be closed without harm: it is used again by the deletes below. Null, in
    // contrast, is not a handle at all.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);

    EXPECT_EQ(RegDeleteValue(key, L"bare"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(key, L"bare"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, L"Software\\Args"), ERROR_ACCESS_DENIED) << "it has a sub-key";
    // Takes Args and Child together, even though a handle to Child is still open.
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Args"), ERROR_SUCCESS);
    // The value "bare" was deleted before its key was. The answer is about the key, so the check
    // for a deleted key comes before the lookup of the name.
    EXPECT_EQ(RegQueryValueEx(key, L"bare", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    CKeyHolder gone;
    // A new open by path reports a missing key, while the old handle above reports a deleted one.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\Args", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
}

} // namespace
