// The local machine's read-only subtree "SYSTEM\CurrentControlSet\Enum\USB",
// answered from the USB devices in sysfs (kmUsbSysfs.h):
//   USB\VID_10C4&PID_EAB0              one key per vendor and product (upper-case hex)
//   USB\VID_10C4&PID_EAB0\<serial>     one key per device with a serial number,
//                                      value "ContainerID" (REG_SZ, "{...}" lower case)
// Devices without a serial, or whose serial holds '\', have no key. A serial
// key is found by its exact text first, else without regard to case (as every
// key name); the first such device wins.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kmPlatform/kmRegValue.h"

class CUsbRegistryView {
public:
    // The path of the subtree's root key, below the hive's root.
    static const std::vector<std::wstring>& RootPath();

    explicit CUsbRegistryView(std::string sysfsRoot) : m_sysfsRoot(std::move(sysfsRoot)) {}

    // `relative`: the path below the subtree's root (empty: "...\Enum\USB" itself).
    bool Exists(const std::vector<std::wstring>& relative) const;
    std::vector<std::wstring> SubKeys(const std::vector<std::wstring>& relative) const;
    std::vector<std::pair<std::wstring, kmRegValue>> Values(const std::vector<std::wstring>& relative) const;

private:
    std::string m_sysfsRoot;
};
