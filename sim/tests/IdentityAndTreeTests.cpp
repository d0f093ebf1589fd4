// The --mic text, the fake sysfs tree and the wire log line format.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "SimTestSupport.h"
#include "kmMicSimCore/CMicSimWireLog.h"
#include "kmMicSimCore/CSimSysfsTree.h"
#include "kmMicSimCore/kmSimMicIdentity.h"

namespace {

namespace fs = std::filesystem;

// Each row holds a text and the five values it must give. The parts run SERIAL:PRODUCT, then
// optionally api, fw and manufacturer; parts left out become KELMARINE, 1 and 16. The manufacturer
// takes the whole rest of the text, so "Maker: the second" keeps its own colon.
TEST(SimMicIdentity, ParsesTheMicText) {
    struct Case {
        std::string text, serial, product, manufacturer;
        int api, fw;
    } cases[] = {
        {"SN1:Q3100", "SN1", "Q3100", "KELMARINE", 1, 16},
        {"SN1:CP2114 USB-Audio Bridge", "SN1", "CP2114 USB-Audio Bridge", "KELMARINE", 1, 16},
        {"A-7:P420:2:33", "A-7", "P420", "KELMARINE", 2, 33},
        {"X:Q110:0:255:Silicon Laboratories", "X", "Q110", "Silicon Laboratories", 0, 255},
        {"X:Q110:3:4:Maker: the second", "X", "Q110", "Maker: the second", 3, 4},
        {"X:any text at all", "X", "any text at all", "KELMARINE", 1, 16},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto mic = kmParseSimMic(c.text, error);
        // Fatal on purpose: the lines below dereference the optional, which is undefined behaviour
        // when it is empty.
        ASSERT_TRUE(mic.has_value()) << c.text << ": " << error;
        EXPECT_EQ(mic->serial, c.serial);
        EXPECT_EQ(mic->product, c.product);
        EXPECT_EQ(mic->manufacturer, c.manufacturer);
        EXPECT_EQ(mic->api, c.api);
        EXPECT_EQ(mic->fw, c.fw);
    }
}

// The rows cover a missing or empty part, a space or slash in the serial, an api without its fw,
// numbers that are not decimal 0 to 255, an empty manufacturer after the last colon, a line break
// in the product, and texts that are too long (65 characters of serial, 256 of product).
TEST(SimMicIdentity, RejectsBadMicText) {
    const std::string cases[] = {
        "",
        "SN1",
        "SN1:",
        ":Q3100",
        "S N:Q3100",
        "S/N:Q3100",
        "SN1:Q3100:1",
        "SN1:Q3100:256:1",
        "SN1:Q3100:1:x",
        "SN1:Q3100:-1:2",
        "SN1:Q3100:1:2:",
        "SN1:Q31\n00",
        std::string(65, 'S') + ":Q3100",
        "SN1:" + std::string(256, 'P'),
    };
    for (const std::string& text : cases) {
        std::string error;
        EXPECT_FALSE(kmParseSimMic(text, error).has_value()) << text;
        // A refusal must also explain itself, since the message is what the command line shows.
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(SimSysfsTree, DeviceFoldersAndLinks) {
    kmtest::CTempDir dir;
    const std::string root = dir / "s.sysfs";
    {
        CSimSysfsTree tree(root);
        std::string error;
        ASSERT_TRUE(tree.Create(error)) << error;
        kmSimMicIdentity mic{"SN7", "CP2114 USB-Audio Bridge", "Silicon Laboratories", 1, 16};
        ASSERT_TRUE(tree.Add(3, mic, error)) << error;

        const std::string device = root + kmSimMicDevicePath(3);
        // The port number given to Add becomes the last part of the folder name: port 3 gives 9-3.
        EXPECT_EQ(kmSimMicDevicePath(3), "/devices/virtual/kmmicsim/usb9/9-3");
        // Each attribute file holds its value and one newline, as in the real sysfs.
        EXPECT_EQ(kmtest::ReadFile(device + "/idVendor"), "10c4\n");
        EXPECT_EQ(kmtest::ReadFile(device + "/idProduct"), "eab0\n");
        EXPECT_EQ(kmtest::ReadFile(device + "/serial"), "SN7\n");
        EXPECT_EQ(kmtest::ReadFile(device + "/manufacturer"), "Silicon Laboratories\n");
        EXPECT_EQ(kmtest::ReadFile(device + "/product"), "CP2114 USB-Audio Bridge\n");
        const std::string link = root + "/bus/usb/devices/9-3";
        EXPECT_TRUE(fs::is_symlink(link));
        // Both sides are resolved, so the check holds however the link spells its target and even
        // if the temporary folder is itself reached through a link.
        EXPECT_EQ(fs::canonical(link), fs::canonical(device));

        tree.Remove(3);
        // symlink_status looks at the link itself. A plain exists would follow it, find the device
        // folder gone and report false even if a dangling link were left behind.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
        EXPECT_FALSE(fs::exists(device));
        // Port 1 stays in use, so the destructor has a device to clear away and not just an empty
        // tree.
        ASSERT_TRUE(tree.Add(1, mic, error)) << error;
    }
    EXPECT_FALSE(fs::exists(root)); // the destructor removes the whole tree
}

TEST(SimSysfsTree, ReplacesAStaleTreeButNeverDeletesForeignFiles) {
    kmtest::CTempDir dir;
    const std::string root = dir / "s.sysfs";
    std::string error;
    {
        CSimSysfsTree stale(root);
        ASSERT_TRUE(stale.Create(error));
        ASSERT_TRUE(stale.Add(1, {"A", "Q3000"}, error));
        ASSERT_TRUE(stale.Add(2, {"B", "Q3000"}, error));
        // a crashed simulator: the tree stays behind (copy the folder before the destructor removes it)
        fs::copy(root, dir / "kept", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    // The rename needs the name to be free, which it is because the destructor of stale ran at the
    // end of the block above.
    fs::rename(dir / "kept", root);
    CSimSysfsTree tree(root);
    ASSERT_TRUE(tree.Create(error)) << error;
    // The new tree starts without the two old devices: both the folder of port 2 and the link of
    // port 1 must be gone.
    EXPECT_FALSE(fs::exists(root + "/devices/virtual/kmmicsim/usb9/9-2"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/bus/usb/devices/9-1")));

    // something that is not ours inside the tree: it stays, and the tree says so
    std::ofstream(root + "/devices/keep-me") << "x";
    // The temporary stream above closed its file at the end of its statement, so keep-me is
    // complete on disk before Destroy meets it.
    EXPECT_FALSE(tree.Destroy());
    EXPECT_TRUE(fs::exists(root + "/devices/keep-me"));
    CSimSysfsTree again(root);
    EXPECT_FALSE(again.Create(error));
    EXPECT_NE(error.find("did not make"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(root + "/devices/keep-me"));
}

TEST(SimWireLog, LineFormat) {
    const uint8_t bytes[] = {0x0A, 0x01, 0xFF, 0x00};
    EXPECT_EQ(simtest::WireLines(CMicSimWireLog::Format("SN-1", '>', bytes)),
              std::vector<std::string>{"SN-1 > 0A 01 FF 00"});
    // This checks the helper: a time stamp it does not accept is kept and marked, so a wrong stamp
    // breaks each comparison made through WireLines.
    EXPECT_EQ(simtest::WireLines("2026-12-16T08:30:00.12 S > 03"),
              std::vector<std::string>{"BAD TIME: 2026-12-16T08:30:00.12 S > 03"});

    kmtest::CTempDir dir;
    CMicSimWireLog log;
    std::string error;
    ASSERT_TRUE(log.Open(dir / "wire.log", error)) << error;
    // HostWrite marks its line with > and MicReply with <. The spans split the array into 0A 01
    // for the host and FF for the microphone.
    log.HostWrite("S", std::span<const uint8_t>(bytes, 2));
    log.MicReply("S", std::span<const uint8_t>(bytes + 2, 1));
    // readable at once, before the log is closed
    const std::string text = kmtest::ReadFile(dir / "wire.log");
    EXPECT_EQ(simtest::WireLines(text), (std::vector<std::string>{"S > 0A 01", "S < FF"}));
    EXPECT_EQ(text.back(), '\n');
    // Open does not create missing folders; it reports failure instead.
    EXPECT_FALSE(log.Open(dir / "missing/wire.log", error));
}

} // namespace
