// Fuzz target: the sysfs tree reader on a small tree made from the input. Each
// input line is one entry below the root:
//   d <path>            a folder
//   f <path> <text>     a file with that text and a newline ("\n" in text is a newline)
//   l <path> <target>   a symbolic link (any target: loops, absolute, leaving the root)
// Paths are relative and stay below the root (no ".." components). Beside the
// root lies a folder "outside" with a complete USB device: whatever the links
// say, nothing from outside the root may be reported.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kmFuzzScratch.h"
#include "kmPlatform/kmUsbSysfs.h"

namespace fs = std::filesystem;

namespace {

bool SafeRelative(const fs::path& p) {
    if (p.empty() || p.is_absolute())
        return false;
    for (const auto& part : p)
        if (part == ".." || part == ".")
            return false;
    return true;
}

void WriteFile(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text << '\n';
}

void Build(const fs::path& root, const std::string& script) {
    std::istringstream lines(script);
    std::string line;
    std::error_code ec;
    while (std::getline(lines, line)) {
        if (line.size() < 3 || line[1] != ' ')
            continue;
        const size_t space = line.find(' ', 2);
        const fs::path rel = line.substr(2, space == std::string::npos ? std::string::npos : space - 2);
        std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (!SafeRelative(rel))
            continue;
        const fs::path at = root / rel;
        fs::create_directories(at.parent_path(), ec);
        if (line[0] == 'd') {
            fs::create_directories(at, ec);
        } else if (line[0] == 'f') {
            std::string text;
            for (size_t i = 0; i < rest.size(); ++i) {
                const bool escape = rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 'n';
                text += escape ? '\n' : rest[i];
                i += escape ? 1 : 0;
            }
            WriteFile(at, text);
        } else if (line[0] == 'l' && !rest.empty()) {
            fs::create_symlink(rest, at, ec);
        }
    }
}

void CheckInside(const fs::path& root, const kmUsbDeviceInfo& info) {
    const std::string r = fs::canonical(root).string() + "/";
    if (info.sysfsDir.compare(0, r.size(), r) != 0 || info.path.empty() || info.path[0] != '/')
        std::abort(); // a device from outside the root, or without a device path
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    const fs::path base = kmfuzz::Scratch().Path();
    const fs::path root = base / "root";
    static const bool outsideMade = [&] {
        const fs::path dev = base / "outside" / "devices" / "usb1" / "1-1";
        fs::create_directories(dev);
        WriteFile(dev / "idVendor", "10c4");
        WriteFile(dev / "idProduct", "eab0");
        WriteFile(dev / "serial", "OUTSIDE");
        return true;
    }();
    (void)outsideMade;
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root);
    Build(root, std::string(reinterpret_cast<const char*>(data), size));

    for (const kmUsbDeviceInfo& info : kmUsbEnumerateDevices(root.string()))
        CheckInside(root, info);
    for (const char* node : {"hidraw0", "/dev/hidraw1", "hidraw", "hidraw0x"})
        if (const auto info = kmUsbDeviceOfHidraw(root.string(), node))
            CheckInside(root, *info);
    for (const char* dir : {"bus/usb/devices/1-1", "devices/usb1/1-1", "../outside/devices/usb1/1-1"})
        if (const auto info = kmUsbReadDevice(root.string(), (root / dir).string()))
            CheckInside(root, *info);
    if (const auto info = kmUsbFindDevice(root.string(), 0x10c4, 0xeab0, "OUTSIDE"))
        CheckInside(root, *info);
    return 0;
}
