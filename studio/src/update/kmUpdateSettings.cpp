/*
 * Starts from the defaults and lets each registry value that can be read replace its own, so a
 * missing key or value leaves the default in place.
 */
#include "kmUpdateSettings.h"

#include <algorithm>

#include "CStudioSettings.h"
#include "kmPlatform/CRegistryStore.h"

kmUpdateConfig kmReadUpdateConfig(const CRegistryStore& store) {
    kmUpdateConfig config;
    config.baseAddress = QString::fromLatin1(kmUpdateDefaultAddress);
    CRegistryKey key;
    if (!store.OpenKey(kmRegHive::CurrentUser, std::wstring(KM_STUDIO_KEY) + L"\\Settings", KEY_READ, key)
             .ok())
        return config;
    std::wstring address;
    if (key.QueryString(L"UpdateAddress", address).ok())
        config.baseAddress = QString::fromStdWString(address).trimmed();
    DWORD timeout = 0;
    if (key.QueryDword(L"UpdateTimeout", timeout).ok() && timeout != 0)
        config.timeoutMs = static_cast<int>(std::min<DWORD>(timeout, 60000));
    return config;
}
