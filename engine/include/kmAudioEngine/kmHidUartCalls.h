// The HID-to-UART calls microphone discovery makes. By default they are the
// HidUart_* functions of the platform layer; a test may put its own in front
// of them (for example to make a string read end with status 0x12).
#pragma once

#include <functional>

#include "kmPlatform/HidUart.h"

struct kmHidUartCalls {
    std::function<HID_UART_STATUS(uint32_t*, uint16_t, uint16_t)> GetNumDevices = HidUart_GetNumDevices;
    std::function<HID_UART_STATUS(uint32_t, uint16_t, uint16_t, char*, uint32_t)> GetString =
        HidUart_GetString;
    std::function<HID_UART_STATUS(HID_UART_DEVICE*, uint32_t, uint16_t, uint16_t)> Open = HidUart_Open;
    std::function<HID_UART_STATUS(HID_UART_DEVICE, uint32_t, uint8_t, uint8_t, uint8_t, uint8_t)>
        SetUartConfig = HidUart_SetUartConfig;
    std::function<HID_UART_STATUS(HID_UART_DEVICE, uint32_t*, uint32_t*)> GetTimeouts = HidUart_GetTimeouts;
    std::function<HID_UART_STATUS(HID_UART_DEVICE, uint32_t, uint32_t)> SetTimeouts = HidUart_SetTimeouts;
    std::function<HID_UART_STATUS(HID_UART_DEVICE, const uint8_t*, uint32_t, uint32_t*)> Write =
        HidUart_Write;
    std::function<HID_UART_STATUS(HID_UART_DEVICE, uint8_t*, uint32_t, uint32_t*)> Read = HidUart_Read;
    std::function<HID_UART_STATUS(HID_UART_DEVICE)> Close = HidUart_Close;
};
