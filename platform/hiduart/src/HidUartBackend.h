// The backends behind the HidUart_* interface. One backend serves the whole
// process: the simulated microphones when KM_DEVICE_SIM names a kmMicSim socket,
// otherwise the real bridges through hidapi.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kmPlatform/HidUart.h"

// One open bridge. The HidUart_* calls taking a handle forward to it.
// Calls on one handle come from one thread at a time; different handles may be
// used from different threads at once.
struct kmHidUartDevice {
    virtual ~kmHidUartDevice() = default;
    virtual HID_UART_STATUS IsOpened(int* opened) = 0;
    virtual HID_UART_STATUS SetUartConfig(uint32_t baudRate, uint8_t dataBits, uint8_t parity,
                                          uint8_t stopBits, uint8_t flowControl) = 0;
    virtual HID_UART_STATUS GetUartConfig(uint32_t* baudRate, uint8_t* dataBits, uint8_t* parity,
                                          uint8_t* stopBits, uint8_t* flowControl) = 0;
    // The text of option HID_UART_GET_*_STR of the open bridge.
    virtual HID_UART_STATUS GetOpenedString(std::string& text, uint32_t options) = 0;
    virtual HID_UART_STATUS GetTimeouts(uint32_t* readTimeout, uint32_t* writeTimeout) = 0;
    virtual HID_UART_STATUS SetTimeouts(uint32_t readTimeout, uint32_t writeTimeout) = 0;
    virtual HID_UART_STATUS Write(const uint8_t* buffer, uint32_t count, uint32_t* written) = 0;
    virtual HID_UART_STATUS Read(uint8_t* buffer, uint32_t count, uint32_t* read) = 0;
};

class kmHidUartBackend {
public:
    virtual ~kmHidUartBackend() = default;
    // vid and pid 0 mean any bridge of the family.
    virtual HID_UART_STATUS GetNumDevices(uint32_t* numDevices, uint16_t vid, uint16_t pid) = 0;
    virtual HID_UART_STATUS GetString(uint32_t deviceNum, uint16_t vid, uint16_t pid, std::string& text,
                                      uint32_t options) = 0;
    virtual HID_UART_STATUS Open(std::unique_ptr<kmHidUartDevice>& device, uint32_t deviceNum, uint16_t vid,
                                 uint16_t pid) = 0;
};

// The backends (each in its own source file).
std::unique_ptr<kmHidUartBackend> kmMakeHidUartSimBackend(const std::string& socketPath);
std::unique_ptr<kmHidUartBackend> kmMakeHidUartCp2114Backend();
