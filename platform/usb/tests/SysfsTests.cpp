/*
 * Checks the lookup of USB devices and container ids against a fake sysfs tree on disk instead of
 * the machine's real one. The fixture builds a fresh tree with a hub and two microphones for each
 * test that uses it, so a test may delete or replace attribute files freely. Tests then query that
 * tree by device directory, hidraw node, sound card path or serial number, and compare the results
 * with the id derived from the device path alone. The last two tests cover how the root is chosen
 * when the caller passes none.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "FakeSysfs.h"
#include "kmPlatform/kmUsb.h"
#include "kmPlatform/kmUsbSysfs.h"

namespace fs = std::filesystem;
using kmtest::CEnvGuard;
using kmtest::CFakeSysfs;
using kmtest::CTempDir;

namespace {

// Both paths are relative to the root; a reported device path is the same text with a leading
// slash.
const std::string kRealDir = "devices/pci0000:00/0000:00:14.0/usb1/1-2";
const std::string kSimDir = "devices/virtual/kmmicsim/usb9/9-1";

// Both microphones share vendor and product ids and differ in serial and place in the tree, so a
// lookup that ignored the serial would be caught. The strings `hub`, `real` and `sim` hold device
// paths without the root in front.
class UsbSysfsTest : public ::testing::Test {
protected:
    void SetUp() override {
        hub = sysfs.AddDevice("devices/pci0000:00/0000:00:14.0/usb1", 0x1d6b, 0x0002, "0000:00:14.0",
                              "Linux Foundation", "xHCI Host Controller");
        // Manufacturer and product are left to the helper's defaults, which the enumeration test
        // checks.
        real = sysfs.AddDevice(kRealDir, 0x10c4, 0xeab0, "SN001");
        sim = sysfs.AddDevice(kSimDir, 0x10c4, 0xeab0, "SN002", "KELMARINE", "Speech Mic Sim");
        // An interface is listed beside the devices but has no idVendor.
        fs::create_directories(fs::path(Root()) / kRealDir / "1-2:1.0");
        // The link sits three levels below the root, in bus/usb/devices, so three steps up lead
        // back to the root before the device path is appended.
        fs::create_directory_symlink("../../../" + kRealDir + "/1-2:1.0",
                                     fs::path(Root()) / "bus/usb/devices/1-2:1.0");
    }
    const std::string& Root() const { return sysfs.Root(); }

    CFakeSysfs sysfs;
    std::string hub, real, sim;
};

TEST_F(UsbSysfsTest, EnumeratesDevicesWithIdentityAndPath) {
    const auto devices = kmUsbEnumerateDevices(Root());
    // An assertion that ends the test here, because the lines below index the vector.
    ASSERT_EQ(devices.size(), 3u) << "the interface is no device";
    EXPECT_EQ(devices[0].path, "/" + kRealDir); // "1-2" < "9-1" < "usb1"
    EXPECT_EQ(devices[0].vendorId, 0x10c4);
    EXPECT_EQ(devices[0].productId, 0xeab0);
    EXPECT_EQ(devices[0].serial, "SN001");
    EXPECT_EQ(devices[0].manufacturer, "KELMARINE");
    EXPECT_EQ(devices[0].product, "Speech Mic");
    EXPECT_EQ(devices[1].path, "/" + kSimDir);
    EXPECT_EQ(devices[1].product, "Speech Mic Sim");
    EXPECT_EQ(devices[2].path, hub);
    EXPECT_EQ(devices[2].vendorId, 0x1d6b);
}

TEST_F(UsbSysfsTest, EveryDerivationGivesTheSameContainerId) {
    // The id computed from the path text is the reference. It must not be null, or the comparisons
    // below could pass with every lookup failing.
    const GUID expected = kmUsbContainerIdFromDevicePath(real);
    ASSERT_FALSE(expected.IsNull());
    sysfs.AddHidraw(kRealDir, "hidraw3");

    EXPECT_EQ(kmUsbContainerIdFromSysfsDevice(Root(), Root() + "/" + kRealDir), expected);
    EXPECT_EQ(kmUsbContainerIdFromSysfsDevice(Root(), Root() + "/bus/usb/devices/1-2"), expected)
        << "through the bus link";
    EXPECT_EQ(kmUsbContainerIdFromHidraw(Root(), "/dev/hidraw3"), expected);
    EXPECT_EQ(kmUsbContainerIdFromHidraw(Root(), "hidraw3"), expected);
    // Neither the root nor an existing directory is involved: the sound card below the interface
    // was never created, so the id has to come from the device part of the path text.
    EXPECT_EQ(kmUsbContainerIdFromAudioProperty(real + "/1-2:1.0/sound/card1"), expected);
    EXPECT_EQ(kmUsbFindContainerId(Root(), 0x10c4, 0xeab0, "SN001"), expected);
    // Same vendor and product, other serial: the second microphone must not share the first one's
    // id.
    EXPECT_FALSE(kmUsbFindContainerId(Root(), 0x10c4, 0xeab0, "SN002") == expected);
}

// Device paths are cut relative to the resolved root, so the spelling of the root must not leak
// into them; otherwise the ids derived from them would differ too.
TEST_F(UsbSysfsTest, RootGivenWithSymlinksAndTrailingSlashGivesSamePath) {
    CTempDir other;
    const std::string link = other / "sysroot";
    fs::create_directory_symlink(Root(), link);
    const auto devices = kmUsbEnumerateDevices(link + "/");
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].path, real);
}

TEST_F(UsbSysfsTest, DirectoriesThatAreNoUsbDeviceGiveNothing) {
    // The parent of this interface is a valid device, yet the result is null: a sysfs directory
    // must be the device itself, and the function does not climb to find one.
    EXPECT_TRUE(kmUsbContainerIdFromSysfsDevice(Root(), Root() + "/" + kRealDir + "/1-2:1.0").IsNull());
    EXPECT_TRUE(kmUsbContainerIdFromSysfsDevice(Root(), Root() + "/devices/nowhere").IsNull());
    EXPECT_TRUE(kmUsbContainerIdFromSysfsDevice(Root(), Root()).IsNull());
    // A device outside the root is never read, also when a link leads there.
    CTempDir outside;
    kmtest::WriteText(fs::path(outside.Path()) / "evil/idVendor", "10c4\n");
    kmtest::WriteText(fs::path(outside.Path()) / "evil/idProduct", "eab0\n");
    kmtest::WriteText(fs::path(outside.Path()) / "evil/serial", "SN666\n");
    EXPECT_TRUE(kmUsbContainerIdFromSysfsDevice(Root(), outside / "evil").IsNull());
    // The link makes the outside device look like a regular bus entry with complete attributes.
    // The count stays at three because its target lies outside the root.
    fs::create_directory_symlink(outside / "evil", fs::path(Root()) / "bus/usb/devices/7-7");
    EXPECT_EQ(kmUsbEnumerateDevices(Root()).size(), 3u);
    EXPECT_TRUE(kmUsbFindContainerId(Root(), 0x10c4, 0xeab0, "SN666").IsNull());
}

TEST_F(UsbSysfsTest, HidrawNodesWithoutUsbDeviceOrWithBadNamesGiveNothing) {
    sysfs.AddHidraw(kRealDir, "hidraw3");
    // A HID device that hangs below no USB device (as a virtual one does).
    const fs::path uhid = fs::path(Root()) / "devices/virtual/misc/uhid/0003:10C4:EAB0.0002/hidraw/hidraw5";
    fs::create_directories(uhid);
    // Three steps up from hidraw5 reach the uhid directory, so the link points to the HID device
    // that owns the node, as the `device` link of a hidraw node does.
    fs::create_directory_symlink("../../../0003:10C4:EAB0.0002", uhid / "device");
    fs::create_directory_symlink("../../devices/virtual/misc/uhid/0003:10C4:EAB0.0002/hidraw/hidraw5",
                                 fs::path(Root()) / "class/hidraw/hidraw5");

    // hidraw5 exists without a USB parent and hidraw9 does not exist; the rest are malformed
    // names. The two with `..` contain the valid hidraw3, so they show that the name is checked
    // and not merely looked up.
    for (const char* node :
         {"/dev/hidraw5", "/dev/hidraw9", "hidraw", "/dev/hidraw3/..", "../hidraw3", "/dev/hidrawX", ""})
        EXPECT_TRUE(kmUsbContainerIdFromHidraw(Root(), node).IsNull()) << node;
    const auto info = kmUsbDeviceOfHidraw(Root(), "/dev/hidraw3");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->serial, "SN001");
}

TEST_F(UsbSysfsTest, LookupBySerialIsExact) {
    EXPECT_EQ(kmUsbFindContainerId(Root(), 0x10c4, 0xeab0, "SN002"), kmUsbContainerIdFromDevicePath(sim));
    EXPECT_TRUE(kmUsbFindContainerId(Root(), 0x10c4, 0xeab0, "sn002").IsNull()) << "no case folding";
    EXPECT_TRUE(kmUsbFindContainerId(Root(), 0x10c4, 0xeab1, "SN002").IsNull());
    EXPECT_TRUE(kmUsbFindContainerId(Root(), 0x10c5, 0xeab0, "SN002").IsNull());
    // A prefix of the serials SN001 and SN002 must not match either.
    EXPECT_TRUE(kmUsbFindContainerId(Root(), 0x10c4, 0xeab0, "SN00").IsNull());
    EXPECT_TRUE(kmUsbFindContainerId(Root(), 0x1d6b, 0x0002, "").IsNull()) << "an empty serial never matches";
    // Two devices with one serial: the first by entry name wins.
    const std::string twin =
        sysfs.AddDevice("devices/pci0000:00/0000:00:14.0/usb1/1-1", 0x10c4, 0xeab0, "SN002");
    EXPECT_EQ(kmUsbFindContainerId(Root(), 0x10c4, 0xeab0, "SN002"), kmUsbContainerIdFromDevicePath(twin));
}

TEST_F(UsbSysfsTest, MissingOrBadFiles) {
    const fs::path dir = fs::path(Root()) / kSimDir;
    fs::remove(dir / "serial");
    fs::remove(dir / "manufacturer");
    auto info = kmUsbReadDevice(Root(), dir.string());
    ASSERT_TRUE(info.has_value()) << "identity strings are optional";
    EXPECT_EQ(info->serial, "");
    EXPECT_EQ(info->manufacturer, "");
    EXPECT_EQ(info->product, "Speech Mic Sim");
    // Without its serial file the device is still listed but can no longer be found by serial.
    EXPECT_TRUE(kmUsbFindContainerId(Root(), 0x10c4, 0xeab0, "SN002").IsNull());

    // Not hexadecimal, empty, and one digit too many: an id is rejected rather than truncated, so
    // 10c45 does not pass as 10c4.
    for (const char* bad : {"xyz\n", "\n", "10c45\n"}) {
        kmtest::WriteText(dir / "idVendor", bad);
        EXPECT_FALSE(kmUsbReadDevice(Root(), dir.string()).has_value()) << bad;
    }
    // The last bad vendor id is still in place, so enumeration skips that device and keeps the
    // other two.
    EXPECT_EQ(kmUsbEnumerateDevices(Root()).size(), 2u);
    // Both id files are required; four hex digits in idVendor do not make up for a missing
    // idProduct.
    fs::remove(dir / "idProduct");
    kmtest::WriteText(dir / "idVendor", "10C4");
    EXPECT_FALSE(kmUsbReadDevice(Root(), dir.string()).has_value());

    EXPECT_TRUE(kmUsbEnumerateDevices(Root() + "/no-such-root").empty());
    CTempDir empty;
    EXPECT_TRUE(kmUsbEnumerateDevices(empty.Path()).empty());
}

TEST_F(UsbSysfsTest, AttributesAreReadOnlyWhenTheyAreWhatTheKernelMakes) {
    const fs::path dir = fs::path(Root()) / kSimDir;
    CTempDir outside;
    kmtest::WriteText(outside / "secret", "outside the root\n");
    // The regular file has to go first, since neither a symlink nor a FIFO can be created over an
    // existing name.
    fs::remove(dir / "serial");
    fs::create_symlink(outside / "secret", dir / "serial"); // a link out of the root is not followed
    // With its newline this is 5001 bytes. An oversized attribute reads as empty, not as its first
    // page.
    kmtest::WriteText(dir / "product", std::string(5000, 'x') + "\n"); // larger than a page
    fs::remove(dir / "manufacturer");
    ASSERT_EQ(::mkfifo((dir / "manufacturer").c_str(), 0600), 0); // would block a plain read
    auto info = kmUsbReadDevice(Root(), dir.string());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->serial, "");
    EXPECT_EQ(info->product, "");
    EXPECT_EQ(info->manufacturer, "");

    // 4095 characters and the newline make exactly 4096 bytes, the largest size accepted; the
    // newline is stripped from the result.
    kmtest::WriteText(dir / "product", std::string(4095, 'y') + "\n"); // a full page is fine
    info = kmUsbReadDevice(Root(), dir.string());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->product, std::string(4095, 'y'));

    // The same FIFO trick on a required file rejects the whole device, where an optional string
    // only became empty.
    fs::remove(dir / "idVendor");
    ASSERT_EQ(::mkfifo((dir / "idVendor").c_str(), 0600), 0);
    EXPECT_FALSE(kmUsbReadDevice(Root(), dir.string()).has_value());
}

// Needs no fake tree, since only the choice of the path is tested. KM_SYSFS_ROOT wins; otherwise
// the simulator's socket path gets `.sysfs` appended; otherwise /sys is used. An empty variable
// counts as unset.
TEST(UsbSysfsRoot, ChosenFromEnvironment) {
    CEnvGuard root("KM_SYSFS_ROOT"), sim("KM_DEVICE_SIM");
    const struct {
        const char* sysfsRoot;
        const char* deviceSim;
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, "/sys"},
        {"", "", "/sys"},
        {nullptr, "/run/user/1000/kmMicSim.sock", "/run/user/1000/kmMicSim.sock.sysfs"},
        {"/tmp/fake", "/run/user/1000/kmMicSim.sock", "/tmp/fake"},
        {"/tmp/fake", nullptr, "/tmp/fake"},
    };
    for (const auto& c : cases) {
        root.Set(c.sysfsRoot);
        sim.Set(c.deviceSim);
        EXPECT_EQ(kmUsbSysfsRoot(), c.expected)
            << (c.sysfsRoot ? c.sysfsRoot : "(unset)") << " / " << (c.deviceSim ? c.deviceSim : "(unset)");
    }
}

TEST_F(UsbSysfsTest, DefaultRootOverloadsReadTheEnvironment) {
    // Setting this one variable is enough, because it takes precedence over KM_DEVICE_SIM.
    CEnvGuard root("KM_SYSFS_ROOT");
    root.Set(Root().c_str());
    sysfs.AddHidraw(kSimDir, "hidraw1");
    EXPECT_EQ(kmUsbEnumerateDevices().size(), 3u);
    EXPECT_EQ(kmUsbFindContainerId(0x10c4, 0xeab0, "SN002"), kmUsbContainerIdFromDevicePath(sim));
    EXPECT_EQ(kmUsbContainerIdFromHidraw("/dev/hidraw1"), kmUsbContainerIdFromDevicePath(sim));
}

} // namespace
