/*
 * Lists the microphones reachable through the HidUart library, one record per accepted device.
 * Each device index is first asked for its strings, which filter out other makers' bridges and
 * devices without a serial number or product name; only the remaining ones are opened to query
 * their version. Failing to get a version doesn't drop a device from the list. Nothing is cached
 * between calls, so a device number is simply the index of that enumeration.
 */
#include "kmEditorCore/kmMicList.h"

#include <cwctype>

#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/kmDspModel.h"
#include "kmPlatform/HidUart.h"
#include "kmSupport/kmConvert.h"

namespace {

bool DeviceString(uint32_t number, uint32_t option, std::wstring& text) {
    char buffer[HID_UART_DEVICE_STRLEN] = {};
    const HID_UART_STATUS status = HidUart_GetString(number, 0, 0, buffer, option);
    text = status == HID_UART_SUCCESS ? ConvertUTF8ToUnicode(buffer) : std::wstring();
    return status == HID_UART_SUCCESS;
}

void ReadVersion(kmMicInfo& info) {
    HID_UART_DEVICE device = nullptr;
    if (HidUart_Open(&device, static_cast<uint32_t>(info.deviceNumber), 0, 0) != HID_UART_SUCCESS)
        return;
    if (HidUart_SetUartConfig(device, KM_MIC_BAUD_RATE, HID_UART_EIGHT_DATA_BITS, HID_UART_NO_PARITY,
                              HID_UART_SHORT_STOP_BIT, HID_UART_NO_FLOW_CONTROL) == HID_UART_SUCCESS &&
        HidUart_SetTimeouts(device, KM_MIC_TIMEOUT_MS, KM_MIC_TIMEOUT_MS) == HID_UART_SUCCESS) {
        const uint8_t request = kmMic::OP_GET_VERSION;
        uint32_t written = 0;
        if (HidUart_Write(device, &request, 1, &written) == HID_UART_SUCCESS && written == 1) {
            std::vector<uint8_t> reply(KM_MIC_REPLY_BYTES);
            uint32_t count = 0;
            const HID_UART_STATUS status = HidUart_Read(device, reply.data(), KM_MIC_REPLY_BYTES, &count);
            // A timeout is accepted because a reply shorter than the requested KM_MIC_REPLY_BYTES
            // ends that way. Three bytes are enough: 03 01 11 gives API version 1 and firmware
            // version 17.
            if ((status == HID_UART_SUCCESS || status == HID_UART_READ_TIMED_OUT) && count >= 3) {
                info.versionRead = true;
                info.apiVersion = reply[1];
                info.fwVersion = reply[2];
            }
        }
    }
    // Reached on every path after a successful open, so a failed setup, write or read doesn't
    // leave the handle open.
    HidUart_Close(device);
}

} // namespace

std::vector<kmMicInfo> kmListMicrophones() {
    std::vector<kmMicInfo> list;
    uint32_t count = 0;
    if (HidUart_GetNumDevices(&count, 0, 0) != HID_UART_SUCCESS)
        return list;
    for (uint32_t i = 0; i < count; ++i) {
        kmMicInfo info;
        // Must be set before ReadVersion, which opens the device by this number.
        info.deviceNumber = static_cast<int>(i);
        if (!DeviceString(i, HID_UART_GET_MANUFACTURER_STR, info.manufacturer) ||
            !DeviceString(i, HID_UART_GET_SERIAL_STR, info.serialNumber) ||
            !DeviceString(i, HID_UART_GET_PRODUCT_STR, info.product))
            continue;
        if (!kmEqualNoCase(info.manufacturer, L"KELMARINE") &&
            !kmEqualNoCase(info.manufacturer, L"Silicon Laboratories"))
            continue;
        if (info.serialNumber.empty() || info.product.empty())
            continue;
        info.modelIndex = kmModelFromProduct(info.product).modelIndex;
        ReadVersion(info);
        list.push_back(std::move(info));
    }
    return list;
}

std::wstring kmMicDeviceString(int deviceNumber, uint32_t option) {
    std::wstring text;
    // A negative number would turn into a huge index in the cast, so it yields empty text without
    // a library call.
    if (deviceNumber >= 0)
        DeviceString(static_cast<uint32_t>(deviceNumber), option, text);
    return text;
}
