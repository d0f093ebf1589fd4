// The HID side of the bridge backend: enumerate HID devices, open one by its
// path, exchange interrupt and feature reports. The real transport is hidapi
// (CHidapiTransport); tests put a fake behind the same interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One HID interface as the enumeration reports it. The strings are the USB
// string descriptors of the device (empty when the device has none).
struct _KM_HID_DEVICE_INFO {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::wstring serialNumber;
    std::wstring manufacturer;
    std::wstring product;
};

// One open HID device. Reports are passed with their report id as the first
// byte. Calls on one connection come from one thread at a time.
class CHidConnection {
public:
    virtual ~CHidConnection() = default;
    // Sends an interrupt OUT report. Returns the bytes sent, or -1 on failure.
    virtual int WriteReport(const uint8_t* report, size_t length) = 0;
    // Waits up to timeoutMs for one interrupt IN report. Returns its length,
    // 0 when none came in time, or -1 when the device failed or is gone.
    virtual int ReadReport(uint8_t* report, size_t capacity, int timeoutMs) = 0;
    // Feature reports: report[0] is the report id. SetFeature returns the bytes
    // sent, GetFeature the bytes received including the id; -1 on failure.
    virtual int SetFeature(const uint8_t* report, size_t length) = 0;
    virtual int GetFeature(uint8_t* report, size_t capacity) = 0;
};

class CHidTransport {
public:
    virtual ~CHidTransport() = default;
    // All HID devices with the given vendor and product id.
    virtual std::vector<_KM_HID_DEVICE_INFO> Enumerate(uint16_t vendorId, uint16_t productId) = 0;
    // Null when the device cannot be opened (gone, or no access).
    virtual std::unique_ptr<CHidConnection> Open(const std::string& path) = 0;
};
