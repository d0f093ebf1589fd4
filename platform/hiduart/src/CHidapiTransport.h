// The HID transport of real bridges: hidapi on the kernel's hidraw nodes.
#pragma once

#include <mutex>

#include "CHidTransport.h"

class CHidapiTransport final : public CHidTransport {
public:
    CHidapiTransport();
    std::vector<_KM_HID_DEVICE_INFO> Enumerate(uint16_t vendorId, uint16_t productId) override;
    std::unique_ptr<CHidConnection> Open(const std::string& path) override;

private:
    // hidapi keeps its last enumeration and open error in one shared slot, so
    // enumerating and opening are serialised; reads and writes on open devices are not.
    std::mutex lock;
};
