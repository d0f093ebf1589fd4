/*
 * Maps the HID transport interface onto hidapi. Enumerate copies hidapi's device list into plain
 * structs, and Open turns one of their paths into a CHidapiConnection that owns the hid_device
 * until it is destroyed. Report calls go straight to hidapi without taking the transport's lock,
 * and negative results are folded to -1.
 */
#include "CHidapiTransport.h"

#include <hidapi.h>

namespace {

// hidapi leaves a string null when the device has none, and building a wstring from null is
// undefined.
std::wstring Text(const wchar_t* text) {
    return text ? std::wstring(text) : std::wstring();
}

int Clamp(int result) {
    return result < 0 ? -1 : result;
}

class CHidapiConnection final : public CHidConnection {
public:
    explicit CHidapiConnection(hid_device* device) : device(device) {}
    ~CHidapiConnection() override { hid_close(device); }
    CHidapiConnection(const CHidapiConnection&) = delete;
    CHidapiConnection& operator=(const CHidapiConnection&) = delete;

    int WriteReport(const uint8_t* report, size_t length) override {
        return Clamp(hid_write(device, report, length));
    }
    int ReadReport(uint8_t* report, size_t capacity, int timeoutMs) override {
        // hidapi takes a negative timeout as "wait forever", so it becomes 0 here, which polls
        // once and returns immediately.
        return Clamp(hid_read_timeout(device, report, capacity, timeoutMs < 0 ? 0 : timeoutMs));
    }
    int SetFeature(const uint8_t* report, size_t length) override {
        return Clamp(hid_send_feature_report(device, report, length));
    }
    int GetFeature(uint8_t* report, size_t capacity) override {
        return Clamp(hid_get_feature_report(device, report, capacity));
    }

private:
    hid_device* const device;
};

} // namespace

CHidapiTransport::CHidapiTransport() {
    std::lock_guard guard(lock);
    hid_init();
}

std::vector<_KM_HID_DEVICE_INFO> CHidapiTransport::Enumerate(uint16_t vendorId, uint16_t productId) {
    std::vector<_KM_HID_DEVICE_INFO> devices;
    std::lock_guard guard(lock);
    hid_device_info* const list = hid_enumerate(vendorId, productId);
    for (const hid_device_info* d = list; d != nullptr; d = d->next) {
        _KM_HID_DEVICE_INFO info;
        info.path = d->path ? d->path : "";
        info.vendorId = d->vendor_id;
        info.productId = d->product_id;
        info.serialNumber = Text(d->serial_number);
        info.manufacturer = Text(d->manufacturer_string);
        info.product = Text(d->product_string);
        devices.push_back(std::move(info));
    }
    // The entries point into this list, so it is freed only after their strings were copied; a
    // null list is accepted.
    hid_free_enumeration(list);
    return devices;
}

std::unique_ptr<CHidConnection> CHidapiTransport::Open(const std::string& path) {
    std::lock_guard guard(lock);
    hid_device* const device = hid_open_path(path.c_str());
    if (device == nullptr)
        return nullptr;
    return std::make_unique<CHidapiConnection>(device);
}
