/*
 * Keeps the assignments of profiles to microphones as string values below HKEY_CURRENT_USER, one
 * key for serial numbers and one for product names. The value name is the serial number or
 * product, the value data is the profile. Setting an assignment removes the matching names before
 * it writes the new one; looking one up reads both keys and prefers the serial number. Nothing is
 * cached, so a lookup sees what the registry holds at that moment.
 */
#include "kmEditorCore/kmProfileAssignments.h"

#include "kmEditorCore/kmMicFleet.h"
#include "kmEditorRegistry.h"
#include "kmPlatform/kmRegistry.h"
#include "kmSupport/kmConvert.h"

namespace {

using Key = CEditorRegKey;

// The string values of a key in stored order.
std::vector<std::pair<std::wstring, std::wstring>> Values(const wchar_t* keyPath) {
    std::vector<std::pair<std::wstring, std::wstring>> values;
    Key key;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, key.Out()) != ERROR_SUCCESS)
        return values;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256] = {};
        // Both sizes are set again for each value because RegEnumValue overwrites them with the
        // lengths it found.
        DWORD nameSize = 256;
        std::vector<wchar_t> data(4097, L'\0');
        DWORD type = REG_NONE;
        DWORD size = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
        if (RegEnumValue(key.Get(), index, name, &nameSize, nullptr, &type,
                         reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
            break;
        if (type != REG_SZ)
            continue;
        std::wstring text(data.data(), size / sizeof(wchar_t));
        // The stored size normally counts the terminator: a four-letter profile takes 10 bytes,
        // which gives 5 characters here and 4 after trimming. Without this, comparisons with the
        // text would fail.
        while (!text.empty() && text.back() == L'\0')
            text.pop_back();
        values.emplace_back(std::wstring(name, nameSize), text);
    }
    return values;
}

} // namespace

bool kmSetAssignment(bool bySerial, const std::wstring& serialOrProduct, const std::wstring& profile,
                     std::wstring& error) {
    const wchar_t* path = bySerial ? KM_ASSIGN_SERIAL_KEY : KM_ASSIGN_MODEL_KEY;
    Key key;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                       nullptr, key.Out(), nullptr) != ERROR_SUCCESS) {
        error = L"cannot open the settings key " + std::wstring(path);
        return false;
    }
    // One assignment per serial number, whatever its letter case.
    for (const auto& [name, value] : Values(path))
        if (kmEqualNoCase(name, serialOrProduct))
            RegDeleteValue(key.Get(), name.c_str());
    // An empty profile means removing the assignment; the loop above has already done that.
    if (profile.empty())
        return true;
    if (RegSetValueEx(key.Get(), serialOrProduct.c_str(), 0, REG_SZ,
                      reinterpret_cast<const BYTE*>(profile.c_str()),
                      static_cast<DWORD>((profile.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS) {
        error = L"cannot write the settings key " + std::wstring(path);
        return false;
    }
    return true;
}

std::vector<kmAssignment> kmReadAssignments() {
    std::vector<kmAssignment> list;
    for (bool bySerial : {true, false})
        for (auto& [name, value] : Values(bySerial ? KM_ASSIGN_SERIAL_KEY : KM_ASSIGN_MODEL_KEY))
            list.push_back({bySerial, std::move(name), std::move(value)});
    return list;
}

// A serial match returns at once, even when its profile text is empty. A product match is only
// remembered, the first non-empty one winning, and is returned when no serial matched. The
// optional flag is also false when nothing matched at all, so the caller has to look at the
// returned text too.
std::wstring kmAssignedProfile(const std::wstring& serial, int model, bool* bySerial) {
    const std::wstring product = kmModelProduct(model);
    std::wstring byModel;
    for (const kmAssignment& a : kmReadAssignments()) {
        if (a.bySerial && kmEqualNoCase(a.name, serial)) {
            if (bySerial)
                *bySerial = true;
            return a.profile;
        }
        if (!a.bySerial && !product.empty() && kmEqualNoCase(a.name, product) && byModel.empty())
            byModel = a.profile;
    }
    if (bySerial)
        *bySerial = false;
    return byModel;
}
