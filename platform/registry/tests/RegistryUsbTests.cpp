// The local machine's USB device keys, answered from a fake sysfs tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RegistryTestEnv.h"
#include "kmPlatform/CRegistryStore.h"
#include "kmPlatform/kmRegistry.h"
#include "kmPlatform/kmUsb.h"
#include "kmPlatform/kmUsbSysfs.h"
#include "kmSupport/kmGuid.h"

namespace fs = std::filesystem;

namespace {

using kmtest::CEnvGuard;

// The keys at and below this path are answered from sysfs; the hive file holds none of them.
const std::wstring kEnumUsb = L"SYSTEM\\CurrentControlSet\\Enum\\USB";
// Built from kEnumUsb when the program starts, so it has to stay below it in this file. The ids
// are four hex digits each, here in upper case.
const std::wstring kMics = kEnumUsb + L"\\VID_10C4&PID_EAB0";
// Both paths are relative to the root of the fake tree. One lies under a PCI controller and one
// under devices/virtual, and both have to be found alike.
const std::string kRealDir = "devices/pci0000:00/0000:00:14.0/usb1/1-2";
const std::string kSimDir = "devices/virtual/kmmicsim/usb9/9-1";

// Adds attached devices to the private registry of RegistryTest. Each test gets a tree of its own,
// so it may add or remove devices freely.
class RegistryUsbTest : public kmtest::RegistryTest {
protected:
    // Runs after the base constructor has pointed the environment at the fake tree, and before any
    // test builds a store.
    void SetUp() override {
        real = sysfs.AddDevice(kRealDir, 0x10c4, 0xeab0, "SN001");
        sim = sysfs.AddDevice(kSimDir, 0x10c4, 0xeab0, "SN002");
        // A device of another vendor, so that the enumeration key has more than one product key to
        // list.
        sysfs.AddDevice("devices/pci0000:00/0000:00:14.0/usb1/1-3", 0x046d, 0x0825, "CAM9");
        sysfs.AddDevice("devices/pci0000:00/0000:00:14.0/usb1/1-4", 0x10c4, 0xeab0, ""); // no serial: no key
    }
    // The expected ContainerID text, computed from the device's path by the kmUsb function instead
    // of being written out. The tests thus check that the registry and kmUsb agree on the id.
    static std::wstring Braced(const std::string& devicePath) {
        return L"{" + Guid2Str(kmUsbContainerIdFromDevicePath(devicePath)) + L"}";
    }

    // The paths AddDevice returned for SN001 and SN002, kept as input for Braced().
    std::string real, sim;
};

// The editor's start-up: open the enumeration key read-only and read ContainerID as text.
TEST_F(RegistryUsbTest, ContainerIdOfASerialNumber) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, (kMics + L"\\SN001").c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    wchar_t text[260] = {};
    // The size goes in as the buffer's length in bytes, not characters, and comes back as the
    // length of the data.
    DWORD type = 0, size = sizeof text;
    ASSERT_EQ(RegQueryValueEx(key, L"ContainerID", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, REG_SZ);
    // A GUID's 36 characters, two braces and the NUL make 39 units; with the 4-byte wchar_t of
    // Linux that is 156 bytes.
    EXPECT_EQ(size, 39 * sizeof(wchar_t)) << "38 characters and the NUL";
    EXPECT_EQ(std::wstring(text), Braced(real));
    // The text must parse back to the id that a direct search by vendor, product and serial gives,
    // so either way of asking identifies the same device.
    EXPECT_EQ(Str2Guid(text), kmUsbFindContainerId(0x10c4, 0xeab0, "SN001"));

    // Vendor and product id texts in either case, as the bridge reports them.
    std::wstring viaSim;
    CRegistryKey k;
    ASSERT_TRUE(
        Store().OpenKey(kmRegHive::LocalMachine, kEnumUsb + L"\\vid_10c4&pid_eab0\\SN002", KEY_READ, k).ok());
    ASSERT_TRUE(k.QueryString(L"containerid", viaSim).ok());
    EXPECT_EQ(viaSim, Braced(sim));
}

TEST_F(RegistryUsbTest, KeysListTheAttachedDevices) {
    // The removal check opens the product key asking for write access too, and enumerates it.
    CRegistryKey mics;
    // Opening succeeds with write rights although the key cannot be written; DeviceKeysAreReadOnly
    // shows that the refusal comes with the write itself. Refusing here would break callers that
    // ask for more than they use.
    ASSERT_TRUE(Store().OpenKey(kmRegHive::LocalMachine, kMics, KEY_ALL_ACCESS, mics).ok());
    std::vector<std::wstring> names;
    ASSERT_TRUE(mics.SubKeyNames(names).ok());
    // Of the three devices with these ids, the one without a serial is not listed, and neither is
    // the camera, which belongs to another product key.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"SN001", L"SN002"}));

    CRegistryKey usb;
    ASSERT_TRUE(Store().OpenKey(kmRegHive::LocalMachine, kEnumUsb, KEY_READ, usb).ok());
    ASSERT_TRUE(usb.SubKeyNames(names).ok());
    // Three attached devices share 10C4:EAB0, but their product key is listed once.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"VID_10C4&PID_EAB0", L"VID_046D&PID_0825"}));

    // The four misses below are an unknown serial, an unknown product, a level below a serial key,
    // and the right path in the wrong hive.
    CRegistryKey none;
    EXPECT_EQ(Store().OpenKey(kmRegHive::LocalMachine, kMics + L"\\SN404", KEY_READ, none).code,
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(
        Store().OpenKey(kmRegHive::LocalMachine, kEnumUsb + L"\\VID_1234&PID_5678", KEY_READ, none).code,
        ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Store().OpenKey(kmRegHive::LocalMachine, kMics + L"\\SN001\\Deeper", KEY_READ, none).code,
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Store().OpenKey(kmRegHive::CurrentUser, kMics + L"\\SN001", KEY_READ, none).code,
              ERROR_FILE_NOT_FOUND)
        << "only the local machine has device keys";
}

TEST_F(RegistryUsbTest, SerialKeysIgnoreCaseLikeEveryKey) {
    std::wstring text;
    CRegistryKey k;
    // Only SN001 is attached at this point, so the lower-case spelling has to fall back to it.
    ASSERT_TRUE(Store().OpenKey(kmRegHive::LocalMachine, kMics + L"\\sn001", KEY_READ, k).ok());
    ASSERT_TRUE(k.QueryString(L"ContainerID", text).ok());
    EXPECT_EQ(text, Braced(real));
    // An exact match wins over one that differs in case only.
    const std::string lower =
        sysfs.AddDevice("devices/pci0000:00/0000:00:14.0/usb1/1-1", 0x10c4, 0xeab0, "sn001");
    ASSERT_TRUE(Store().OpenKey(kmRegHive::LocalMachine, kMics + L"\\SN001", KEY_READ, k).ok());
    ASSERT_TRUE(k.QueryString(L"ContainerID", text).ok());
    EXPECT_EQ(text, Braced(real));
    // The same path as at the start of the test now gives the other device, because the exact
    // match exists.
    ASSERT_TRUE(Store().OpenKey(kmRegHive::LocalMachine, kMics + L"\\sn001", KEY_READ, k).ok());
    ASSERT_TRUE(k.QueryString(L"ContainerID", text).ok());
    EXPECT_EQ(text, Braced(lower));
}

TEST_F(RegistryUsbTest, DeviceKeysAreReadOnly) {
    CRegistryKey serial, usb, sub;
    // The handles hold every right, so the refusals below come from the kind of key and not from
    // missing rights.
    ASSERT_TRUE(Store().OpenKey(kmRegHive::LocalMachine, kMics + L"\\SN001", KEY_ALL_ACCESS, serial).ok());
    ASSERT_TRUE(Store().OpenKey(kmRegHive::LocalMachine, kEnumUsb, KEY_ALL_ACCESS, usb).ok());
    EXPECT_EQ(serial.SetString(L"ContainerID", L"{00000000-0000-0000-0000-000000000000}").code,
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(serial.SetDword(L"Other", 1).code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(serial.DeleteValue(L"ContainerID").code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(serial.CreateSubKey(L"New", KEY_ALL_ACCESS, sub).code, ERROR_ACCESS_DENIED);
    // A key for a device that is not attached cannot be made up by creating it.
    EXPECT_EQ(usb.CreateSubKey(L"VID_1111&PID_2222\\X", KEY_ALL_ACCESS, sub).code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(usb.DeleteSubTree(L"VID_10C4&PID_EAB0").code, ERROR_ACCESS_DENIED);
    // SYSTEM is a parent of the device keys, so removing its tree would have to remove them too,
    // and it is refused as a whole.
    EXPECT_EQ(Store().Root(kmRegHive::LocalMachine).DeleteSubTree(L"SYSTEM").code, ERROR_ACCESS_DENIED);
    // Starts as true, so the call has to write false for the check to pass.
    bool created = true;
    EXPECT_TRUE(usb.CreateSubKey(L"VID_10C4&PID_EAB0\\SN002", KEY_READ, sub, &created).ok())
        << "creating an existing key opens it";
    EXPECT_FALSE(created);
    std::wstring text;
    EXPECT_TRUE(serial.QueryString(L"ContainerID", text).ok());
    EXPECT_EQ(text, Braced(real));
    // The registry folder is new for each test, so a hive file could only come from the calls
    // above. Neither the refused ones nor the create that merely opened a key may write it.
    EXPECT_FALSE(fs::exists(HiveFile(kmRegHive::LocalMachine))) << "nothing was written";
}

TEST_F(RegistryUsbTest, ParentKeysJoinTheFileAndTheDevices) {
    CRegistryKey root = Store().Root(kmRegHive::LocalMachine);
    CRegistryKey software, system, control;
    // This key goes into the file, which gives the root one child from the file and one, SYSTEM,
    // that exists only because of the devices.
    ASSERT_TRUE(root.CreateSubKey(L"SOFTWARE\\KELMARINE", KEY_ALL_ACCESS, software).ok());
    std::vector<std::wstring> names;
    ASSERT_TRUE(root.SubKeyNames(names).ok());
    // Children from the file come first and those from the device tree after them.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"SOFTWARE", L"SYSTEM"}));

    // Values and other keys beside the device keys live in the file.
    ASSERT_TRUE(root.OpenSubKey(L"system\\currentcontrolset", KEY_ALL_ACCESS, control).ok());
    // Until now this key existed only as a parent of the device keys; setting a value gives it a
    // place in the file.
    ASSERT_TRUE(control.SetDword(L"Marker", 5).ok());
    ASSERT_TRUE(control.CreateSubKey(L"Services", KEY_READ, system).ok());
    ASSERT_TRUE(control.SubKeyNames(names).ok());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Services", L"Enum"}));
    DWORD marker = 0;
    // A new store, opened by the usual spelling, finds the value that was set through the
    // lower-case path, so both name one key.
    ASSERT_TRUE(
        Store().OpenKey(kmRegHive::LocalMachine, L"SYSTEM\\CurrentControlSet", KEY_READ, control).ok());
    EXPECT_TRUE(control.QueryDword(L"Marker", marker).ok());
    EXPECT_EQ(marker, 5u);
    ASSERT_TRUE(
        Store().OpenKey(kmRegHive::LocalMachine, L"SYSTEM\\CurrentControlSet\\Enum", KEY_READ, control).ok());
    ASSERT_TRUE(control.SubKeyNames(names).ok());
    // With nothing stored under Enum, the list holds just the part that comes from the devices.
    EXPECT_EQ(names, std::vector<std::wstring>{L"USB"});
}

TEST_F(RegistryUsbTest, UnpluggedDeviceKeyIsGone) {
    CRegistryKey k;
    ASSERT_TRUE(Store().OpenKey(kmRegHive::LocalMachine, kMics + L"\\SN002", KEY_READ, k).ok());
    // The entry on the bus and the device's own folder are separate places in the tree, and both
    // go when a device is unplugged.
    fs::remove(fs::path(sysfs.Root()) / "bus/usb/devices/9-1");
    fs::remove_all(fs::path(sysfs.Root()) / kSimDir);
    std::wstring text;
    // The handle was opened while the device was there, so a read has to check the tree again. It
    // reports a deleted key, while a new open finds no key at all.
    EXPECT_EQ(k.QueryString(L"ContainerID", text).code, ERROR_KEY_DELETED);
    CRegistryKey again;
    EXPECT_EQ(Store().OpenKey(kmRegHive::LocalMachine, kMics + L"\\SN002", KEY_READ, again).code,
              ERROR_FILE_NOT_FOUND);
}

// With the simulator's socket named and no sysfs root of its own, the tree
// beside the socket is used.
TEST_F(RegistryUsbTest, SimulatorTreeBesideItsSocket) {
    // The fixture has set this variable to its own tree. It has to be cleared here, because the
    // tree beside the socket is used only without it.
    CEnvGuard noRoot("KM_SYSFS_ROOT");
    noRoot.Set(nullptr);
    // The test opens no socket; the name alone leads to the tree, which is this path with ".sysfs"
    // added.
    const std::string socket = tmp / "kmMicSim.sock";
    CEnvGuard simEnv("KM_DEVICE_SIM", socket);
    kmtest::CFakeSysfs simTree(socket + ".sysfs");
    const std::string simMic = simTree.AddDevice(kSimDir, 0x10c4, 0xeab0, "SN002");
    CRegistryKey k;
    std::wstring text;
    ASSERT_TRUE(Store().OpenKey(kmRegHive::LocalMachine, kMics + L"\\SN002", KEY_READ, k).ok());
    ASSERT_TRUE(k.QueryString(L"ContainerID", text).ok());
    EXPECT_EQ(text, Braced(simMic));
    // SN001 is attached only in the fixture's tree, so finding it would mean the wrong tree, or
    // both, had been read.
    EXPECT_EQ(Store().OpenKey(kmRegHive::LocalMachine, kMics + L"\\SN001", KEY_READ, k).code,
              ERROR_FILE_NOT_FOUND)
        << "the other tree is not read";
}

} // namespace
