// Test helpers: a small sysfs tree of the kernel's shape in a temporary folder
// (real files, real relative symlinks), and a body run in a child process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "kmTestKit/kmTestFiles.h"

namespace kmtest {

// Runs `body` in a child process and returns its exit code (-1 when it died otherwise).
inline int RunInChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    if (pid < 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A sysfs tree: devices under <root>/devices/..., their links in <root>/bus/usb/devices.
class CFakeSysfs {
public:
    // In a temporary folder of its own.
    CFakeSysfs() : m_root(m_dir.Path()) {}
    // At `root`, which the caller removes.
    explicit CFakeSysfs(std::string root) : m_root(std::move(root)) {
        std::filesystem::create_directories(m_root);
    }

    const std::string& Root() const { return m_root; }

    // A USB device at <root>/<deviceDir> ("devices/pci0000:00/0000:00:14.0/usb1/1-2") with
    // the identity files; returns its device path ("/devices/.../1-2").
    std::string AddDevice(const std::string& deviceDir, uint16_t vid, uint16_t pid, const std::string& serial,
                          const std::string& manufacturer = "KELMARINE",
                          const std::string& product = "Speech Mic") {
        namespace fs = std::filesystem;
        const fs::path dir = fs::path(Root()) / deviceDir;
        fs::create_directories(dir);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04x\n", vid);
        WriteText(dir / "idVendor", hex);
        std::snprintf(hex, sizeof hex, "%04x\n", pid);
        WriteText(dir / "idProduct", hex);
        WriteText(dir / "serial", serial + "\n");
        WriteText(dir / "manufacturer", manufacturer + "\n");
        WriteText(dir / "product", product + "\n");
        const fs::path bus = fs::path(Root()) / "bus/usb/devices";
        fs::create_directories(bus);
        fs::create_directory_symlink(fs::path("../../..") / deviceDir, bus / dir.filename());
        return "/" + deviceDir;
    }

    // A USB interface "<name>:1.3" below the device, a HID device in it and the node
    // hidrawN, linked as the kernel links them from <root>/class/hidraw.
    void AddHidraw(const std::string& deviceDir, const std::string& hidraw) {
        namespace fs = std::filesystem;
        const fs::path dev = fs::path(Root()) / deviceDir;
        const std::string hid = "0003:10C4:EAB0.0001";
        const fs::path node = dev / (dev.filename().string() + ":1.3") / hid / "hidraw" / hidraw;
        fs::create_directories(node);
        WriteText(node / "dev", "243:0\n");
        fs::create_directory_symlink(fs::path("../../..") / hid, node / "device");
        const fs::path cls = fs::path(Root()) / "class/hidraw";
        fs::create_directories(cls);
        fs::create_directory_symlink(fs::path("../..") / fs::relative(node, Root()), cls / hidraw);
    }

private:
    CTempDir m_dir;
    std::string m_root;
};

} // namespace kmtest
