// The microphones attached now, as kmdsp lists them: every bridge that the
// device link would accept (manufacturer "KELMARINE" or "Silicon Laboratories",
// non-empty serial number and product), with the versions it reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct kmMicInfo {
    int deviceNumber = -1;
    std::wstring manufacturer;
    std::wstring product;
    std::wstring serialNumber;
    int modelIndex = -1;      // from the product name
    bool versionRead = false; // the microphone answered the version request
    uint8_t apiVersion = 0;
    uint8_t fwVersion = 0;
};

// Opens each accepted bridge briefly to ask for its versions; a bridge that is
// in use elsewhere or does not answer is listed without them.
std::vector<kmMicInfo> kmListMicrophones();
// A string (HID_UART_GET_SERIAL_STR, _MANUFACTURER_STR, _PRODUCT_STR) of an
// unopened bridge; empty when it cannot be read.
std::wstring kmMicDeviceString(int deviceNumber, uint32_t option);
