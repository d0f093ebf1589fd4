/*
 * Answers existence, sub-key and value queries from a fresh USB device listing on each query below
 * a well-formed name, so two calls can differ when a device comes or goes between them. The depth
 * of the relative path picks the level: none for the subtree's root, one name for a vendor and
 * product, two for a serial number. Names are parsed back into numbers before devices are
 * compared. The same serial filter guards all three queries, so they agree on which devices have
 * keys.
 */
#include "CUsbRegistryView.h"

#include <cstdio>
#include <optional>

#include "kmPlatform/kmUsb.h"
#include "kmPlatform/kmUsbSysfs.h"
#include "kmSupport/kmConvert.h"
#include "kmSupport/kmGuid.h"

namespace {

struct VidPid {
    uint16_t vid = 0;
    uint16_t pid = 0;
};

std::wstring VidPidName(uint16_t vid, uint16_t pid) {
    wchar_t buf[32];
    // Zero padding keeps the name at 17 characters, the length ParseVidPid asks for: 0x10C4 and
    // 0x0001 give "VID_10C4&PID_0001".
    std::swprintf(buf, 32, L"VID_%04X&PID_%04X", static_cast<unsigned>(vid), static_cast<unsigned>(pid));
    return buf;
}

// "VID_xxxx&PID_xxxx", either letter case.
std::optional<VidPid> ParseVidPid(const std::wstring& name) {
    // The layout is 4 + 4 + 5 + 4 characters, with digits at 4..7 and 13..16. The length is tested
    // first, because the substr calls and hex4 rely on those positions being there.
    if (name.size() != 17 || !kmRegNamesEqual(name.substr(0, 4), L"VID_") ||
        !kmRegNamesEqual(name.substr(8, 5), L"&PID_"))
        return std::nullopt;
    auto hex4 = [&](size_t at) -> std::optional<uint16_t> {
        unsigned v = 0;
        for (size_t i = at; i < at + 4; ++i) {
            const wchar_t c = name[i];
            int d;
            if (c >= L'0' && c <= L'9')
                d = c - L'0';
            else if (c >= L'a' && c <= L'f')
                d = c - L'a' + 10;
            else if (c >= L'A' && c <= L'F')
                d = c - L'A' + 10;
            else
                return std::nullopt;
            // "10C4" runs through 1, 16, 268 and 4292, which is 0x10C4. Four digits stay within 16
            // bits, so the cast below loses nothing.
            v = v * 16 + static_cast<unsigned>(d);
        }
        return static_cast<uint16_t>(v);
    };
    const auto vid = hex4(4);
    const auto pid = hex4(13);
    if (!vid || !pid)
        return std::nullopt;
    return VidPid{*vid, *pid};
}

bool HasKey(const kmUsbDeviceInfo& d) {
    // A backslash separates key names in a path, so such a serial could not be named as one key.
    return !d.serial.empty() && d.serial.find('\\') == std::string::npos;
}

// The device of a serial key: exact text first, then without regard to case.
std::optional<kmUsbDeviceInfo> FindDevice(const std::string& sysfsRoot, const VidPid& ids,
                                          const std::wstring& serialKey) {
    if (auto exact = kmUsbFindDevice(sysfsRoot, ids.vid, ids.pid, ConvertUnicodeToUTF8(serialKey));
        exact && HasKey(*exact))
        return exact;
    // Reached only without a usable exact match, so two serials that differ just in case each
    // remain reachable by their own spelling.
    for (auto& d : kmUsbEnumerateDevices(sysfsRoot))
        if (d.vendorId == ids.vid && d.productId == ids.pid && HasKey(d) &&
            kmRegNamesEqual(ConvertUTF8ToUnicode(d.serial), serialKey))
            return std::move(d);
    return std::nullopt;
}

} // namespace

const std::vector<std::wstring>& CUsbRegistryView::RootPath() {
    static const std::vector<std::wstring> path = {L"SYSTEM", L"CurrentControlSet", L"Enum", L"USB"};
    return path;
}

bool CUsbRegistryView::Exists(const std::vector<std::wstring>& relative) const {
    // The subtree's root exists even with no device plugged in.
    if (relative.empty())
        return true;
    const auto ids = ParseVidPid(relative[0]);
    if (!ids || relative.size() > 2)
        return false;
    if (relative.size() == 2)
        return FindDevice(m_sysfsRoot, *ids, relative[1]).has_value();
    for (const auto& d : kmUsbEnumerateDevices(m_sysfsRoot))
        if (d.vendorId == ids->vid && d.productId == ids->pid && HasKey(d))
            return true;
    return false;
}

std::vector<std::wstring> CUsbRegistryView::SubKeys(const std::vector<std::wstring>& relative) const {
    std::vector<std::wstring> names;
    auto addOnce = [&](const std::wstring& name) {
        // Several devices of one model yield the same vendor and product name, which must be
        // listed once.
        for (const auto& n : names)
            if (kmRegNamesEqual(n, name))
                return;
        names.push_back(name);
    };
    if (relative.size() > 1)
        return names;
    std::optional<VidPid> ids;
    // The assignment inside the condition is intended: ids stays empty for the subtree's root, and
    // the loop below chooses by that which names to add.
    if (relative.size() == 1 && !(ids = ParseVidPid(relative[0])))
        return names;
    for (const auto& d : kmUsbEnumerateDevices(m_sysfsRoot)) {
        if (!HasKey(d))
            continue;
        if (!ids)
            addOnce(VidPidName(d.vendorId, d.productId));
        else if (d.vendorId == ids->vid && d.productId == ids->pid)
            addOnce(ConvertUTF8ToUnicode(d.serial));
    }
    return names;
}

std::vector<std::pair<std::wstring, kmRegValue>>
CUsbRegistryView::Values(const std::vector<std::wstring>& relative) const {
    std::vector<std::pair<std::wstring, kmRegValue>> values;
    // Only serial keys carry values. An empty result also stands for a missing device, so ask
    // Exists to tell the two apart.
    if (relative.size() != 2)
        return values;
    const auto ids = ParseVidPid(relative[0]);
    if (!ids)
        return values;
    if (const auto d = FindDevice(m_sysfsRoot, *ids, relative[1])) {
        const GUID id = kmUsbContainerIdFromDevicePath(d->path);
        values.emplace_back(L"ContainerID", kmRegValue::String(L"{" + Guid2Str(id) + L"}"));
    }
    return values;
}
