// USB identity: the container id that pairs a microphone's HID side with its
// audio side. The container id of a USB device is a name-based UUID (version 5,
// SHA-1) in the suite's own namespace of the device's sysfs path, for example
// "/devices/pci0000:00/0000:00:14.0/usb1/1-2". Every component derives it the
// same way, from whatever path it holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kmSupport/kmTypes.h"

// The suite's namespace for container ids (defined once, here):
// 3f7c2a51-9d4e-5b8a-a6c1-0e2d4f6b8a90
inline constexpr GUID KM_USB_CONTAINER_NAMESPACE = {
    0x3f7c2a51, 0x9d4e, 0x5b8a, {0xa6, 0xc1, 0x0e, 0x2d, 0x4f, 0x6b, 0x8a, 0x90}};

// UUID version 5 of `name` in `ns`, as a GUID whose fields hold the UUID's
// big-endian fields (Guid2Str gives the usual UUID text).
GUID kmUuidV5(const GUID& ns, const std::string& name);

// Container id of a USB device path (trailing '/' ignored). Null GUID for an empty path.
GUID kmUsbContainerIdFromDevicePath(const std::string& devicePath);

// The USB device path inside a sysfs path: the path cut before its first USB
// interface component ("1-2:1.0"); a path without one is returned as it is.
// ".../usb1/1-2/1-2:1.0/sound/card1" gives ".../usb1/1-2".
std::string kmUsbDevicePathOfInterfacePath(const std::string& sysfsPath);

// Container id from an audio endpoint's "sysfs.path" or "device.bus_path"
// property text. A bus path ("pci-0000:00:14.0-usb-0:2:1.0") carries no
// device path; it gives a null GUID.
GUID kmUsbContainerIdFromAudioProperty(const std::string& propertyText);
