// USB devices as the kernel shows them in sysfs, and their container ids.
//
// Every function takes the sysfs root explicitly; the overloads without one use
// kmUsbSysfsRoot(). The tree under the root has the kernel's shape (the
// simulator builds the same shape for its microphones):
//
//   <root>/bus/usb/devices/<name>      symlink to the device's directory
//   <root>/devices/.../<name>/         the USB device: files idVendor, idProduct
//                                      (4 lower-case hex digits and "\n"), serial,
//                                      manufacturer, product (text and "\n")
//   <root>/class/hidraw/hidrawN/device symlink into the HID device below the
//                                      USB device's interface
//   <root>/class/sound/cardN           symlink to the sound card's directory
//                                      below the USB device's interface
//
// A device's path is its resolved directory with the resolved root cut off,
// for example "/devices/pci0000:00/0000:00:14.0/usb1/1-2" or
// "/devices/virtual/kmmicsim/usb9/9-1"; its container id is
// kmUsbContainerIdFromDevicePath of that path (kmUsb.h). Directories that
// resolve outside the root are never followed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kmSupport/kmTypes.h"

// One USB device. Texts are the sysfs files' contents without the final
// newline (UTF-8 as the kernel gives them); a missing file gives an empty text.
struct kmUsbDeviceInfo {
    std::string path;      // "/devices/.../1-2"
    std::string sysfsDir;  // the resolved directory, root included
    uint16_t vendorId = 0; // idVendor
    uint16_t productId = 0;
    std::string serial;
    std::string manufacturer;
    std::string product;
};

// The sysfs root in use: $KM_SYSFS_ROOT when set and not empty; else, when
// $KM_DEVICE_SIM (the simulator's socket) is set and not empty, the folder
// "<KM_DEVICE_SIM>.sysfs" beside the socket; else "/sys".
std::string kmUsbSysfsRoot();

// The device path of ALSA sound card `card` (its number as text, digits only):
// "/devices/.../1-2/1-2:1.0/sound/card1" from <root>/class/sound/card1; empty
// when the text is no card number or the card is not there.
std::string kmUsbSoundCardPath(const std::string& sysfsRoot, const std::string& card);
std::string kmUsbSoundCardPath(const std::string& card);

// Every USB device listed in <root>/bus/usb/devices (entries with a readable
// idVendor and idProduct; interfaces have none and are left out), sorted by
// their entry name. An unreadable or missing root gives an empty list.
std::vector<kmUsbDeviceInfo> kmUsbEnumerateDevices(const std::string& sysfsRoot);
std::vector<kmUsbDeviceInfo> kmUsbEnumerateDevices();

// The USB device whose directory is `deviceDir` (a path inside the root, symlinks
// allowed). Nothing when the directory lies outside the root or has no valid
// idVendor and idProduct.
std::optional<kmUsbDeviceInfo> kmUsbReadDevice(const std::string& sysfsRoot, const std::string& deviceDir);

// Container id of the USB device in `deviceDir`; null GUID when it is no USB device.
GUID kmUsbContainerIdFromSysfsDevice(const std::string& sysfsRoot, const std::string& deviceDir);

// The USB device of a hidraw node ("/dev/hidraw3" or "hidraw3"): the nearest
// ancestor with idVendor of <root>/class/hidraw/hidrawN/device. Nothing for a
// name that is not "hidraw<digits>" or a node without a USB device.
std::optional<kmUsbDeviceInfo> kmUsbDeviceOfHidraw(const std::string& sysfsRoot,
                                                   const std::string& hidrawNode);
// Its container id; null GUID when there is none.
GUID kmUsbContainerIdFromHidraw(const std::string& sysfsRoot, const std::string& hidrawNode);
GUID kmUsbContainerIdFromHidraw(const std::string& hidrawNode);

// The first enumerated device with this vendor id, product id and serial text.
// The serial is compared exactly, byte for byte (no case folding: the callers
// that want a case-insensitive match, such as the editor's device search,
// compare for themselves). An empty serial never matches.
std::optional<kmUsbDeviceInfo> kmUsbFindDevice(const std::string& sysfsRoot, uint16_t vendorId,
                                               uint16_t productId, const std::string& serial);
// Its container id; null GUID when no device matches.
GUID kmUsbFindContainerId(const std::string& sysfsRoot, uint16_t vendorId, uint16_t productId,
                          const std::string& serial);
GUID kmUsbFindContainerId(uint16_t vendorId, uint16_t productId, const std::string& serial);
