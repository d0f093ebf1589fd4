/*
 * Reads USB devices from a sysfs tree and maps directories, hidraw nodes and serial numbers to
 * them, and sound card numbers to sysfs paths. Lookups resolve the root first, then resolve the
 * target's symlinks, and accept the target only if its resolved path lies below the resolved root.
 * Device lookups end in ReadResolvedDevice, which repeats that check and requires both ids. The
 * container id functions hash the path without the root, so the same layout under another root
 * gives the same id. Failures come back as an empty result or a null GUID.
 */
#include "kmPlatform/kmUsbSysfs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "kmPlatform/kmUsb.h"

namespace fs = std::filesystem;

namespace {

// The root resolved, without a trailing '/' (except for "/" itself). Empty when it does not resolve.
std::string CanonicalRoot(const std::string& sysfsRoot) {
    std::error_code ec;
    // PathInsideRoot compares text, so the root must be resolved just like the paths checked
    // against it. An empty root argument means "/".
    const fs::path root = fs::canonical(sysfsRoot.empty() ? std::string("/") : sysfsRoot, ec);
    if (ec || !fs::is_directory(root, ec))
        return {};
    return root.string();
}

// `resolved` with the root cut off, when it lies strictly inside the root.
std::optional<std::string> PathInsideRoot(const std::string& root, const std::string& resolved) {
    if (root == "/")
        return resolved.size() > 1 ? std::optional<std::string>(resolved) : std::nullopt;
    // The character after the prefix must be a '/', or root "/tmp/a" would accept "/tmp/ab/x". The
    // root itself is refused too, and the result keeps its leading slash.
    if (resolved.size() <= root.size() + 1 || resolved.compare(0, root.size(), root) != 0 ||
        resolved[root.size()] != '/')
        return std::nullopt;
    return resolved.substr(root.size());
}

// The kernel gives an attribute at most one page; anything larger is no sysfs attribute.
constexpr size_t kMaxAttributeBytes = 4096;

// A sysfs attribute's text without its final newline; nothing when it cannot be read.
// The file itself must be a regular file reached without a symbolic link (a link could
// lead out of the root), it is opened without waiting (a FIFO would block) and read
// only up to the size an attribute can have.
std::optional<std::string> ReadAttribute(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    std::string text;
    // The type is checked on the open descriptor, so the file that was checked is the one that is
    // read.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    while (ok) {
        char buffer[1024];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buffer, size_t(n));
        // The limit is tested after each chunk, so an oversized file is given up after at most
        // 5120 bytes, while exactly 4096 bytes still pass.
        ok = text.size() <= kMaxAttributeBytes;
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    // Only one newline is removed; further ones belong to the text.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// idVendor / idProduct: one to four hex digits.
std::optional<uint16_t> ReadId(const fs::path& file) {
    const auto text = ReadAttribute(file);
    if (!text || text->empty() || text->size() > 4)
        return std::nullopt;
    uint16_t value = 0;
    for (char c : *text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // "10c4" runs through 1, 16, 268 and 4292, which is 0x10c4. The four-digit limit above
        // keeps the value within 16 bits.
        value = static_cast<uint16_t>(value * 16 + digit);
    }
    return value;
}

// The device in an already resolved directory inside the resolved root.
std::optional<kmUsbDeviceInfo> ReadResolvedDevice(const std::string& root, const fs::path& dir) {
    // The containment test is purely textual, so callers must pass a directory that fs::canonical
    // has already resolved.
    const auto path = PathInsideRoot(root, dir.string());
    if (!path)
        return std::nullopt;
    const auto vid = ReadId(dir / "idVendor");
    const auto pid = ReadId(dir / "idProduct");
    // Both ids must parse. This is also what drops interface entries from an enumeration, while
    // the texts below may be missing.
    if (!vid || !pid)
        return std::nullopt;
    kmUsbDeviceInfo info;
    info.path = *path;
    info.sysfsDir = dir.string();
    info.vendorId = *vid;
    info.productId = *pid;
    info.serial = ReadAttribute(dir / "serial").value_or(std::string());
    info.manufacturer = ReadAttribute(dir / "manufacturer").value_or(std::string());
    info.product = ReadAttribute(dir / "product").value_or(std::string());
    return info;
}

// "hidraw<digits>" from "/dev/hidrawN" or "hidrawN"; empty for anything else.
std::string HidrawName(const std::string& node) {
    std::string name = node;
    if (name.rfind("/dev/", 0) == 0)
        name.erase(0, 5);
    // The name must be longer than "hidraw" itself, since all_of over an empty range is true and
    // would accept a name without a number.
    if (name.size() <= 6 || name.compare(0, 6, "hidraw") != 0)
        return {};
    if (!std::all_of(name.begin() + 6, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    return name;
}

} // namespace

std::string kmUsbSysfsRoot() {
    if (const char* root = std::getenv("KM_SYSFS_ROOT"); root && *root)
        return root;
    if (const char* sim = std::getenv("KM_DEVICE_SIM"); sim && *sim)
        return std::string(sim) + ".sysfs";
    return "/sys";
}

std::optional<kmUsbDeviceInfo> kmUsbReadDevice(const std::string& sysfsRoot, const std::string& deviceDir) {
    const std::string root = CanonicalRoot(sysfsRoot);
    if (root.empty())
        return std::nullopt;
    std::error_code ec;
    // A relative deviceDir is resolved against the working directory, not against the root.
    const fs::path dir = fs::canonical(deviceDir, ec);
    if (ec)
        return std::nullopt;
    return ReadResolvedDevice(root, dir);
}

std::vector<kmUsbDeviceInfo> kmUsbEnumerateDevices(const std::string& sysfsRoot) {
    std::vector<kmUsbDeviceInfo> devices;
    const std::string root = CanonicalRoot(sysfsRoot);
    if (root.empty())
        return devices;
    std::error_code ec;
    std::vector<std::string> names;
    // The error_code forms keep a missing or unreadable folder from throwing. If the listing
    // breaks off midway, the names gathered so far are still used.
    for (fs::directory_iterator it(fs::path(root) / "bus/usb/devices", ec), end; !ec && it != end;
         it.increment(ec))
        names.push_back(it->path().filename().string());
    // Directory order is unspecified, so sorting makes the result repeatable and fixes which
    // device kmUsbFindDevice meets first. The order is by bytes: "1-10" comes before "1-2".
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        // The entries are symlinks, and one that does not resolve costs only its own device.
        const fs::path dir = fs::canonical(fs::path(root) / "bus/usb/devices" / name, ec);
        if (ec)
            continue;
        if (auto info = ReadResolvedDevice(root, dir))
            devices.push_back(std::move(*info));
    }
    return devices;
}

std::vector<kmUsbDeviceInfo> kmUsbEnumerateDevices() {
    return kmUsbEnumerateDevices(kmUsbSysfsRoot());
}

GUID kmUsbContainerIdFromSysfsDevice(const std::string& sysfsRoot, const std::string& deviceDir) {
    const auto info = kmUsbReadDevice(sysfsRoot, deviceDir);
    return info ? kmUsbContainerIdFromDevicePath(info->path) : GUID{};
}

std::optional<kmUsbDeviceInfo> kmUsbDeviceOfHidraw(const std::string& sysfsRoot,
                                                   const std::string& hidrawNode) {
    const std::string name = HidrawName(hidrawNode);
    const std::string root = CanonicalRoot(sysfsRoot);
    if (name.empty() || root.empty())
        return std::nullopt;
    std::error_code ec;
    // Resolving the link first matters because the climb below uses parent_path, which must walk
    // the real device tree and not the folders under class/hidraw.
    fs::path dir = fs::canonical(fs::path(root) / "class/hidraw" / name / "device", ec);
    if (ec)
        return std::nullopt;
    // The climb goes from the HID device, say ".../1-2/1-2:1.3/0003:10C4:EAB0.0001", through
    // "1-2:1.3" to "1-2". It ends at the latest on reaching the root, which does not count as
    // inside itself.
    while (PathInsideRoot(root, dir.string())) {
        // The first directory with an idVendor decides. If its ids are not valid the answer is
        // nothing, rather than a hub further up.
        if (fs::exists(dir / "idVendor", ec))
            return ReadResolvedDevice(root, dir);
        dir = dir.parent_path();
    }
    return std::nullopt;
}

GUID kmUsbContainerIdFromHidraw(const std::string& sysfsRoot, const std::string& hidrawNode) {
    const auto info = kmUsbDeviceOfHidraw(sysfsRoot, hidrawNode);
    return info ? kmUsbContainerIdFromDevicePath(info->path) : GUID{};
}

GUID kmUsbContainerIdFromHidraw(const std::string& hidrawNode) {
    return kmUsbContainerIdFromHidraw(kmUsbSysfsRoot(), hidrawNode);
}

std::optional<kmUsbDeviceInfo> kmUsbFindDevice(const std::string& sysfsRoot, uint16_t vendorId,
                                               uint16_t productId, const std::string& serial) {
    // A device without a serial file reads as an empty serial, so an empty search text would
    // otherwise match it.
    if (serial.empty())
        return std::nullopt;
    for (auto& info : kmUsbEnumerateDevices(sysfsRoot))
        if (info.vendorId == vendorId && info.productId == productId && info.serial == serial)
            return std::move(info);
    return std::nullopt;
}

GUID kmUsbFindContainerId(const std::string& sysfsRoot, uint16_t vendorId, uint16_t productId,
                          const std::string& serial) {
    const auto info = kmUsbFindDevice(sysfsRoot, vendorId, productId, serial);
    return info ? kmUsbContainerIdFromDevicePath(info->path) : GUID{};
}

GUID kmUsbFindContainerId(uint16_t vendorId, uint16_t productId, const std::string& serial) {
    return kmUsbFindContainerId(kmUsbSysfsRoot(), vendorId, productId, serial);
}

// The path returned still holds the interface and card components, so it has to pass through
// kmUsbDevicePathOfInterfacePath before it can be hashed as a device path.
std::string kmUsbSoundCardPath(const std::string& sysfsRoot, const std::string& card) {
    // The number steers a path: digits only, and the card must resolve inside the root.
    if (card.empty() || card.size() > 6 ||
        !std::all_of(card.begin(), card.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    const std::string root = CanonicalRoot(sysfsRoot);
    if (root.empty())
        return {};
    std::error_code ec;
    const std::string dir = fs::canonical(fs::path(root) / "class" / "sound" / ("card" + card), ec).string();
    if (ec)
        return {};
    return PathInsideRoot(root, dir).value_or(std::string());
}

std::string kmUsbSoundCardPath(const std::string& card) {
    return kmUsbSoundCardPath(kmUsbSysfsRoot(), card);
}
