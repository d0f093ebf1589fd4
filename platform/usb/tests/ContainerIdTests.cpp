/*
 * Checks container ids from the hash up to the pairing of audio and USB paths. Fixed UUIDs pin
 * kmUuidV5 first, so the later tests can use it, and the ids built on it, as their expected
 * values. The path tests then cover trailing slashes, the cut at the interface, the /sys prefix
 * and the inputs that must give a null GUID. The cases are plain strings and need no sysfs tree.
 */
#include <gtest/gtest.h>

#include <string>

#include "kmPlatform/kmUsb.h"
#include "kmSupport/kmGuid.h"

namespace {

const GUID kDnsNamespace = {0x6ba7b810, 0x9dad, 0x11d1, {0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};
const GUID kUrlNamespace = {0x6ba7b811, 0x9dad, 0x11d1, {0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};

struct UuidVector {
    const GUID* ns;
    std::string name;
    const wchar_t* expected;
};

// Known name-based UUIDs; the lengths 39, 40 and 48 put the namespace and name
// right at the SHA-1 padding boundaries (55, 56 and 64 bytes), the long one spans blocks.
TEST(UsbContainerId, UuidV5MatchesKnownVectors) {
    // The namespace adds 16 bytes to each name. 39 characters make 55 bytes and still fit one
    // block with marker and length, 40 make 56 and need a second, and the long name makes 136
    // bytes, which pad to three blocks.
    const UuidVector vectors[] = {
        {&kDnsNamespace, "python.org", L"886313e1-3b8a-5372-9b90-0c9aee199e5d"},
        {&kDnsNamespace, "www.example.com", L"2ed6657d-e927-568b-95e1-2665a8aea6a2"},
        {&kDnsNamespace, std::string(39, 'x'), L"2f80c0d1-1c62-579f-8d68-e61ad5592c9b"},
        {&kDnsNamespace, std::string(40, 'x'), L"e56fd57a-7633-5e1d-8f80-70e05ac413e5"},
        {&kDnsNamespace, std::string(48, 'x'), L"83993b6c-dea9-55ca-be5b-9989c85943fc"},
        {&kUrlNamespace, "https://example.org/" + std::string(100, 'a'),
         L"81cc2991-5679-5f99-9500-eb5107a66a8b"},
    };
    for (const auto& v : vectors)
        EXPECT_EQ(Guid2Str(kmUuidV5(*v.ns, v.name)), v.expected) << v.name;
}

// Comparing with kmUuidV5 over the full path shows that nothing but the trailing slash is altered
// before hashing, and the neighbouring port 1-3 must get another id.
TEST(UsbContainerId, DevicePathGivesStableIdInOwnNamespace) {
    const std::string path = "/devices/pci0000:00/0000:00:14.0/usb1/1-2";
    const GUID id = kmUsbContainerIdFromDevicePath(path);
    EXPECT_FALSE(id.IsNull());
    EXPECT_EQ(id, kmUuidV5(KM_USB_CONTAINER_NAMESPACE, path));
    EXPECT_EQ(id, kmUsbContainerIdFromDevicePath(path + "/")) << "a trailing '/' names the same device";
    EXPECT_FALSE(id == kmUsbContainerIdFromDevicePath("/devices/pci0000:00/0000:00:14.0/usb1/1-3"));
    EXPECT_TRUE(kmUsbContainerIdFromDevicePath("").IsNull());
}

TEST(UsbContainerId, InterfacePathIsCutBeforeItsInterface) {
    // The second case has a hub port: the cut must keep "1-2.4", the device itself, and not stop
    // at the hub "1-2". The last two have no interface component and must come back unchanged,
    // although "0000:00:1f.3" contains colons.
    const struct {
        const char* sysfsPath;
        const char* devicePath;
    } cases[] = {
        {"/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/sound/card1",
         "/devices/pci0000:00/0000:00:14.0/usb1/1-2"},
        {"/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.4/1-2.4:1.0/sound/card2",
         "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.4"},
        {"/devices/virtual/kmmicsim/usb9/9-1/9-1:1.0/sound/card3", "/devices/virtual/kmmicsim/usb9/9-1"},
        {"/devices/pci0000:00/0000:00:14.0/usb1/1-2", "/devices/pci0000:00/0000:00:14.0/usb1/1-2"},
        {"/devices/pci0000:00/0000:00:1f.3/sound/card0", "/devices/pci0000:00/0000:00:1f.3/sound/card0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kmUsbDevicePathOfInterfacePath(c.sysfsPath), c.devicePath) << c.sysfsPath;
}

TEST(UsbContainerId, AudioPropertyPairsWithItsUsbDevice) {
    // The expected id comes from the bare device path, as the HID side would derive it, so
    // equality here is the pairing itself.
    const GUID device = kmUsbContainerIdFromDevicePath("/devices/pci0000:00/0000:00:14.0/usb1/1-2");
    EXPECT_EQ(
        kmUsbContainerIdFromAudioProperty("/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/sound/card1"),
        device);
    EXPECT_EQ(kmUsbContainerIdFromAudioProperty(
                  "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/sound/card1"),
              device)
        << "a full /sys path names the same device";
    EXPECT_TRUE(kmUsbContainerIdFromAudioProperty("pci-0000:00:14.0-usb-0:2:1.0").IsNull())
        << "a bus path carries no device path";
    EXPECT_TRUE(kmUsbContainerIdFromAudioProperty("").IsNull());
}

} // namespace
