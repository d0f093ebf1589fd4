// The HidUart_* entry points: choose the backend once, then forward.
#include "kmPlatform/HidUart.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "HidUartBackend.h"

namespace {

// KM_DEVICE_SIM is read on the first call that gets here, so setting it later has no effect.
// Concurrent first calls wait for a single initialisation, as C++ guarantees for a local static.
kmHidUartBackend& Backend() {
    // Chosen once per process, like a loaded driver library; never changed afterwards.
    static const std::unique_ptr<kmHidUartBackend> backend = [] {
        const char* sim = std::getenv("KM_DEVICE_SIM");
        // A variable that is set but empty counts as unset and selects the real bridges.
        return sim && *sim ? kmMakeHidUartSimBackend(sim) : kmMakeHidUartCp2114Backend();
    }();
    return *backend;
}

HID_UART_STATUS CopyString(const std::string& text, char* out) {
    if (out == nullptr)
        return HID_UART_INVALID_PARAMETER;
    // One byte is kept for the terminator, so at most 259 bytes of text are copied: a 300-byte
    // string is cut at 259, while a 4-byte string is copied whole with the NUL at out[4].
    const size_t n = std::min(text.size(), size_t(HID_UART_DEVICE_STRLEN - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return HID_UART_SUCCESS;
}

} // namespace

extern "C" {

HID_UART_STATUS HidUart_GetNumDevices(uint32_t* numDevices, uint16_t vid, uint16_t pid) {
    if (numDevices == nullptr)
        return HID_UART_INVALID_PARAMETER;
    return Backend().GetNumDevices(numDevices, vid, pid);
}

HID_UART_STATUS HidUart_GetString(uint32_t deviceNum, uint16_t vid, uint16_t pid, char* deviceString,
                                  uint32_t options) {
    if (deviceString == nullptr)
        return HID_UART_INVALID_PARAMETER;
    // Emptied first so that a failing lookup leaves a terminated empty string instead of the
    // caller's old bytes.
    deviceString[0] = '\0';
    std::string text;
    const HID_UART_STATUS status = Backend().GetString(deviceNum, vid, pid, text, options);
    if (status == HID_UART_SUCCESS)
        CopyString(text, deviceString);
    return status;
}

HID_UART_STATUS HidUart_Open(HID_UART_DEVICE* device, uint32_t deviceNum, uint16_t vid, uint16_t pid) {
    if (device == nullptr)
        return HID_UART_INVALID_PARAMETER;
    *device = nullptr;
    // The backend fills a unique_ptr, and release() hands the object to the caller as a raw handle
    // only on success. From then on HidUart_Close is what frees it; on failure *device stays null.
    std::unique_ptr<kmHidUartDevice> opened;
    const HID_UART_STATUS status = Backend().Open(opened, deviceNum, vid, pid);
    if (status == HID_UART_SUCCESS)
        *device = opened.release();
    return status;
}

HID_UART_STATUS HidUart_Close(HID_UART_DEVICE device) {
    if (device == nullptr)
        return HID_UART_INVALID_HANDLE;
    // The virtual destructor runs the backend's own cleanup. The handle is dangling afterwards, so
    // no other call may use it or still be running on it.
    delete device;
    return HID_UART_SUCCESS;
}

HID_UART_STATUS HidUart_IsOpened(HID_UART_DEVICE device, int* opened) {
    if (opened == nullptr)
        return HID_UART_INVALID_PARAMETER;
    *opened = 0;
    // With a null handle the caller still finds 0 in *opened, since it was cleared first.
    return device ? device->IsOpened(opened) : HID_UART_INVALID_HANDLE;
}

HID_UART_STATUS HidUart_SetUartConfig(HID_UART_DEVICE device, uint32_t baudRate, uint8_t dataBits,
                                      uint8_t parity, uint8_t stopBits, uint8_t flowControl) {
    return device ? device->SetUartConfig(baudRate, dataBits, parity, stopBits, flowControl)
                  : HID_UART_INVALID_HANDLE;
}

HID_UART_STATUS HidUart_GetUartConfig(HID_UART_DEVICE device, uint32_t* baudRate, uint8_t* dataBits,
                                      uint8_t* parity, uint8_t* stopBits, uint8_t* flowControl) {
    // Output pointers are checked before the handle, so a null pointer wins over a null handle in
    // the status. The CP2114 device relies on this check and writes through them directly.
    if (!baudRate || !dataBits || !parity || !stopBits || !flowControl)
        return HID_UART_INVALID_PARAMETER;
    return device ? device->GetUartConfig(baudRate, dataBits, parity, stopBits, flowControl)
                  : HID_UART_INVALID_HANDLE;
}

HID_UART_STATUS HidUart_GetOpenedString(HID_UART_DEVICE device, char* deviceString, uint32_t options) {
    if (deviceString == nullptr)
        return HID_UART_INVALID_PARAMETER;
    deviceString[0] = '\0';
    if (device == nullptr)
        return HID_UART_INVALID_HANDLE;
    std::string text;
    const HID_UART_STATUS status = device->GetOpenedString(text, options);
    if (status == HID_UART_SUCCESS)
        CopyString(text, deviceString);
    return status;
}

HID_UART_STATUS HidUart_GetTimeouts(HID_UART_DEVICE device, uint32_t* readTimeout, uint32_t* writeTimeout) {
    if (readTimeout == nullptr || writeTimeout == nullptr)
        return HID_UART_INVALID_PARAMETER;
    return device ? device->GetTimeouts(readTimeout, writeTimeout) : HID_UART_INVALID_HANDLE;
}

HID_UART_STATUS HidUart_SetTimeouts(HID_UART_DEVICE device, uint32_t readTimeout, uint32_t writeTimeout) {
    return device ? device->SetTimeouts(readTimeout, writeTimeout) : HID_UART_INVALID_HANDLE;
}

HID_UART_STATUS HidUart_Write(HID_UART_DEVICE device, const uint8_t* buffer, uint32_t numBytesToWrite,
                              uint32_t* numBytesWritten) {
    // A null buffer is accepted only with a count of 0. The count output is needed in either case
    // and is zeroed before the handle is looked at.
    if (numBytesWritten == nullptr || (buffer == nullptr && numBytesToWrite > 0))
        return HID_UART_INVALID_PARAMETER;
    *numBytesWritten = 0;
    return device ? device->Write(buffer, numBytesToWrite, numBytesWritten) : HID_UART_INVALID_HANDLE;
}

HID_UART_STATUS HidUart_Read(HID_UART_DEVICE device, uint8_t* buffer, uint32_t numBytesToRead,
                             uint32_t* numBytesRead) {
    if (numBytesRead == nullptr || (buffer == nullptr && numBytesToRead > 0))
        return HID_UART_INVALID_PARAMETER;
    *numBytesRead = 0;
    return device ? device->Read(buffer, numBytesToRead, numBytesRead) : HID_UART_INVALID_HANDLE;
}

} // extern "C"
