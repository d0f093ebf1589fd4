// Test helpers: a temporary folder, and a small sysfs tree of the kernel's shape
// inside one (real files, real relative symlinks).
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

namespace kmtest {

// A fresh folder under /tmp, removed with everything in it at the end.
class CTempDir {
public:
    CTempDir() {
        char tmpl[] = "/tmp/km_test_XXXXXX";
        if (mkdtemp(tmpl))
            m_path = tmpl;
    }
    ~CTempDir() {
        std::error_code ec;
        // A test may have taken write rights away; give them back so everything goes.
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    bool Valid() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

private:
    std::string m_path;
};

// Sets an environment variable for the length of a test and restores it after.
class CEnvGuard {
public:
    explicit CEnvGuard(const char* name) : m_name(name) {
        if (const char* v = std::getenv(name))
            m_old = v;
    }
    CEnvGuard(const char* name, const std::string& value) : CEnvGuard(name) { Set(value.c_str()); }
    ~CEnvGuard() { Set(m_old ? m_old->c_str() : nullptr); }
    CEnvGuard(const CEnvGuard&) = delete;
    CEnvGuard& operator=(const CEnvGuard&) = delete;
    // Null unsets it.
    void Set(const char* value) {
        if (value)
            setenv(m_name, value, 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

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

inline void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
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
