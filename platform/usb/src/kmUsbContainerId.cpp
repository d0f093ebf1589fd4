/*
 * Derives container ids by hashing namespace bytes followed by a device path with SHA-1 and
 * shaping the first 16 digest bytes into a version 5 UUID. Text from an audio endpoint is first
 * reduced to the device path, by dropping a leading /sys and cutting at the USB interface, and
 * then joins the same route as a plain device path. Two sides get equal ids only if they arrive at
 * byte-identical paths, so a change to the trimming, the cutting or the hashing changes the ids.
 */
#include "kmPlatform/kmUsb.h"

#include <array>
#include <cctype>
#include <cstring>

namespace {

// SHA-1 of a byte string (FIPS 180-4), for name-based UUIDs.
std::array<uint8_t, 20> Sha1(const std::string& data) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    auto rol = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
    std::string msg = data;
    const uint64_t bitLen = static_cast<uint64_t>(data.size()) * 8;
    msg += static_cast<char>(0x80);
    // Padding stops 8 bytes short of a block so that the length fits behind it. With 55 input
    // bytes the marker makes 56 and one block is enough; with 56 it makes 57, and zeros run on to
    // 120 for a second block.
    while (msg.size() % 64 != 56)
        msg += '\0';
    for (int i = 7; i >= 0; --i)
        msg += static_cast<char>((bitLen >> (i * 8)) & 0xFF);
    for (size_t off = 0; off < msg.size(); off += 64) {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i) {
            const auto* p = reinterpret_cast<const uint8_t*>(msg.data() + off + i * 4);
            w[i] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        }
        for (int i = 16; i < 80; ++i)
            w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20)
                f = (b & c) | (~b & d), k = 0x5A827999;
            else if (i < 40)
                f = b ^ c ^ d, k = 0x6ED9EBA1;
            else if (i < 60)
                f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
            else
                f = b ^ c ^ d, k = 0xCA62C1D6;
            const uint32_t t = rol(a, 5) + f + e + k + w[i];
            e = d, d = c, c = rol(b, 30), b = a, a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    }
    std::array<uint8_t, 20> out{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = static_cast<uint8_t>(h[i] >> (24 - j * 8));
    return out;
}

} // namespace

GUID kmUuidV5(const GUID& ns, const std::string& name) {
    uint8_t nsBytes[16];
    // Data1 to Data3 are written most significant byte first. Copying the struct whole would hash
    // them in host order, and a little-endian machine would get a different UUID.
    nsBytes[0] = static_cast<uint8_t>(ns.Data1 >> 24);
    nsBytes[1] = static_cast<uint8_t>(ns.Data1 >> 16);
    nsBytes[2] = static_cast<uint8_t>(ns.Data1 >> 8);
    nsBytes[3] = static_cast<uint8_t>(ns.Data1);
    nsBytes[4] = static_cast<uint8_t>(ns.Data2 >> 8);
    nsBytes[5] = static_cast<uint8_t>(ns.Data2);
    nsBytes[6] = static_cast<uint8_t>(ns.Data3 >> 8);
    nsBytes[7] = static_cast<uint8_t>(ns.Data3);
    std::memcpy(nsBytes + 8, ns.Data4, 8);
    const auto hash = Sha1(std::string(reinterpret_cast<const char*>(nsBytes), 16) + name);
    uint8_t u[16];
    // The digest has 20 bytes and a UUID holds 16, so the last four are dropped.
    std::memcpy(u, hash.data(), 16);
    u[6] = static_cast<uint8_t>((u[6] & 0x0F) | 0x50); // version 5
    u[8] = static_cast<uint8_t>((u[8] & 0x3F) | 0x80); // RFC 4122 variant
    GUID g;
    g.Data1 = (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
    g.Data2 = static_cast<uint16_t>((u[4] << 8) | u[5]);
    g.Data3 = static_cast<uint16_t>((u[6] << 8) | u[7]);
    std::memcpy(g.Data4, u + 8, 8);
    return g;
}

GUID kmUsbContainerIdFromDevicePath(const std::string& devicePath) {
    std::string path = devicePath;
    // The size check leaves a lone "/" as it is, so only truly empty text ends in the null GUID
    // below.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty())
        return GUID{};
    return kmUuidV5(KM_USB_CONTAINER_NAMESPACE, path);
}

std::string kmUsbDevicePathOfInterfacePath(const std::string& sysfsPath) {
    // An interface component looks like "<bus>-<port>[.<port>...]:<config>.<interface>".
    size_t start = 0;
    while (start < sysfsPath.size()) {
        size_t end = sysfsPath.find('/', start);
        if (end == std::string::npos)
            end = sysfsPath.size();
        const std::string part = sysfsPath.substr(start, end - start);
        const size_t colon = part.find(':');
        // A digit first and a '-' before the ':' are both required. "1-2:1.0" passes, while
        // "pci0000:00" fails on its first letter and "0000:00:14.0" has no '-', so PCI components
        // are not mistaken for an interface.
        if (colon != std::string::npos && colon > 0 && part.find('-') != std::string::npos &&
            part.find('-') < colon && std::isdigit(static_cast<unsigned char>(part[0])))
            return start > 0 ? sysfsPath.substr(0, start - 1) : std::string();
        start = end + 1;
    }
    return sysfsPath;
}

GUID kmUsbContainerIdFromAudioProperty(const std::string& propertyText) {
    if (propertyText.empty() || propertyText[0] != '/')
        return GUID{}; // a bus path such as "pci-0000:00:14.0-usb-0:2:1.0" names no device path
    std::string path = propertyText;
    // Erasing four characters keeps the second slash: "/sys/devices/x" becomes "/devices/x", the
    // form that is hashed for a device.
    if (path.rfind("/sys/", 0) == 0)
        path.erase(0, 4); // some servers give the full /sys path
    return kmUsbContainerIdFromDevicePath(kmUsbDevicePathOfInterfacePath(path));
}
